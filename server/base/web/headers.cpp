/*
 * Stores header fields in a vector of which only the first size_ entries count; those behind are
 * spare strings for later fields. Storing runs the optional check before anything changes, lookups
 * scan from the front, and replacing or removing compacts in place by swapping unwanted fields
 * behind the live ones. The free functions test names and values on their own and are not called
 * by the Headers methods.
 */
#include "server/base/web/headers.hpp"

#include <cstdio>
#include <utility>

namespace Pavona::Web {

namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 turns A-Z into a-z ('A' 0x41 becomes 0x61) and brings no other character into
  // that range: '@' becomes 0x60, '[' becomes 0x7B.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // The view made from the literal leaves out its closing NUL, so a zero byte is not found and is
  // no token character.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The character as a quoted literal with escapes, as the messages show it.
std::string printed(unsigned char c) {
  switch (c) {
    case 0: return "'\\0'";
    case '\a': return "'\\a'";
    case '\b': return "'\\b'";
    case '\t': return "'\\t'";
    case '\n': return "'\\n'";
    case '\v': return "'\\v'";
    case '\f': return "'\\f'";
    case '\r': return "'\\r'";
    case 0x1b: return "'\\e'";
    default: break;
  }
  char text[16];
  std::snprintf(text, sizeof text, "'\\u%04X'", c);
  return text;
}

}  // namespace

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  return true;
}

std::optional<std::string> field_fault(std::string_view name, std::string_view value) {
  if (name.empty()) return "Header name is empty";
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_token_char(c)) return "Header name contains invalid character " + printed(c);
  }
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 128 up pass. Without the cast they could be negative and fall under c < 32.
    if ((c < 32 && c != '\t') || c == 127) return "Header content contains invalid character " + printed(c);
  }
  return std::nullopt;
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const Field& f : *this)
    if (iequals(f.name, name)) return std::string_view{f.value};
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Field& f : *this)
    if (iequals(f.name, name)) out.emplace_back(f.value);
  return out;
}

std::optional<std::string> Headers::joined(std::string_view name) const {
  std::optional<std::string> out;
  for (const Field& f : *this) {
    if (!iequals(f.name, name)) continue;
    // Tests for a value already taken, not for a non-empty one: an empty first field followed by
    // "b" joins to ",b".
    if (out) {
      out->push_back(',');
      out->append(f.value);
    } else {
      out.emplace(f.value);
    }
  }
  return out;
}

void Headers::add(std::string_view name, std::string_view value) {
  if (check_) check_(name, value);
  append(name, value);
}

void Headers::set(std::string_view name, std::string_view value) {
  if (check_) check_(name, value);
  // Later fields of the name move behind the ones in use, keeping their storage.
  std::size_t out = 0;
  // Setting A to 9 in A=1, B=2, a=3, C=4 overwrites the first, skips the third and swaps C into
  // its place, leaving A=9, B=2, C=4. A field found keeps the spelling of its own name.
  bool placed = false;
  for (std::size_t i = 0; i < size_; ++i) {
    if (iequals(fields_[i].name, name)) {
      if (placed) continue;
      fields_[i].value.assign(value);
      placed = true;
    }
    if (out != i) std::swap(fields_[out], fields_[i]);
    ++out;
  }
  size_ = out;
  if (!placed) append(name, value);
}

void Headers::set_default(std::string_view name, std::string_view value) {
  if (!contains(name)) add(name, value);
}

std::size_t Headers::remove(std::string_view name) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    if (iequals(fields_[i].name, name)) continue;
    // Swapping instead of overwriting keeps the removed field's strings in the vector as spare
    // storage, and the remaining fields keep their order.
    if (out != i) std::swap(fields_[out], fields_[i]);
    ++out;
  }
  const std::size_t removed = size_ - out;
  size_ = out;
  return removed;
}

void Headers::append(std::string_view name, std::string_view value) {
  // The vector grows only when no spare entry is left; otherwise assign overwrites an old field
  // and can reuse its capacity.
  if (size_ == fields_.size()) fields_.emplace_back();
  Field& f = fields_[size_++];
  f.name.assign(name);
  f.value.assign(value);
}

}  // namespace Pavona::Web
