/*
 * Keeps cookies in a small ordered list searched from the front by name, and joins them into one
 * header text.
 */
#include "server/base/config/cookie_set.hpp"

#include "server/base/web/cookie.hpp"

#include <utility>

namespace Pavona {

void CookieSet::add(Cookie cookie) {
  for (Cookie& existing : cookies_) {
    if (existing.name == cookie.name) {
      existing.value = std::move(cookie.value);
      return;
    }
  }
  cookies_.push_back(std::move(cookie));
}

// The pointer refers into the vector, so a later add may invalidate it; null means no such name.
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

bool is_valid_cookie_name(std::string_view name) { return Web::is_token(name); }

bool is_valid_cookie_value(std::string_view value) { return Web::is_cookie_value(value); }

}  // namespace Pavona
