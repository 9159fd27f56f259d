#pragma once
// Absolute http and https addresses as the application builds and compares them: the scheme
// and host are kept lower-cased (they compare without case), the path, query and fragment
// exactly as written, percent escapes included.
#include "app/platform/query_items.hpp"
#include "app/platform/url_components.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::Platform {

class Url {
 public:
  // Longer text is refused: no address of this application comes near it.
  static constexpr std::size_t kMaxLength = 8192;

  // "scheme://host[:port][/path][?query][#fragment]" with scheme http or https, a non-empty
  // host (a bracketed IPv6 literal allowed) and a decimal port of 1 to 65535; no user part,
  // no white space or control characters. Nothing otherwise.
  static std::optional<Url> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The explicit port, else the scheme's (80 or 443).
  int port() const;
  bool hasExplicitPort() const { return port_.has_value(); }
  // "" or a text that begins with "/".
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // This address with "/" (when the path does not end in one) and `component`, percent-encoded
  // except for unreserved characters, added to the path; query and fragment dropped.
  Url appendingPathComponent(std::string_view component) const;
  // This address with the path replaced by `path` (which must begin with "/"), query and
  // fragment dropped.
  Url withPath(std::string_view path) const;

  // The items of the query, in order, escapes decoded; none when there is no query.
  std::vector<QueryItem> queryItems() const;
  // This address with its query made of `items` (no query at all when the list is empty) and
  // the fragment dropped.
  Url withQueryItems(const std::vector<QueryItem>& items) const;

  // This address taken apart, and the address that parts make when Url::parse accepts their
  // text.
  UrlComponents components() const;
  static std::optional<Url> from(const UrlComponents& components);

  // The text of the address.
  std::string string() const;

  // Same scheme, host and port.
  bool sameOrigin(const Url& other) const;

 private:
  std::string scheme_;
  std::string host_;
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace Nimbrel::Platform
