/*
 * Collects cookies in insertion order and joins them into the value of a Cookie header. Names are
 * compared exactly, letter case included. Adding does not check names or values; the two
 * validators are separate functions for callers to apply.
 */
#include "server/config/cookie_set.hpp"

#include <utility>

namespace Pavona {
namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// cookie-octet = %x21 / %x23-2B / %x2D-3A / %x3C-5B / %x5D-7E
bool is_cookie_octet(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b == 0x21 || (b >= 0x23 && b <= 0x2B) || (b >= 0x2D && b <= 0x3A) ||
         (b >= 0x3C && b <= 0x5B) || (b >= 0x5D && b <= 0x7E);
}

}  // namespace

// A repeated name keeps its place and takes the new value: a=1, b=2, then a=3 gives "a=3; b=2".
void CookieSet::add(Cookie cookie) {
  for (Cookie& existing : cookies_) {
    if (existing.name == cookie.name) {
      existing.value = std::move(cookie.value);
      return;
    }
  }
  cookies_.push_back(std::move(cookie));
}

const Cookie* CookieSet::find(std::string_view name) const {
  for (const Cookie& cookie : cookies_)
    if (cookie.name == name) return &cookie;
  return nullptr;
}

std::string CookieSet::header_value() const {
  std::string out;
  for (const Cookie& cookie : cookies_) {
    if (!out.empty()) out += "; ";
    out += cookie.name + "=" + cookie.value;
  }
  return out;
}

bool is_valid_cookie_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_token_char(c)) return false;
  return true;
}

bool is_valid_cookie_value(std::string_view value) {
  // One surrounding pair of quotes is allowed. The size test stops a lone quote from counting as
  // both ends, so it is rejected below; an empty value passes.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  for (char c : value)
    if (!is_cookie_octet(c)) return false;
  return true;
}

}  // namespace Pavona
