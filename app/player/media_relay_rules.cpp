/*
 * Decides what text from the player page may become: a parsed message, a direct media address, a
 * byte count or a region code. Each function returns nothing as soon as one rule fails, so callers
 * never get a half-checked value. The address path is the longest: upstream takes a local address
 * apart, rebuilds it around its host item, and passes the finished result through allows, which in
 * turn leaves the host name to isMediaHost. The functions keep no state and can be called in any
 * order.
 */
#include "app/player/media_relay_rules.hpp"

#include "app/platform/strict_json.hpp"
#include "app/platform/url_components.hpp"
#include "app/routing/platform_hosts.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace Nimbrel::MediaRelayRules {
namespace {

bool isLabelCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// One or more labels of [a-z0-9-] joined by dots, then "." and the media domain.
bool isMediaHost(std::string host) {
  // Folds ASCII letters by hand, so the locale has no say; the host is a by-value copy, so the
  // caller's text keeps its case.
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  std::string suffix = "." + std::string(PlatformHosts::kMediaDomain);
  // The <= leaves at least one character in front of the suffix, so the bare domain fails here and
  // the label loop below always has input.
  if (host.size() <= suffix.size() || !host.ends_with(suffix)) return false;
  std::string_view labels(host.data(), host.size() - suffix.size());
  // True at the start and after each dot, meaning the current label is still empty. "a..b" fails
  // at its second dot, ".a" at its first, and "a." at the final return.
  bool labelStart = true;
  for (char c : labels) {
    if (c == '.') {
      if (labelStart) return false;
      labelStart = true;
    } else if (isLabelCharacter(c)) {
      labelStart = false;
    } else {
      return false;
    }
  }
  return !labelStart;
}

// Borrows the query parser to decode one item name. The text must be cut before its "=" and hold
// no "&", because only the name of the first item is kept.
std::string percentDecoded(std::string_view text) {
  auto items = Platform::parseQueryItems(std::string(text));
  return items.empty() ? std::string() : items.front().name;
}

}  // namespace

bool allows(std::string_view text) {
  auto parts = Platform::UrlComponents::parse(text);
  if (!parts || parts->scheme != "https") return false;
  if (parts->port && *parts->port != 443) return false;
  if (parts->user || parts->password || parts->percentEncodedFragment) return false;
  // Compares the path still encoded, so a spelling with percent escapes does not match.
  if (parts->percentEncodedPath != "/videoplayback") return false;
  return parts->host && isMediaHost(*parts->host);
}

bool allows(const Platform::Url& url) { return allows(url.string()); }

std::optional<Platform::Url> upstream(std::string_view target) {
  // Checked before parsing, so the length limit also bounds the work done below.
  if (target.size() > kMaxTargetLength) return std::nullopt;
  auto parts = Platform::UrlComponents::parse(target);
  if (!parts || parts->scheme || parts->host) return std::nullopt;
  if (parts->percentEncodedPath != "/videoplayback" && parts->percentEncodedPath != "/companion/videoplayback") {
    return std::nullopt;
  }
  if (!parts->percentEncodedQuery) return std::nullopt;
  auto items = parts->queryItems().value_or(std::vector<Platform::QueryItem>{});
  std::optional<std::string> host;
  int hosts = 0;
  for (const auto& item : items) {
    if (item.name != "host") continue;
    // Counts the items instead of stopping at the first, so that an address with two hosts is
    // refused rather than one of them winning silently.
    ++hosts;
    host = item.value;
  }
  if (hosts != 1 || !host || host->empty()) return std::nullopt;

  // Rebuilds the query from its raw pieces, not from the decoded items, so the remaining escapes
  // stay as received. "a=1&host=h&&b=%2F" becomes "a=1&b=%2F".
  std::string query;
  std::string_view rest = *parts->percentEncodedQuery;
  while (!rest.empty()) {
    auto end = rest.find('&');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (piece.empty()) continue;
    // The name is compared after decoding, so an escaped spelling such as "h%6Fst" is left out
    // too.
    if (percentDecoded(piece.substr(0, piece.find('='))) == "host") continue;
    if (!query.empty()) query += '&';
    query += piece;
  }
  // The host value is pasted in as it came and could contain a slash or a port, so the check below
  // runs on the parsed whole and not on the value alone.
  std::string text = "https://" + *host + "/videoplayback";
  if (!query.empty()) text += "?" + query;
  auto url = Platform::Url::parse(text);
  if (!url || !allows(*url)) return std::nullopt;
  return url;
}

std::optional<std::uint64_t> rangeLength(std::string_view range) {
  constexpr std::string_view prefix = "bytes=";
  if (!range.starts_with(prefix)) return std::nullopt;
  range.remove_prefix(prefix.size());
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto digits = [](std::string_view text) -> std::optional<std::uint64_t> {
    // all_of is true for empty text, so emptiness needs its own test; "bytes=5-" and "bytes=-5"
    // both fail here.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits comes back as an error and refuses the range instead of
    // wrapping.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  };
  auto first = digits(range.substr(0, dash));
  auto last = digits(range.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  // Both ends are inclusive, hence >=: "bytes=0-67108863" passes and gives 67108864, while
  // "bytes=0-67108864" is refused. Testing before adding 1 also keeps the sum from overflowing.
  if (*last - *first >= kMaxRangeBytes) return std::nullopt;
  return *last - *first + 1;
}

std::optional<std::string> geoRestrictionRegion(const Platform::Url& url) {
  auto value = Platform::firstQueryValue(url.queryItems(), "gcr");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Measured after trimming, so blanks around the value do not count: " us-1 " gives "US-1".
  if (text.size() < 2 || text.size() > 8) return std::nullopt;
  std::string region;
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-') return std::nullopt;
    region += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return region;
}

std::optional<MediaMessage> MediaMessage::parse(std::string_view json) {
  boost::json::value body;
  try {
    body = Platform::decodeJson(json, {.maxBytes = kMaxBytes, .maxDepth = 2});
  } catch (const Platform::JsonDecodeError&) {
    return std::nullopt;
  }
  const auto* object = body.if_object();
  if (!object) return std::nullopt;
  // Covers unknown keys as well, and lets the lookup below read any member as a string without
  // checking its type.
  for (const auto& member : *object) {
    if (!member.value().is_string()) return std::nullopt;
  }
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const auto* value = object->if_contains(key);
    if (!value) return std::nullopt;
    return std::string(value->get_string());
  };
  auto document = text("document");
  auto id = text("id");
  if (!document || !id || document->size() > kMaxIdentifierLength || id->size() > kMaxIdentifierLength) {
    return std::nullopt;
  }
  // A missing action, target or range stays empty and does not fail the message; only document and
  // id are required.
  return MediaMessage{*document, *id, text("action"), text("target"), text("range")};
}

}  // namespace Nimbrel::MediaRelayRules
