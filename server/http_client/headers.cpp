/*
 * Stores header fields in order and refuses names and values that could not stand in an HTTP
 * header. add() and set() validate both parts before anything changes; new fields go through
 * append(), which fills a spare slot left behind the live ones before it lets the vector grow.
 * Only the first size_ entries are live, and set() and remove() swap dropped ones behind that
 * mark.
 */
#include "server/http_client/headers.hpp"

#include "server/http_client/errors.hpp"

#include <algorithm>
#include <cstdio>

namespace Pavona::HttpClient {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61, while '[' (0x5B)
  // becomes 0x7B, past 'z'.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The character as a quoted literal with escapes, as the message shows it.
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

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void validate_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // Control characters other than tab are refused; a CR or LF would end the line and let the
    // rest of the value be read as another field. Bytes from 128 up pass, which needs the unsigned
    // cast above.
    if ((c < 32 && c != '\t') || c == 127)
      throw RequestError("Header content contains invalid character " + printed(c));
  }
}

void validate_header_name(std::string_view name) {
  if (name.empty()) throw RequestError("Header name is empty");
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (!is_token_char(c)) throw RequestError("Header name contains invalid character " + printed(c));
  }
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const Field& f : *this)
    if (iequals(f.name, name)) return f.value;
  return std::nullopt;
}

// Two fields "a" and "b" give "a,b". A single field with an empty value gives an empty string,
// whereas no field gives nullopt.
std::optional<std::string> Headers::joined(std::string_view name) const {
  std::optional<std::string> out;
  for (const Field& f : *this) {
    if (!iequals(f.name, name)) continue;
    if (out) {
      out->push_back(',');
      out->append(f.value);
    } else {
      out.emplace(f.value);
    }
  }
  return out;
}

bool Headers::contains(std::string_view name) const { return get(name).has_value(); }

void Headers::add(std::string_view name, std::string_view value) {
  validate_header_name(name);
  validate_header_value(value);
  append(name, value);
}

void Headers::set(std::string_view name, std::string_view value) {
  validate_header_name(name);
  validate_header_value(value);
  std::size_t out = 0;
  bool placed = false;
  // Closes the gaps in one pass. Setting "A" in [A, B, a, C] skips i = 2, then swaps C into slot
  // 2, giving [A, B, C, a] with size_ 3. Swapping rather than overwriting keeps the strings of the
  // dropped field for append().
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
    if (out != i) std::swap(fields_[out], fields_[i]);
    ++out;
  }
  std::size_t removed = size_ - out;
  size_ = out;
  return removed;
}

void Headers::append(std::string_view name, std::string_view value) {
  if (size_ < fields_.size()) {
    fields_[size_].name.assign(name);
    fields_[size_].value.assign(value);
  } else {
    fields_.push_back({std::string(name), std::string(value)});
  }
  ++size_;
}

}  // namespace Pavona::HttpClient
