#pragma once
// The two cookies by which the server knows a visitor again: SID carries the session id of a
// signed-in account, PREFS the settings of a visitor without one. Both last 24 calendar
// months, carry SameSite=Lax and no Path, and are Secure while the writer's `secure_cookies`
// (the services' flag) holds; only SID is HttpOnly, since the pages' scripts read PREFS.
//
// Making a cookie for a domain whose last label is exactly "i2p" clears `secure_cookies` for
// every later cookie (such sites are reached without TLS).
#include "server/base/web/cookie.hpp"
#include "server/content/users/user.hpp"

#include <optional>
#include <string_view>

namespace Pavona {

struct User::Cookies {
  // `domain`: the cookie's Domain attribute; none leaves it to the request's host.
  static Web::SetCookie sid(std::optional<std::string_view> domain, std::string_view sid, bool& secure_cookies);
  // The value is the preferences' JSON, form-encoded (only letters, digits and "-._~" stay;
  // a blank becomes "+").
  static Web::SetCookie prefs(std::optional<std::string_view> domain, const Users::Preferences& preferences,
                              bool& secure_cookies);

  // The preferences a PREFS value holds: form-decoded, then read by Preferences::from_json
  // over the configured defaults, whose errors it throws.
  static Users::Preferences read_prefs(std::string_view value);
};

}  // namespace Pavona
