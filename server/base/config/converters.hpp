#pragma once
// Readers and writers of the configuration values that are not plain YAML types: durations,
// address families, cookie sets and URIs. Each reader takes the value's node and fails with
// a Yaml::ParseError; a node that is no scalar gives "Expected scalar, not <kind>" at its
// position.
#include "server/base/config/cookie_set.hpp"
#include "server/base/web/url.hpp"
#include "server/base/yaml/node.hpp"

#include <chrono>

namespace Pavona {

enum class AddressFamily { Unspecified, IPv4, IPv6 };

struct TimeSpanConverter {
  // A whole integer text (sign and surrounding blanks allowed) counts minutes. Any other
  // text takes hours from its first "<digits>h" and minutes from its first "<digits>m" that
  // is not followed by "s"; text with neither is zero. A number of hours or minutes beyond
  // 32 bits fails without a position.
  static std::chrono::seconds from_yaml(const Yaml::Node& node);
  // Whole minutes, dropping the fraction toward zero. Throws std::overflow_error when they
  // do not fit 32 bits.
  static Yaml::Node to_yaml(std::chrono::seconds span);
};

struct FamilyConverter {
  // "ipv4" and "ipv6" in any letter case; every other text is Unspecified.
  static AddressFamily from_yaml(const Yaml::Node& node);
  // "ipv4", "ipv6", or an empty plain scalar for Unspecified.
  static Yaml::Node to_yaml(AddressFamily family);
};

struct StringToCookies {
  // "name=value" parts separated by ";", trimmed; blank parts are skipped and a later
  // cookie replaces an earlier one of the same name. A part without "=" or a name or value
  // that the cookie grammar forbids fails without a position (and without repeating the
  // value).
  static CookieSet from_yaml(const Yaml::Node& node);
  // The cookies as "a=1; b=2"; the empty text for no cookies.
  static Yaml::Node to_yaml(const CookieSet& cookies);
};

struct URIConverter {
  // The scalar's text parsed as a URI; an unreadable port fails at the node.
  static Web::Url from_yaml(const Yaml::Node& node);
  // The normalised text form of the URI.
  static Yaml::Node to_yaml(const Web::Url& uri);
};

}  // namespace Pavona
