/*
 * Converts between YAML scalars and four kinds of configuration value: durations, address
 * families, cookies and URIs. Each reader first passes its node through scalar_text, which rejects
 * anything but a scalar, and then parses the text. For durations, whole_number is tried first and
 * first_count with count_of is the fallback, both relying on to_int32 for the range check. No
 * state is kept between calls.
 */
#include "server/base/config/converters.hpp"

#include "server/base/yaml/emitter.hpp"
#include "server/base/yaml/parse_error.hpp"
#include "server/base/yaml/readers.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Pavona {
namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Returns a reference into the node, so the result and views of it are valid only as long as the
// node is.
const std::string& scalar_text(const Yaml::Node& node) {
  if (!node.is_scalar()) Yaml::raise(node, "Expected scalar, not " + std::string(node.kind_name()));
  return node.value();
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits only, within 32 bits; nothing otherwise.
std::optional<std::int32_t> to_int32(std::string_view digits, bool negative) {
  std::int64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    // Lets 2147483648 through because its negative is the smallest 32-bit value; the check after
    // the sign is applied rejects it when positive. Stopping here also keeps a long digit run from
    // overflowing the 64-bit value.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> whole_number(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A lone sign or blank text must stop here, since to_int32 would turn an empty digit run into 0.
  if (text.empty()) return std::nullopt;
  return to_int32(text, negative);
}

// The digits of the first maximal digit run followed by `unit` (and, when `not_after` is
// set, not followed by it next). A shorter run inside a longer one cannot match, since it
// would be followed by a digit.
std::optional<std::string_view> first_count(std::string_view text, char unit, char not_after) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // In "10ms 5m" with unit 'm' and not_after 's', the run "10" is refused because of the "s",
    // the scan goes on from there, and "5" is returned.
    if (i < text.size() && text[i] == unit && (not_after == 0 || i + 1 >= text.size() || text[i + 1] != not_after))
      return text.substr(start, i - start);
  }
  return std::nullopt;
}

// A missing unit counts as zero, so "2h" needs no minutes; a run that is present but beyond 32
// bits throws.
std::int64_t count_of(std::optional<std::string_view> digits) {
  if (!digits) return 0;
  auto value = to_int32(*digits, false);
  if (!value) throw Yaml::ParseError("Invalid Int32: " + std::string(*digits));
  return *value;
}

}  // namespace

std::chrono::seconds TimeSpanConverter::from_yaml(const Yaml::Node& node) {
  const std::string& text = scalar_text(node);
  // "90" is read here as 90 minutes. "1h 30m" fails at the "h" and falls through to the unit
  // search, giving 3600 + 1800 = 5400 seconds.
  if (auto minutes = whole_number(text)) return std::chrono::minutes(*minutes);
  const std::int64_t hours = count_of(first_count(text, 'h', 0));
  const std::int64_t minutes = count_of(first_count(text, 'm', 's'));
  return std::chrono::seconds(hours * 3600 + minutes * 60);
}

Yaml::Node TimeSpanConverter::to_yaml(std::chrono::seconds span) {
  // Integer division drops the seconds: 90 seconds become 1 minute, and -90 become -1.
  const std::int64_t minutes = span.count() / 60;
  if (minutes < std::numeric_limits<std::int32_t>::min() || minutes > std::numeric_limits<std::int32_t>::max())
    throw std::overflow_error("Arithmetic overflow");
  return Yaml::Node::scalar(std::to_string(minutes), Yaml::ScalarStyle::Plain);
}

AddressFamily FamilyConverter::from_yaml(const Yaml::Node& node) {
  std::string text = scalar_text(node);
  // Only ASCII letters are lowered, which keeps the comparison independent of the locale.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (text == "ipv4") return AddressFamily::IPv4;
  if (text == "ipv6") return AddressFamily::IPv6;
  return AddressFamily::Unspecified;
}

Yaml::Node FamilyConverter::to_yaml(AddressFamily family) {
  switch (family) {
    case AddressFamily::IPv4: return Yaml::Node::scalar("ipv4", Yaml::ScalarStyle::Plain);
    case AddressFamily::IPv6: return Yaml::Node::scalar("ipv6", Yaml::ScalarStyle::Plain);
    case AddressFamily::Unspecified: break;
  }
  // from_yaml maps the empty text back to Unspecified, as it matches neither name.
  return Yaml::Node::scalar("", Yaml::ScalarStyle::Plain);
}

CookieSet StringToCookies::from_yaml(const Yaml::Node& node) {
  std::string_view text = scalar_text(node);
  CookieSet cookies;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semicolon = text.find(';', start);
    const std::string_view part =
        trimmed(semicolon == std::string_view::npos ? text.substr(start) : text.substr(start, semicolon - start));
    if (!part.empty()) {
      // Splits at the first "=" only, so "b=x=y" gives the name "b" and the value "x=y", provided
      // the value passes the check below.
      const std::size_t equals = part.find('=');
      if (equals == std::string_view::npos) throw Yaml::ParseError("Invalid cookie: a part of cookies has no '='");
      const std::string_view name = trimmed(part.substr(0, equals));
      const std::string_view value = trimmed(part.substr(equals + 1));
      if (!is_valid_cookie_name(name)) throw Yaml::ParseError("Invalid cookie name: " + Yaml::quoted(name));
      if (!is_valid_cookie_value(value)) throw Yaml::ParseError("Invalid cookie value of " + Yaml::quoted(name));
      cookies.add(Cookie{std::string(name), std::string(value)});
    }
    if (semicolon == std::string_view::npos) break;
    // After a trailing ";" start equals the text's length; find then returns npos and substr an
    // empty view, so the loop ends with a skipped blank part.
    start = semicolon + 1;
  }
  return cookies;
}

Yaml::Node StringToCookies::to_yaml(const CookieSet& cookies) { return Yaml::text_scalar(cookies.header_value()); }

Web::Url URIConverter::from_yaml(const Yaml::Node& node) {
  const std::string& text = scalar_text(node);
  try {
    return Web::Url::parse(text);
  } catch (const std::invalid_argument& e) {
    // Rethrown as a YAML error so that the failure carries the node's position.
    Yaml::raise(node, e.what());
  }
}

Yaml::Node URIConverter::to_yaml(const Web::Url& uri) { return Yaml::text_scalar(uri.normalized().text()); }

}  // namespace Pavona
