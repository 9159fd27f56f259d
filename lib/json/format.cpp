#include "lib/json/format.hpp"

#include "lib/json/error.hpp"

#include <charconv>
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

void append_unicode_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

}  // namespace

void append_string(std::string& out, std::string_view text, bool script_safe) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    bool plain = c >= 0x20 && c != '"' && c != '\\' &&
                 !(script_safe && (c == '<' || c == '>' || c == '&'));
    if (plain) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: append_unicode_escape(out, c); break;
    }
  }
  out.append(text.substr(run));
  out += '"';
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
