/*
 * Recognises local server addresses that show a video, and builds watch and embed addresses from a
 * video id. VideoRoute::from checks the origin, takes the id from the path or the query, validates
 * it and composes the embed address. An id has to pass isValidID before it is placed in an
 * address.
 */
#include "app/routing/video_route.hpp"

#include "app/routing/platform_hosts.hpp"
#include "app/supervisor/local_service_manager.hpp"

#include <algorithm>
#include <vector>

namespace Nimbrel {

using Platform::QueryItem;
using Platform::Url;

// The result is dereferenced at once, so pavonaURL must give an address that parses.
Url localServerURL() { return *Url::parse(LocalServiceManager::pavonaURL()); }

bool VideoRoute::isValidID(std::string_view text) {
  return text.size() == 11 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

std::optional<VideoRoute> VideoRoute::from(const Url& url) {
  const Platform::UrlComponents parts = url.components();
  if (!parts.sameOrigin(localServerURL().components())) return std::nullopt;
  const std::string path = parts.path();
  const std::vector<QueryItem> items = parts.queryItems().value_or(std::vector<QueryItem>{});
  std::optional<std::string> id;
  if (path == "/watch") {
    id = Platform::firstQueryValue(items, "v");
  } else if (path.starts_with("/embed/")) {
    std::vector<std::string_view> pieces;
    // Splits at "/" and skips empty pieces: "/embed/<id>/" still gives two pieces, while
    // "/embed/<id>/more" gives three and so no route.
    for (std::string_view rest = path; !rest.empty();) {
      const std::size_t slash = rest.find('/');
      if (slash != 0) pieces.push_back(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (pieces.size() == 2) id = std::string(pieces[1]);
  }
  if (!id || !isValidID(*id)) return std::nullopt;

  std::vector<QueryItem> embedItems;
  // Other items are left out, among them the source's own "local" and "autoplay", so the pair
  // appended below appears only once.
  for (const QueryItem& item : items)
    if (item.name == "t" || item.name == "start" || item.name == "list" || item.name == "index" ||
        item.name == "listen")
      embedItems.push_back(item);
  const bool hasTime =
      std::any_of(embedItems.begin(), embedItems.end(), [](const QueryItem& item) { return item.name == "t"; });
  if (!hasTime) {
    // A source with "start=90" and no "t" gets both "start=90" and "t=90"; an existing "t" is kept
    // as it is.
    if (std::optional<std::string> start = Platform::firstQueryValue(embedItems, "start"))
      embedItems.push_back({"t", *start});
  }
  embedItems.push_back({"local", "true"});
  embedItems.push_back({"autoplay", "1"});
  const Url embed =
      localServerURL().appendingPathComponent("embed").appendingPathComponent(*id).withQueryItems(embedItems);
  return VideoRoute{*id, url, embed};
}

std::optional<Url> VideoRoute::watchURL(std::string_view id) {
  if (!isValidID(id)) return std::nullopt;
  return localServerURL().appendingPathComponent("watch").withQueryItems({{"v", std::string(id)}});
}

std::optional<Url> VideoRoute::youtubeURL(std::string_view id) {
  if (!isValidID(id)) return std::nullopt;
  return Url::parse(std::string(PlatformHosts::kPublicWatchOrigin) + "/watch")
      ->withQueryItems({{"v", std::string(id)}});
}

std::optional<std::string> VideoRoute::startTimeValue() const {
  // The first match decides, even without a value: "start=5&t=9" gives 5, and a bare "t" before
  // "start=5" gives nothing.
  for (const QueryItem& item : source.queryItems())
    if (item.name == "t" || item.name == "start") return item.value;
  return std::nullopt;
}

}  // namespace Nimbrel
