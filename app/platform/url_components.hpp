#pragma once
// An address split into its parts (RFC 3986), as the link rules of the application read and
// rebuild them: any scheme (http, https and the application's own "nimbrel" alike), a user
// and password, relative references, and the query as ordered items. Parts are kept as
// written, escapes included; scheme and host compare without case where the rules compare
// them.
//
// Platform::Url is the checked absolute http(s) address that requests are made to; this is
// the tool for taking addresses apart and putting them together.
#include "app/platform/query_items.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::Platform {

struct UrlComponents {
  // Splits `text`; nothing when it is no URI reference: a character outside the URI grammar
  // (blanks, control and non-ASCII bytes, quotes, braces, ...), an escape without two
  // hexadecimal digits, a malformed scheme, user part or host, or a port that is not a
  // decimal number from 0 to 65535. An empty port ("host:") counts as none.
  static std::optional<UrlComponents> parse(std::string_view text);

  // `reference` resolved against `base` (RFC 3986 section 5.2, dot segments removed); nothing
  // when `reference` does not parse.
  static std::optional<UrlComponents> resolve(std::string_view reference, const UrlComponents& base);

  std::optional<std::string> scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  // Present whenever the text has an authority ("//"), empty for "file:///x".
  std::optional<std::string> host;
  std::optional<int> port;
  std::string percentEncodedPath;
  std::optional<std::string> percentEncodedQuery;
  std::optional<std::string> percentEncodedFragment;

  // The path and the fragment with their escapes decoded.
  std::string path() const;
  std::optional<std::string> fragment() const;

  // The items of the query; nothing when there is no query.
  std::optional<std::vector<QueryItem>> queryItems() const;
  // Sets the query to the encoded `items`; nothing removes the query. An empty list leaves an
  // empty query ("?"), as it does in the address text.
  void setQueryItems(const std::optional<std::vector<QueryItem>>& items);

  // The scheme and host in lower case (nothing when absent).
  std::optional<std::string> lowerScheme() const;
  std::optional<std::string> lowerHost() const;

  // Same scheme and host (without case) and the same port, an absent part equal only to an
  // absent part: "http://a:80" and "http://a" are different origins here.
  bool sameOrigin(const UrlComponents& other) const;

  // The address text.
  std::string string() const;

  bool operator==(const UrlComponents&) const = default;
};

}  // namespace Nimbrel::Platform
