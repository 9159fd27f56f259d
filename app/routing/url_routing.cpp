/*
 * Recognises links by parsing them, matching the host against a fixed list and reading the path,
 * then rebuilds the page on the local server's own URL components. Toolbar text and the
 * application's own scheme both go through the same platform-link rules: the first adds playlist,
 * mix, local-link and search handling after them, the second adds stricter checks before them. The
 * paste test stands apart and just compares two texts.
 */
#include "app/routing/url_routing.hpp"

#include "app/routing/link_text.hpp"
#include "app/routing/platform_hosts.hpp"
#include "app/routing/video_route.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace Nimbrel::URLRouting {

namespace {

using Platform::QueryItem;
using Platform::UrlComponents;

// Hosts are compared whole, so a subdomain that is not listed is refused.
constexpr std::array<std::string_view, 10> kPlatformHosts{PlatformHosts::kMainDomain,
                                                          PlatformHosts::kWebHost,
                                                          PlatformHosts::kMobileHost,
                                                          PlatformHosts::kMusicHost,
                                                          PlatformHosts::kShortLinkDomain,
                                                          PlatformHosts::kShortLinkWebHost,
                                                          PlatformHosts::kEmbedDomain,
                                                          PlatformHosts::kEmbedWebHost,
                                                          PlatformHosts::kPublisherShortLinkDomain,
                                                          PlatformHosts::kPublisherShortLinkWebHost};

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::vector<std::string> segmentsOf(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t from = 0;
  while (from <= path.size()) {
    // A missing slash is read as one at the end of the path, which makes the last segment end the
    // loop. Empty segments are dropped: "/shorts//x/" gives "shorts" and "x".
    const std::size_t slash = std::min(path.find('/', from), path.size());
    if (slash > from) segments.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  return segments;
}

// Keeps the order of the items and any duplicates among them.
std::vector<QueryItem> itemsNamed(const std::vector<QueryItem>& items, std::initializer_list<std::string_view> names) {
  std::vector<QueryItem> kept;
  for (const QueryItem& item : items)
    if (isOneOf(item.name, names)) kept.push_back(item);
  return kept;
}

// The value of the first item named `name` that has one.
std::optional<std::string> firstPresentValue(const std::vector<QueryItem>& items, std::string_view name) {
  for (const QueryItem& item : items)
    if (item.name == name && item.value) return item.value;
  return std::nullopt;
}

// `result` is a copy of the base address: scheme, host and port stay, while path, query and
// fragment are replaced. With no items the query is removed altogether.
std::optional<Platform::Url> localPage(UrlComponents result, std::string path, const std::vector<QueryItem>& items) {
  result.percentEncodedPath = std::move(path);
  result.setQueryItems(items.empty() ? std::nullopt : std::optional(items));
  result.percentEncodedFragment.reset();
  return Platform::Url::from(result);
}

}  // namespace

// Works in two stages: a link that yields a video candidate becomes a watch page or nothing, and
// one without a candidate is tried as a playlist, channel or handle.
std::optional<Platform::Url> youtubeDestination(std::string_view text, const Platform::Url& instanceURL) {
  const std::string_view trimmedText = LinkText::trimmed(text);
  if (LinkText::containsWhitespace(trimmedText)) return std::nullopt;
  // A link typed without a scheme, such as "youtu.be/x", would not parse with a host, so https is
  // assumed.
  const std::string link = trimmedText.find("://") == std::string_view::npos ? "https://" + std::string(trimmedText)
                                                                             : std::string(trimmedText);
  const std::optional<UrlComponents> parts = UrlComponents::parse(link);
  if (!parts) return std::nullopt;
  const std::string scheme = parts->lowerScheme().value_or("");
  const std::optional<std::string> host = parts->lowerHost();
  if ((scheme != "http" && scheme != "https") || !host ||
      std::find(kPlatformHosts.begin(), kPlatformHosts.end(), *host) == kPlatformHosts.end())
    return std::nullopt;
  const UrlComponents result = instanceURL.components();

  const std::string path = parts->path();
  const std::vector<std::string> segments = segmentsOf(path);
  const std::vector<QueryItem> items = parts->queryItems().value_or(std::vector<QueryItem>{});
  const std::string first = segments.empty() ? std::string() : segments.front();
  // The host is already known to be in the list, so this suffix matches just the short domain and
  // its www form.
  const bool shortLink = host->ends_with(PlatformHosts::kShortLinkDomain);
  const bool publisherLink =
      *host == PlatformHosts::kPublisherShortLinkDomain || *host == PlatformHosts::kPublisherShortLinkWebHost;

  // The first matching branch decides. A short link takes its first segment whatever it is, while
  // a publisher link falls through to the path rules below unless its single segment is a valid
  // id.
  std::optional<std::string> candidate;
  if (shortLink) {
    if (!segments.empty()) candidate = first;
  } else if (publisherLink && segments.size() == 1 && VideoRoute::isValidID(first)) {
    candidate = first;
  } else if (isOneOf(first, {"shorts", "embed", "live"})) {
    if (segments.size() >= 2) candidate = segments[1];
  } else if (path == "/watch") {
    candidate = firstPresentValue(items, "v");
  }

  if (candidate) {
    // A candidate that is no valid id ends the search here; it is not tried as a channel or
    // playlist.
    if (!VideoRoute::isValidID(*candidate)) return std::nullopt;
    std::vector<QueryItem> watchItems{{"v", *candidate}};
    // `v` comes first and is not among the copied names, so a watch link's own `v` is not
    // repeated. Other parameters are dropped.
    for (QueryItem& item : itemsNamed(items, {"t", "start", "list", "index"})) watchItems.push_back(std::move(item));
    const bool hasTime =
        std::any_of(watchItems.begin(), watchItems.end(), [](const QueryItem& item) { return item.name == "t"; });
    const std::optional<std::string> fragment = parts->fragment();
    // A time in the fragment would be lost, as localPage clears it: "#t=90" becomes the query item
    // t=90 unless the query already has a `t`.
    if (!hasTime && fragment && fragment->starts_with("t=")) watchItems.push_back({"t", fragment->substr(2)});
    return localPage(result, "/watch", watchItems);
  }

  const bool playlist = path == "/playlist" && std::any_of(items.begin(), items.end(), [](const QueryItem& item) {
                          return item.name == "list" && item.value && !item.value->empty();
                        });
  const bool channel = isOneOf(first, {"channel", "user", "c"}) && segments.size() >= 2;
  // A lone "@" names no channel and is refused.
  const bool handle = first.starts_with("@") && first.size() > 1;
  if (!playlist && !channel && !handle) return std::nullopt;
  // The path goes over still percent-encoded, with any further segments, so "/@name/videos" keeps
  // its tab.
  return localPage(result, parts->percentEncodedPath, itemsNamed(items, {"list", "index"}));
}

// Tries the readings from most to least specific: platform link, link to the local server, search.
// The search comes last because it accepts whatever text is left.
std::optional<Platform::Url> destination(std::string_view text, const Platform::Url& instanceURL) {
  const std::string_view trimmedText = LinkText::trimmed(text);
  if (trimmedText.empty()) return std::nullopt;
  if (std::optional<Platform::Url> platform = youtubeDestination(trimmedText, instanceURL)) {
    const UrlComponents parts = platform->components();
    const std::vector<QueryItem> items = parts.queryItems().value_or(std::vector<QueryItem>{});
    const std::optional<std::string> list = Platform::firstQueryValue(items, "list");
    const std::string path = parts.path();
    // From here on a non-empty `list` decides the page, even when the link also named a video.
    if ((path != "/watch" && path != "/playlist") || !list || list->empty()) return platform;
    // "/watch?v=X&list=RDX" becomes "/mix?list=RDX&continuation=X"; without a video the
    // continuation is left out.
    if (list->starts_with("RD")) {
      std::vector<QueryItem> mixItems{{"list", *list}};
      if (std::optional<std::string> video = firstPresentValue(items, "v"))
        mixItems.push_back({"continuation", *video});
      return localPage(parts, "/mix", mixItems);
    }
    // The video and its time are dropped: "/watch?v=X&list=PL1&index=3" becomes
    // "/playlist?list=PL1&index=3".
    return localPage(parts, "/playlist", itemsNamed(items, {"list", "index"}));
  }
  // Unlike in youtubeDestination, the text is parsed as typed, with no scheme added.
  if (const std::optional<UrlComponents> local = UrlComponents::parse(trimmedText);
      local && local->sameOrigin(instanceURL.components())) {
    if (std::optional<Platform::Url> url = Platform::Url::from(*local)) return url;
  }
  return instanceURL.appendingPathComponent("search").withQueryItems({{"q", std::string(trimmedText)}});
}

std::optional<Platform::Url> appDestination(std::string_view url, const Platform::Url& instanceURL) {
  const std::optional<UrlComponents> parts = UrlComponents::parse(url);
  // A missing scheme or host is an empty optional, which equals neither name and is refused too.
  if (!parts || parts->lowerScheme() != kAppScheme || parts->lowerHost() != "open") return std::nullopt;
  if (parts->user || parts->password || parts->port || parts->percentEncodedFragment) return std::nullopt;
  if (!parts->percentEncodedPath.empty() && parts->percentEncodedPath != "/") return std::nullopt;
  const std::optional<std::vector<QueryItem>> items = parts->queryItems();
  // Exactly one item is accepted, so the carried link must have its own "&" percent-encoded;
  // otherwise it splits into several items and is refused.
  if (!items || items->size() != 1 || items->front().name != "url" || !items->front().value) return std::nullopt;
  const std::string& link = *items->front().value;
  if (LinkText::graphemes(link).size() > kMaxAppLinkCharacters) return std::nullopt;
  const std::optional<UrlComponents> inner = UrlComponents::parse(link);
  // youtubeDestination looks at neither credentials nor port, so they are refused here, before the
  // link is handed on.
  if (!inner || inner->user || inner->password || (inner->port && *inner->port != 443)) return std::nullopt;
  return youtubeDestination(link, instanceURL);
}

// Strips the common start and end of both texts; what remains of the new one was put in. "cat" to
// "cart" leaves one character (prefix 2, suffix 1), which counts as typing; "cat" to "coast"
// leaves three.
bool isBulkInsertion(std::string_view oldText, std::string_view newText) {
  const std::vector<std::string> before = LinkText::graphemes(oldText);
  const std::vector<std::string> after = LinkText::graphemes(newText);
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  // The suffix may not reach into the prefix. From "aa" to "aaaa" the prefix takes 2 and the
  // suffix 0, leaving two new characters; counting the same letters from both ends would hide
  // them.
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  return after.size() > prefix + suffix + 1;
}

}  // namespace Nimbrel::URLRouting
