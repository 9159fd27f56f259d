#include "lib/json/format.hpp"

#include "lib/json/error.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdlib>

namespace Json {

namespace {

constexpr int kScientificFrom = 16;
constexpr int kScientificBelow = -4;

// Writes `v` in the layout described in the header, from std::to_chars' shortest scientific
// text ("-1.2345e+17", "5e-324").
template <class F>
std::size_t write_floating(char* out, F v) {
  if (std::isnan(v)) throw WriteError("NaN not allowed in JSON");
  if (std::isinf(v)) throw WriteError("Infinity not allowed in JSON");
  char sci[64];
  const auto result = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  std::string_view text(sci, static_cast<std::size_t>(result.ptr - sci));
  char* to = out;
  if (text.front() == '-') {
    *to++ = '-';
    text.remove_prefix(1);
  }
  const std::size_t e_pos = text.find('e');
  char digits[32];
  std::size_t n = 0;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits[n++] = c;
  }
  std::string_view exp_text = text.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  int exp = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  auto copy = [&to](const char* from, std::size_t count) {
    std::memcpy(to, from, count);
    to += count;
  };
  auto zeros = [&to](std::size_t count) {
    std::memset(to, '0', count);
    to += count;
  };
  if (exp >= kScientificFrom || exp < kScientificBelow) {
    *to++ = digits[0];
    *to++ = '.';
    if (n > 1) {
      copy(digits + 1, n - 1);
    } else {
      *to++ = '0';
    }
    *to++ = 'e';
    *to++ = exp < 0 ? '-' : '+';
    to = std::to_chars(to, to + 8, std::abs(exp)).ptr;
  } else if (exp < 0) {
    copy("0.", 2);
    zeros(static_cast<std::size_t>(-exp - 1));
    copy(digits, n);
  } else if (n <= static_cast<std::size_t>(exp) + 1) {
    copy(digits, n);
    zeros(static_cast<std::size_t>(exp) + 1 - n);
    copy(".0", 2);
  } else {
    copy(digits, static_cast<std::size_t>(exp) + 1);
    *to++ = '.';
    copy(digits + exp + 1, n - static_cast<std::size_t>(exp) - 1);
  }
  return static_cast<std::size_t>(to - out);
}

template <class F>
void append_floating(std::string& out, F v) {
  char buffer[kDoubleSizeBound];
  out.append(buffer, write_floating(buffer, v));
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

// Bytes that need an escape: 1 always, 2 in script-safe text only.
constexpr std::array<unsigned char, 256> kEscapes = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  table['<'] = 2;
  table['>'] = 2;
  table['&'] = 2;
  return table;
}();

template <bool ScriptSafe>
[[gnu::always_inline]] inline bool needs_escape(unsigned char c) {
  return ScriptSafe ? kEscapes[c] != 0 : kEscapes[c] == 1;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Not zero when a byte of `word` is below `bound` (at most 0x80) or equal to `c`; zero when
// none is. A borrow can mark a byte above a marked one too, so the caller looks again byte by
// byte when the answer is not zero.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned char bound) {
  return (word - kOnes * bound) & ~word & kHighBits;
}
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) { return bytes_below(word ^ (kOnes * c), 1); }

// Whether one of the eight bytes of `word` may need an escape.
template <bool ScriptSafe>
[[gnu::always_inline]] inline bool word_needs_escape(std::uint64_t word) {
  const std::uint64_t plain = bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\');
  if constexpr (!ScriptSafe) return plain != 0;
  return (plain | bytes_equal(word, '<') | bytes_equal(word, '>') | bytes_equal(word, '&')) != 0;
}

// How many bytes longer byte `c` is written than it is: 1 for the short escapes, 5 for \u00XX.
template <bool ScriptSafe>
[[gnu::always_inline]] inline std::size_t escape_growth(unsigned char c) {
  if (!needs_escape<ScriptSafe>(c)) return 0;
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t': return 1;
    default: return 5;
  }
}

// Writes byte `c` of a text, escaped when it must be.
template <bool ScriptSafe>
[[gnu::always_inline]] inline char* write_byte(char* to, unsigned char c) {
  if (!needs_escape<ScriptSafe>(c)) {
    *to++ = static_cast<char>(c);
    return to;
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
  return to;
}

// The output has room for the text escaped in full, so a word that needs no escape is stored
// whole. A text of eight bytes or more ends with its last eight bytes, read again where they
// overlap the bytes before: when none needs an escape, those bytes were copied as they are,
// and storing the word over them writes the same bytes again.
template <bool ScriptSafe>
std::size_t write_quoted_as(char* out, std::string_view text) {
  char* to = out;
  *to++ = '"';
  const char* const end = text.data() + text.size();
  const char* at = text.data();
  std::uint64_t word;
  while (end - at >= 8) {
    std::memcpy(&word, at, sizeof word);
    if (!word_needs_escape<ScriptSafe>(word)) {
      std::memcpy(to, &word, sizeof word);
      to += 8;
      at += 8;
      continue;
    }
    for (const char* const stop = at + 8; at != stop; ++at)
      to = write_byte<ScriptSafe>(to, static_cast<unsigned char>(*at));
  }
  if (at != end && text.size() >= 8) {
    std::memcpy(&word, end - 8, sizeof word);
    if (!word_needs_escape<ScriptSafe>(word)) {
      const auto left = static_cast<std::size_t>(end - at);
      std::memcpy(to - (8 - left), &word, sizeof word);
      to += left;
      at = end;
    }
  }
  for (; at != end; ++at) to = write_byte<ScriptSafe>(to, static_cast<unsigned char>(*at));
  *to++ = '"';
  return static_cast<std::size_t>(to - out);
}

template <bool ScriptSafe>
std::size_t quoted_size_as(std::string_view text) {
  std::size_t size = text.size() + 2;
  const char* const end = text.data() + text.size();
  const char* at = text.data();
  std::uint64_t word;
  for (; end - at >= 8; at += 8) {
    std::memcpy(&word, at, sizeof word);
    if (!word_needs_escape<ScriptSafe>(word)) continue;
    for (std::size_t i = 0; i < 8; ++i) size += escape_growth<ScriptSafe>(static_cast<unsigned char>(at[i]));
  }
  for (; at != end; ++at) size += escape_growth<ScriptSafe>(static_cast<unsigned char>(*at));
  return size;
}

}  // namespace

std::size_t quoted_size(std::string_view text, bool script_safe) {
  return script_safe ? quoted_size_as<true>(text) : quoted_size_as<false>(text);
}

std::size_t write_quoted(char* out, std::string_view text, bool script_safe) {
  return script_safe ? write_quoted_as<true>(out, text) : write_quoted_as<false>(out, text);
}

// The string zero-fills what it grows by, so the room for the worst case is not taken in the
// output: a short text is written on the stack and appended, a long one is measured first.
void append_string(std::string& out, std::string_view text, bool script_safe) {
  constexpr std::size_t kShort = 128;
  if (text.size() <= kShort) {
    char buffer[quoted_size_bound(kShort)];
    out.append(buffer, write_quoted(buffer, text, script_safe));
    return;
  }
  const std::size_t old = out.size();
  out.resize(old + quoted_size(text, script_safe));
  write_quoted(out.data() + old, text, script_safe);
}

std::size_t write_double(char* out, double v) { return write_floating(out, v); }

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
