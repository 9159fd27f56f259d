#pragma once
// Cookies between a browser and the server: the pairs a request's Cookie headers carry, and
// the Set-Cookie header of a cookie the server hands out.
//
//   if (auto sid = Web::cookie_value(request.headers(), "SID")) ...
//   response.add_header("Set-Cookie", cookie.header_value());
#include "server/base/web/headers.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Web {

// Whether `value` may stand as a cookie's value: cookie octets (printable ASCII but blank,
// '"', ',', ';' and '\'), optionally inside one pair of double quotes.
bool is_cookie_value(std::string_view value);

struct RequestCookie {
  std::string_view name;
  std::string_view value;  // as sent, quotes included
};

// Every "name=value" pair of every Cookie header, in order; pieces without "=" or without a
// name are skipped. The views point into `headers`.
std::vector<RequestCookie> request_cookies(const Headers& headers);
// The value of the first cookie called `name` (browsers send the most specific first).
std::optional<std::string_view> cookie_value(const Headers& headers, std::string_view name);

enum class SameSite { Lax, Strict, None };

struct SetCookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;  // none: the browser keeps it for the request's host
  std::optional<std::string> path;
  std::optional<std::chrono::system_clock::time_point> expires;  // none: a session cookie
  bool secure = false;
  bool http_only = false;
  std::optional<SameSite> same_site;

  // The Set-Cookie value: "name=value", then "; Domain=", "; Path=", "; Expires=" (an HTTP
  // date, whole seconds), "; Secure", "; HttpOnly" and "; SameSite=" as present. Throws
  // std::invalid_argument when the name is no token, the value no cookie value, or the
  // domain or path holds ";" or a control character: such a cookie could split into
  // attributes the server never set.
  std::string header_value() const;

  bool operator==(const SetCookie&) const = default;
};

}  // namespace Pavona::Web
