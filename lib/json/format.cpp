#include "lib/json/format.hpp"

#include "lib/json/error.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  // The exponent is "e", a sign and two or three digits, at the end.
  std::size_t e_pos = text.size() - 4;
  while (text[e_pos] != 'e') --e_pos;
  char digits[32];
  std::size_t n = 0;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits[n++] = c;
  }
  int exp = 0;
  for (std::size_t i = e_pos + 2; i < text.size(); ++i) exp = exp * 10 + (text[i] - '0');
  if (text[e_pos + 1] == '-') exp = -exp;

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

// Writes byte `c`, which needs an escape.
char* write_escape(char* to, unsigned char c) {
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

// Writes byte `c` of a text, escaped when it must be.
template <bool ScriptSafe>
[[gnu::always_inline]] inline char* write_byte(char* to, unsigned char c) {
  if (!needs_escape<ScriptSafe>(c)) [[likely]] {
    *to++ = static_cast<char>(c);
    return to;
  }
  return write_escape(to, c);
}

// Sixteen bytes of a text, compared all at once: the compiler turns the operations on it into
// SSE2 on x86-64 and NEON on ARM.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

[[gnu::always_inline]] inline Block load_block(const char* from) {
  Block block;
  std::memcpy(&block, from, kBlock);
  return block;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// The block of the bytes of `low` and then those of `high`, as they lie in memory.
[[gnu::always_inline]] inline Block block_of(std::uint64_t low, std::uint64_t high) {
  using Words = std::uint64_t __attribute__((vector_size(16)));
  return reinterpret_cast<Block>(Words{low, high});
}

// The place in `block` of the first byte that needs an escape, or kBlock when none does.
template <bool ScriptSafe>
[[gnu::always_inline]] inline std::size_t first_escape(Block block) {
  auto marks = (block < 0x20) | (block == '"') | (block == '\\');
  if constexpr (ScriptSafe) marks |= (block == '<') | (block == '>') | (block == '&');
  std::uint64_t words[2];
  std::memcpy(words, &marks, sizeof words);
  if ((words[0] | words[1]) == 0) [[likely]]
    return kBlock;
  // A marked byte is 0xff, an unmarked one 0; the first byte in memory is the first one.
  const auto first_in = [](std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
      return static_cast<std::size_t>(std::countr_zero(word)) / 8;
    } else {
      return static_cast<std::size_t>(std::countl_zero(word)) / 8;
    }
  };
  return words[0] != 0 ? first_in(words[0]) : 8 + first_in(words[1]);
}

// A text of one to two words, written as its first and its last word, which overlap in a text
// shorter than two: returns the end of what it wrote, or nullptr, having written nothing, when
// a byte needs an escape. The block checked is made from the words in registers: made through
// memory, its reading would wait for the smaller stores before it. Four-byte words fill the
// rest of the block with spaces, which need no escape.
template <bool ScriptSafe, class Word>
[[gnu::always_inline]] inline char* write_plain_ends(char* to, const char* at, const char* end) {
  constexpr std::size_t kWord = sizeof(Word);
  Word first;
  Word last;
  std::memcpy(&first, at, kWord);
  std::memcpy(&last, end - kWord, kWord);
  const Block block = kWord == 8 ? block_of(first, last) : block_of(first | std::uint64_t{last} << 32, kOnes * ' ');
  if (first_escape<ScriptSafe>(block) != kBlock) return nullptr;
  const auto size = static_cast<std::size_t>(end - at);
  std::memcpy(to, &first, kWord);
  std::memcpy(to + size - kWord, &last, kWord);
  return to + size;
}

// Writes `text` at `to` with its escapes and without quotes; `to` must have room for six bytes
// per byte of the text. Returns the end of what it wrote.
//
// A block without an escape is stored whole. At the first byte of a block that needs one, the
// bytes before it have been stored as they are; that byte is escaped and the next block starts
// after it. The end of a longer text is read as the block of its last sixteen bytes: when none
// of them needs an escape, storing that block writes again the bytes already written for its
// overlap, unchanged. Shorter texts of four bytes or more go through write_plain_ends.
template <bool ScriptSafe>
char* write_escaped_as(char* to, const char* at, const char* const end) {
  const auto size = static_cast<std::size_t>(end - at);
  if (size >= kBlock) {
    while (static_cast<std::size_t>(end - at) >= kBlock) {
      const Block block = load_block(at);
      std::memcpy(to, &block, kBlock);
      const std::size_t clean = first_escape<ScriptSafe>(block);
      at += clean;
      to += clean;
      if (clean != kBlock) to = write_escape(to, static_cast<unsigned char>(*at++));
    }
    if (at == end) return to;
    const Block block = load_block(end - kBlock);
    if (first_escape<ScriptSafe>(block) == kBlock) {
      const auto left = static_cast<std::size_t>(end - at);
      std::memcpy(to - (kBlock - left), &block, kBlock);
      return to + left;
    }
  } else if (size >= 4) {
    char* const written = size >= 8 ? write_plain_ends<ScriptSafe, std::uint64_t>(to, at, end)
                                    : write_plain_ends<ScriptSafe, std::uint32_t>(to, at, end);
    if (written) return written;
  }
  for (; at != end; ++at) to = write_byte<ScriptSafe>(to, static_cast<unsigned char>(*at));
  return to;
}

template <bool ScriptSafe>
std::size_t quoted_size_as(std::string_view text) {
  std::size_t size = text.size() + 2;
  const char* const end = text.data() + text.size();
  const char* at = text.data();
  while (static_cast<std::size_t>(end - at) >= kBlock) {
    const std::size_t clean = first_escape<ScriptSafe>(load_block(at));
    at += clean;
    if (clean != kBlock) size += escape_growth<ScriptSafe>(static_cast<unsigned char>(*at++));
  }
  for (; at != end; ++at) size += escape_growth<ScriptSafe>(static_cast<unsigned char>(*at));
  return size;
}

}  // namespace

std::size_t quoted_size(std::string_view text, bool script_safe) {
  return script_safe ? quoted_size_as<true>(text) : quoted_size_as<false>(text);
}

char* write_escaped(char* out, std::string_view text, bool script_safe) {
  const char* const end = text.data() + text.size();
  return script_safe ? write_escaped_as<true>(out, text.data(), end) : write_escaped_as<false>(out, text.data(), end);
}

std::size_t write_quoted(char* out, std::string_view text, bool script_safe) {
  char* to = out;
  *to++ = '"';
  to = write_escaped(to, text, script_safe);
  *to++ = '"';
  return static_cast<std::size_t>(to - out);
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

void append_thousandths(std::string& out, std::int64_t thousandths) {
  // Division rounds correctly, so the double is the nearest to the decimal n / 1000, whose
  // digits (trailing zeros dropped) are then its shortest form: below 10^12 a double's spacing
  // is far finer than 0.001. Larger numbers would be written with an exponent.
  constexpr std::int64_t kFixedBelow = 1'000'000'000'000'000;
  if (thousandths < 0 || thousandths >= kFixedBelow) {
    append_double(out, static_cast<double>(thousandths) / 1000.0);
    return;
  }
  char buffer[24];
  char* to = std::to_chars(buffer, buffer + sizeof buffer, thousandths / 1000).ptr;
  *to++ = '.';
  const auto fraction = static_cast<unsigned>(thousandths % 1000);
  *to++ = static_cast<char>('0' + fraction / 100);
  if (fraction % 100 != 0) {
    *to++ = static_cast<char>('0' + fraction / 10 % 10);
    if (fraction % 10 != 0) *to++ = static_cast<char>('0' + fraction % 10);
  }
  out.append(buffer, to);
}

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
