#pragma once
// A URL split into its parts as RFC 3986 does it, for rewriting links of the platform. The
// parts are views into the text; nothing is decoded.
#include <optional>
#include <string>
#include <string_view>

namespace Pavona {

struct UrlParts {
  std::string_view scheme;               // empty when there is none
  std::optional<std::string_view> host;  // present exactly when there is an authority
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;

  static UrlParts split(std::string_view url);

  // The path ("/" when it is empty) followed by "?" and the query when there is one.
  std::string request_target() const;

  // The first value of a query parameter, form-decoded ("+" is a blank, "%XX" a byte).
  std::optional<std::string> query_param(std::string_view name) const;
};

// "%XX" decoded to its byte and, when `plus_is_space`, "+" to a blank; a "%" not followed by
// two hexadecimal digits stays.
std::string percent_decode(std::string_view text, bool plus_is_space);

// Whether an href may be written into a page: a relative reference or an http or https URL.
// Leading control characters and blanks, and tabs and line breaks anywhere, are ignored as
// browsers ignore them, so "java\tscript:" is recognised for what it is.
bool is_safe_href(std::string_view href);

}  // namespace Pavona
