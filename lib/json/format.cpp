#include "lib/json/format.hpp"

#include "lib/json/error.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdlib>

namespace Json {

namespace {

constexpr int kScientificFrom = 16;
constexpr int kScientificBelow = -4;

// `sci` is std::to_chars' shortest scientific text ("-1.2345e+17", "5e-324"); rewrites it in
// the layout described in the header.
void append_layout(std::string& out, std::string_view sci) {
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  int exp = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  const auto n = static_cast<int>(digits.size());
  if (exp >= kScientificFrom || exp < kScientificBelow) {
    out += digits[0];
    out += '.';
    out += n > 1 ? std::string_view(digits).substr(1) : "0";
    out += exp < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exp));
  } else if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else if (n <= exp + 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exp + 1 - n), '0');
    out += ".0";
  } else {
    out += std::string_view(digits).substr(0, static_cast<std::size_t>(exp + 1));
    out += '.';
    out += std::string_view(digits).substr(static_cast<std::size_t>(exp + 1));
  }
}

template <class F>
void append_floating(std::string& out, F v) {
  if (std::isnan(v)) throw WriteError("NaN not allowed in JSON");
  if (std::isinf(v)) throw WriteError("Infinity not allowed in JSON");
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  append_layout(out, std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
}

// "u00" and two hexadecimal digits, after the backslash.
char* write_unicode_escape(char* to, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *to++ = 'u';
  *to++ = '0';
  *to++ = '0';
  *to++ = kHex[c >> 4];
  *to++ = kHex[c & 0xf];
  return to;
}

bool needs_escape(unsigned char c, bool script_safe) {
  return c < 0x20 || c == '"' || c == '\\' || (script_safe && (c == '<' || c == '>' || c == '&'));
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether a byte of `word` is below `bound` (at most 0x80) or equal to `c`; neither test
// misses a byte, and the caller looks again byte by byte when one says yes.
constexpr bool has_byte_below(std::uint64_t word, unsigned char bound) {
  return ((word - kOnes * bound) & ~word & kHighBits) != 0;
}
constexpr bool has_byte(std::uint64_t word, unsigned char c) { return has_byte_below(word ^ (kOnes * c), 1); }

// Whether one of the eight bytes at `at` may need an escape.
bool word_needs_escape(const char* at, bool script_safe) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if (has_byte_below(word, 0x20) || has_byte(word, '"') || has_byte(word, '\\')) return true;
  return script_safe && (has_byte(word, '<') || has_byte(word, '>') || has_byte(word, '&'));
}

}  // namespace

std::size_t write_quoted(char* out, std::string_view text, bool script_safe) {
  char* to = out;
  *to++ = '"';
  const char* const end = text.data() + text.size();
  const char* at = text.data();
  while (at != end) {
    // Eight bytes at a time while none of them needs an escape.
    const char* run = at;
    while (end - at >= 8 && !word_needs_escape(at, script_safe)) at += 8;
    std::memcpy(to, run, static_cast<std::size_t>(at - run));
    to += at - run;
    const char* const stop = std::min(end, at + 8);
    for (; at != stop; ++at) {
      const auto c = static_cast<unsigned char>(*at);
      if (!needs_escape(c, script_safe)) {
        *to++ = *at;
        continue;
      }
      *to++ = '\\';
      switch (c) {
        case '"': *to++ = '"'; break;
        case '\\': *to++ = '\\'; break;
        case '\b': *to++ = 'b'; break;
        case '\f': *to++ = 'f'; break;
        case '\n': *to++ = 'n'; break;
        case '\r': *to++ = 'r'; break;
        case '\t': *to++ = 't'; break;
        default: to = write_unicode_escape(to, c); break;
      }
    }
  }
  *to++ = '"';
  return static_cast<std::size_t>(to - out);
}

void append_string(std::string& out, std::string_view text, bool script_safe) {
  const std::size_t old = out.size();
  out.resize(old + quoted_size_bound(text.size()));
  out.resize(old + write_quoted(out.data() + old, text, script_safe));
}

void append_double(std::string& out, double v) { append_floating(out, v); }

void append_float(std::string& out, float v) { append_floating(out, v); }

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, result.ptr);
}

void append_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, result.ptr);
}

std::string format_double(double v) {
  std::string out;
  append_double(out, v);
  return out;
}

std::string format_float(float v) {
  std::string out;
  append_float(out, v);
  return out;
}

}  // namespace Json
