#pragma once
// A URL as RFC 3986 splits it. The parts hold their text as written, percent-encoding kept;
// a part that is absent is distinct from one that is empty ("http://h?" has an empty query).
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Web {

struct Url {
  std::string scheme;  // empty when there is none
  std::optional<std::string> user;
  std::optional<std::string> password;
  // Present exactly when the URL has an authority; an IPv6 address keeps its brackets.
  std::optional<std::string> host;
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Splits `text`, a URL the server was given to use. A prefix before ":" that is no valid
  // scheme makes the whole text a path. Throws std::invalid_argument for a port that is not a
  // decimal number below 65536 or text after a bracketed host (the message does not repeat
  // the text, which may carry a password).
  static Url parse(std::string_view text);

  // Splits `text`, a link found in outside content, and never throws: the host ends at the
  // last ":" that no "]" follows, and a port that is not a number below 65536 is left out.
  static Url split(std::string_view text);

  // The text form of RFC 3986 section 5.3; the empty text for the empty URL.
  std::string text() const;
  // The text form with the password, when there is one, written as "***".
  std::string redacted_text() const;

  // Scheme and host lower-cased, the scheme's default port dropped, dot segments removed
  // from the path, and "./" put before a relative path whose first segment holds ":".
  Url normalized() const;

  // The path ("/" when it is empty) followed by "?" and the query when there is one.
  std::string request_target() const;

  // The first value of a query parameter, form-decoded ("+" is a blank, "%XX" a byte).
  std::optional<std::string> query_param(std::string_view name) const;

  bool operator==(const Url&) const = default;
};

// The default port of a scheme that has one registered (http 80, https 443, ...).
std::optional<int> default_port(std::string_view scheme);

// Whether an href may be written into a page: a relative reference or an http or https URL.
// Leading control characters and blanks, and tabs and line breaks anywhere, are ignored as
// browsers ignore them, so "java\tscript:" is recognised for what it is.
bool is_safe_href(std::string_view href);

}  // namespace Pavona::Web
