#pragma once
// A WebVTT document written into a text buffer: "WEBVTT", one "Name: value" line per header
// setting in the given order, an empty line, then the cues in the order they are added.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::WebVTT {

using Setting = std::pair<std::string, std::string>;

class Builder {
 public:
  explicit Builder(const std::vector<Setting>& settings);

  // "start --> end", then `text` with & < > U+200E U+200F U+00A0 written as entities (nothing
  // else changed), then an empty line.
  void cue(std::chrono::nanoseconds start, std::chrono::nanoseconds end, std::string_view text);
  // As cue(), but `markup` is written as it stands: the caller has escaped what needs it.
  void cue_markup(std::chrono::nanoseconds start, std::chrono::nanoseconds end, std::string_view markup);

  // HH:MM:SS.mmm; the milliseconds are cut, not rounded. Times of a day and more keep their
  // hours (25:00:00.000), and a negative time is written as zero.
  void timestamp_component(std::chrono::nanoseconds span);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// `text` with the cue escapes of Builder::cue appended to `out`.
void append_escaped(std::string& out, std::string_view text);

}  // namespace Pavona::WebVTT
