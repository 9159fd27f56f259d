/*
 * Builds a subtitle document by appending to one string: the constructor writes the header and its
 * closing empty line, and each cue adds its time line, its text and an empty line. Nothing is
 * reordered or checked, so callers add cues in the order they should appear.
 */
#include "server/content/videos/webvtt.hpp"

#include <cstdio>

namespace Pavona::WebVTT {

Builder::Builder(const std::vector<Setting>& settings) {
  out_ = "WEBVTT\n";
  for (const auto& [name, value] : settings) {
    out_ += name;
    out_ += ": ";
    out_ += value;
    out_ += '\n';
  }
  out_ += '\n';
}

void Builder::timestamp_component(std::chrono::nanoseconds span) {
  // 3661234567890 ns gives 3661 whole seconds and 234 ms, written as 01:01:01.234. The hours of an
  // int64 nanosecond count need at most seven digits, so the buffer suffices.
  const long long ns = span.count() < 0 ? 0 : span.count();
  const long long seconds = ns / 1'000'000'000;
  const long long millis = ns % 1'000'000'000 / 1'000'000;
  char buffer[48];
  const int n = std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld", seconds / 3600, seconds % 3600 / 60,
                              seconds % 60, millis);
  out_.append(buffer, static_cast<std::size_t>(n));
}

void Builder::cue(std::chrono::nanoseconds start, std::chrono::nanoseconds end, std::string_view text) {
  timestamp_component(start);
  out_ += " --> ";
  timestamp_component(end);
  out_ += '\n';
  append_escaped(out_, text);
  out_ += "\n\n";
}

void Builder::cue_markup(std::chrono::nanoseconds start, std::chrono::nanoseconds end, std::string_view markup) {
  timestamp_component(start);
  out_ += " --> ";
  timestamp_component(end);
  out_ += '\n';
  out_ += markup;
  out_ += "\n\n";
}

void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    // U+200E and U+200F are E2 80 8E / E2 80 8F in UTF-8, U+00A0 is C2 A0.
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\x8E' || text[i + 2] == '\x8F')) {
      out += text[i + 2] == '\x8E' ? "&lrm;" : "&rlm;";
      // Skips the two remaining bytes of the character; the loop's own increment passes the first.
      // A sequence cut off by the end of the text fails the length test and is copied byte by
      // byte.
      i += 2;
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      i += 1;
    } else {
      out += c;
    }
  }
}

}  // namespace Pavona::WebVTT
