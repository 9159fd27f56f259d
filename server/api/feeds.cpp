/*
 * Answers two JSON list requests, trending and popular. Trending picks a page by the request's
 * type, fetches it for the region, flattens and filters the entries and writes them out; popular
 * writes a list the process already holds. Both read the user's locale from the "preferences"
 * value of the request context, which must have been set before they run.
 */
#include "server/api/feeds.hpp"

#include "lib/json/builder.hpp"
#include "server/api/request_values.hpp"
#include "server/config/config.hpp"
#include "server/extractors/extract_items.hpp"
#include "server/http/context.hpp"
#include "server/jsonify/listing_items.hpp"
#include "server/process/process_values.hpp"
#include "server/routing/error_json.hpp"
#include "server/users/preferences.hpp"
#include "server/yt_backend/endpoints.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <utility>

namespace Pavona::Routes::API::V1::Feeds {

namespace {

// A shelf with more entries than this is a list of its own even beside other items.
constexpr std::size_t kSmallShelf = 23;

struct Selection {
  std::string_view browse_id;
  std::string_view params;
};

constexpr Selection kGaming{"UCOpNcN46UbXVtpKMrmU4Abg", "Egh0cmVuZGluZw%3D%3D"};
constexpr Selection kLive{"UC4R8DWoMoI7CAwX8_LjQHig", "EgdsaXZldGFikgEDCKEK"};

// The unsigned char parameter matters: std::toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::vector<ListingItem> trending_entries(std::vector<ListingItem> top_level) {
  // With two shelves of 24 and 23 entries only the first is opened, while a lone shelf of 5 is
  // opened as well.
  const bool single = top_level.size() <= 1;
  std::vector<ListingItem> flat;
  for (ListingItem& item : top_level) {
    auto* shelf = std::get_if<std::shared_ptr<Category>>(&item);
    if (!shelf) {
      flat.push_back(std::move(item));
    } else if (*shelf && ((*shelf)->contents.size() > kSmallShelf || single)) {
      // Entries are copied, not moved, because the shelf is held by a shared_ptr and may have
      // other owners. Only one level is opened: a shelf inside a shelf lands in flat and is
      // dropped by the filter below.
      for (ListingItem& entry : (*shelf)->contents) flat.push_back(entry);
    }
  }

  std::vector<ListingItem> kept;
  std::unordered_set<std::string> seen;
  for (ListingItem& item : flat) {
    if (const auto* video = std::get_if<SearchVideo>(&item)) {
      // insert() reports false for an id already present, so the first occurrence keeps its place.
      // Unreadable entries are not compared with each other and all stay.
      if (!seen.insert(video->id).second) continue;
      kept.push_back(std::move(item));
    } else if (std::holds_alternative<ProblematicTimelineItem>(item)) {
      kept.push_back(std::move(item));
    }
  }
  return kept;
}

namespace {

// The entries of the trending page `selection` for `config`'s region.
Core::Task<std::vector<ListingItem>> trending_items(Selection selection, YoutubeAPI::ClientConfig config) {
  const boost::json::object answer =
      co_await YoutubeAPI::browse(std::string(selection.browse_id), std::string(selection.params), std::move(config));
  co_return trending_entries(extract_items(answer).items);
}

}  // namespace

Core::Task<std::string> trending(Http::Context& ctx) {
  const std::string locale = ctx.get<Users::Preferences>("preferences").locale;
  ctx.response().set_content_type("application/json");
  YoutubeAPI::ClientConfig config;
  // A region of "de" is sent as "DE"; "US" stands in only when the query has no region.
  config.region = upper(std::string(ctx.request().query().get("region").value_or("US")));
  const std::string type = lower(std::string(ctx.request().query().get("type").value_or("")));
  // Any type other than "gaming", in whatever case, falls to the live selection, and so does a
  // missing one.
  const Selection selection = type == "gaming" ? kGaming : kLive;

  const std::vector<ListingItem> entries =
      co_await json_or_error(ctx, trending_items(selection, std::move(config)), kAllServerError);

  std::string body;
  Json::Builder json(body);
  {
    // The block destroys the array object before body is returned, so anything its destructor
    // writes is still part of the answer.
    auto list = json.array();
    for (const ListingItem& entry : entries) JSONify::APIv1::item(entry, json, locale);
  }
  co_return body;
}

Core::Task<std::string> popular(Http::Context& ctx) {
  const std::string locale = ctx.get<Users::Preferences>("preferences").locale;
  ctx.response().set_content_type("application/json");
  // Tested on each request and before the list is touched, so a disabled endpoint answers 403
  // whatever the list holds.
  if (!CONFIG().popular_enabled) {
    co_return Routing::error_json_helper(ctx, 403, "Administrator has disabled this endpoint.");
  }
  std::string body;
  Json::Builder json(body);
  {
    auto list = json.array();
    for (const ChannelVideo& video : Process::POPULAR_VIDEO_LIST()) JSONify::APIv1::channel_video(video, json, locale);
  }
  co_return body;
}

}  // namespace Pavona::Routes::API::V1::Feeds
