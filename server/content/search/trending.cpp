/*
 * Asks the platform for one of two fixed channel tabs and flattens the answer into a plain list of
 * videos. `fetch` picks the tab from the type, browses it for the region, has the items extracted
 * off the loop and passes them to `trending_entries`. `shared_fetch` puts a key in front of
 * `fetch`, so that equal requests running at the same time share one read and one result.
 */
#include "server/content/search/trending.hpp"

#include "server/base/core/shared_reads.hpp"
#include "server/platform/extractors/extract_off_loop.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <utility>

namespace Pavona::Trending {

namespace {

// A shelf with more entries than this is a list of its own even beside other items.
constexpr std::size_t kSmallShelf = 23;

// The views point at string literals, which live as long as the program.
struct Selection {
  std::string_view browse_id;
  std::string_view params;
};

constexpr Selection kGaming{"UCOpNcN46UbXVtpKMrmU4Abg", "Egh0cmVuZGluZw%3D%3D"};
constexpr Selection kLive{"UC4R8DWoMoI7CAwX8_LjQHig", "EgdsaXZldGFikgEDCKEK"};

bool is_gaming(std::string_view type) {
  constexpr std::string_view kGamingName = "gaming";
  // The four-iterator form of std::equal also compares lengths, so "GAMING" matches but "gam" and
  // "gaming2" do not. Only the first argument is lowered, as the constant is already in lower
  // case.
  return std::equal(type.begin(), type.end(), kGamingName.begin(), kGamingName.end(),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == b; });
}

}  // namespace

std::vector<ListingItem> trending_entries(std::vector<ListingItem> top_level) {
  // Decides whether a small shelf may be opened. With two top-level items, a shelf of 24 entries
  // is opened and one of 23 is dropped; as the only item, even a shelf of 1 is opened.
  const bool single = top_level.size() <= 1;
  std::vector<ListingItem> flat;
  for (ListingItem& item : top_level) {
    auto* shelf = std::get_if<std::shared_ptr<Category>>(&item);
    if (!shelf) {
      flat.push_back(std::move(item));
    } else if (*shelf && ((*shelf)->contents.size() > kSmallShelf || single)) {
      // Entries are copied, not moved: the shelf is held by a shared pointer, and moving would
      // empty it for its other holders.
      for (ListingItem& entry : (*shelf)->contents) flat.push_back(entry);
    }
  }

  std::vector<ListingItem> kept;
  std::unordered_set<std::string> seen;
  for (ListingItem& item : flat) {
    if (const auto* video = std::get_if<SearchVideo>(&item)) {
      // The set spans the whole flattened list, so a video repeated in a later shelf is dropped
      // too and the first place counts.
      if (!seen.insert(video->id).second) continue;
      kept.push_back(std::move(item));
    } else if (std::holds_alternative<ProblematicTimelineItem>(item)) {
      // Unreadable entries skip the duplicate test. Anything else, such as a shelf nested in an
      // opened shelf, falls through and is dropped.
      kept.push_back(std::move(item));
    }
  }
  return kept;
}

Core::Task<std::vector<ListingItem>> fetch(YtBackend::YoutubeConnectionPool& platform, std::string_view type,
                                           std::string region) {
  const Selection selection = is_gaming(type) ? kGaming : kLive;
  YoutubeAPI::ClientConfig config;
  std::transform(region.begin(), region.end(), region.begin(), [](unsigned char c) { return std::toupper(c); });
  config.region = std::move(region);
  boost::json::object answer = co_await YoutubeAPI::browse(platform, std::string(selection.browse_id),
                                                           std::string(selection.params), std::move(config));
  // Read on the blocking pool, as a search's results are (extract_items_off_loop).
  Core::Task<ExtractedItems> reading = extract_items_off_loop(std::move(answer));
  ExtractedItems extracted = co_await std::move(reading);
  co_return trending_entries(std::move(extracted.items));
}

Core::Task<std::shared_ptr<const std::vector<ListingItem>>> shared_fetch(YtBackend::YoutubeConnectionPool& platform,
                                                                         std::string_view type, std::string region) {
  // What the platform is asked: the selection and the region in upper case.
  std::string key(is_gaming(type) ? "trending\ngaming:" : "trending\nlive:");
  // The key is finished before `read` can move `region` away. Upper case makes "us" and "US" share
  // one read, as `fetch` sends the same region for both.
  for (const char c : region) key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  auto read = [&] { return fetch(platform, type, std::move(region)); };
  Core::Task<std::shared_ptr<const std::vector<ListingItem>>> reading =
      Core::shared_read(platform.reads(), std::move(key), read);
  co_return co_await std::move(reading);
}

}  // namespace Pavona::Trending
