#pragma once
// Cookies the server sends with every request to the platform: names with values, kept in
// the order each name was first added.
#include <string>
#include <string_view>
#include <vector>

namespace Pavona {

struct Cookie {
  std::string name;
  std::string value;
  bool operator==(const Cookie&) const = default;
};

class CookieSet {
 public:
  // A cookie whose name is already present replaces that cookie's value in its place.
  void add(Cookie cookie);

  const std::vector<Cookie>& cookies() const { return cookies_; }
  bool empty() const { return cookies_.empty(); }
  const Cookie* find(std::string_view name) const;

  // "name=value" for each cookie, joined by "; ": the form of a Cookie request header.
  std::string header_value() const;

  bool operator==(const CookieSet&) const = default;

 private:
  std::vector<Cookie> cookies_;
};

// A name the HTTP cookie grammar allows: one or more token characters.
bool is_valid_cookie_name(std::string_view name);
// A value the HTTP cookie grammar allows: cookie octets, optionally inside double quotes.
bool is_valid_cookie_value(std::string_view value);

}  // namespace Pavona
