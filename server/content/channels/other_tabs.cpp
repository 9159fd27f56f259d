/*
 * Reads one page of a channel tab that the platform picks by a params text, and returns the page's
 * listing items with the next page's token. Control runs from a public fetch function, by way of
 * fetch_tab or directly, to shared_tab, which builds a key and shares one read among its askers.
 * That read gets the answer through tab_answer and has it parsed away from the event loop. The
 * platform pool's running reads are the state the callers share, so whatever changes the resulting
 * items has to be part of the key.
 */
#include "server/content/channels/other_tabs.hpp"

#include "server/content/channels/shared_channels.hpp"
#include "server/platform/extractors/extract_off_loop.hpp"
#include "server/platform/yt_backend/endpoints.hpp"

#include <boost/json/object.hpp>

#include <memory>

namespace Pavona {

namespace {

// Sent as they stand beside the channel's id, and only for a first page. Being literals, they
// outlive the suspended coroutines that hold views of them.
constexpr std::string_view kPodcastsParams = "Eghwb2RjYXN0c_IGBQoDugEA";
constexpr std::string_view kReleasesParams = "EghyZWxlYXNlc_IGBQoDsgEA";
constexpr std::string_view kCoursesParams = "Egdjb3Vyc2Vz8gYFCgPCAQA%3D";
constexpr std::string_view kRelatedChannelsParams = "EghjaGFubmVscw%3D%3D";

// The continuation's page, or the tab's first page asked for by id and params.
Core::Task<boost::json::object> tab_answer(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                           std::string_view params, std::optional<std::string> continuation) {
  // A continuation token is sent alone: ucid and params then play no part in the request, though
  // shared_tab still puts them in the key.
  if (continuation) {
    boost::json::object answer = co_await YoutubeAPI::browse(platform, std::move(*continuation));
    co_return answer;
  }
  boost::json::object answer = co_await YoutubeAPI::browse(platform, std::move(ucid), std::string(params));
  co_return answer;
}

// The tab's page, its items that do not name their channel given `author` and `item_ucid`; one
// read shared by the askers of the same page while it runs.
Core::Task<std::shared_ptr<const ExtractedItems>> shared_tab(YtBackend::YoutubeConnectionPool& platform,
                                                             std::string ucid, std::string_view params,
                                                             std::optional<std::string> continuation,
                                                             std::string author, std::string item_ucid) {
  auto read = [&]() -> Core::Task<ExtractedItems> {
    boost::json::object answer = co_await tab_answer(platform, ucid, params, continuation);
    // Read on the blocking pool, as the video tabs are: the job owns the answer and the names.
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    Core::Task<ExtractedItems> reading = extract_items_off_loop(std::move(answer), author, item_ucid, Shelves::Opened);
    co_return co_await std::move(reading);
  };
  // What the items are given is part of what the page is.
  const std::string given = author + '\0' + item_ucid;
  // With author "Ann" and id "UC1", given is 7 characters long (3, the NUL, 3) and takes the key's
  // order part. Askers who differ only in the author get separate reads, so neither receives items
  // bearing the other's name.
  Core::Task<std::shared_ptr<const ExtractedItems>> reading =
      Core::shared_read(platform.reads(), Channel::tab_page_key(ucid, params, given, continuation), read);
  co_return co_await std::move(reading);
}

Core::Task<ExtractedItems> fetch_tab(YtBackend::YoutubeConnectionPool& platform, std::string ucid, std::string author,
                                     std::string_view params, std::optional<std::string> continuation) {
  // Copied before ucid is moved away, since the same id serves both the request and the items.
  std::string item_ucid = ucid;
  Core::Task<std::shared_ptr<const ExtractedItems>> reading =
      shared_tab(platform, std::move(ucid), params, std::move(continuation), std::move(author), std::move(item_ucid));
  const std::shared_ptr<const ExtractedItems> page = co_await std::move(reading);
  // A copy, because the page is const and other askers may hold the same object.
  co_return *page;
}

}  // namespace

// The comparison is exact, so "Newest" gives "" as well.
std::string_view channel_playlists_params(std::string_view sort) {
  if (sort == "last" || sort == "last_added") return "EglwbGF5bGlzdHMYBCABMAHyBgQKAkIA";
  if (sort == "oldest" || sort == "oldest_created") return "EglwbGF5bGlzdHMYAiABMAHyBgQKAkIA";
  if (sort == "newest" || sort == "newest_created") return "EglwbGF5bGlzdHMYAyABMAHyBgQKAkIA";
  return "";
}

// Not a coroutine: sort is read before the call returns, so the caller's string need not live as
// long as the task. With a continuation the order no longer shapes the request but still enters
// the key.
Core::Task<ExtractedItems> fetch_channel_playlists(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                   std::string author, std::optional<std::string> continuation,
                                                   const std::string& sort) {
  return fetch_tab(platform, std::move(ucid), std::move(author), channel_playlists_params(sort),
                   std::move(continuation));
}

// There is no order to choose here; the fixed params also keep this tab's key apart from those of
// releases and courses.
Core::Task<ExtractedItems> fetch_channel_podcasts(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                  std::string author, std::optional<std::string> continuation) {
  return fetch_tab(platform, std::move(ucid), std::move(author), kPodcastsParams, std::move(continuation));
}

Core::Task<ExtractedItems> fetch_channel_releases(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                  std::string author, std::optional<std::string> continuation) {
  return fetch_tab(platform, std::move(ucid), std::move(author), kReleasesParams, std::move(continuation));
}

Core::Task<ExtractedItems> fetch_channel_courses(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                 std::string author, std::optional<std::string> continuation) {
  return fetch_tab(platform, std::move(ucid), std::move(author), kCoursesParams, std::move(continuation));
}

Core::Task<std::pair<std::vector<SearchChannel>, std::optional<std::string>>> fetch_related_channels(
    YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel, std::optional<std::string> continuation) {
  // The empty author and id keep the viewed channel's name off the items, which stand for other
  // channels.
  Core::Task<std::shared_ptr<const ExtractedItems>> reading =
      shared_tab(platform, channel.ucid, kRelatedChannelsParams, std::move(continuation), "", "");
  const std::shared_ptr<const ExtractedItems> extracted = co_await std::move(reading);
  std::vector<SearchChannel> channels;
  // The shared page cannot be changed, so the matches are copied out. A page without channels
  // gives an empty list but still its token, and the caller can go on to the next page.
  for (const ListingItem& item : extracted->items) {
    if (const SearchChannel* found = std::get_if<SearchChannel>(&item)) channels.push_back(*found);
  }
  co_return std::make_pair(std::move(channels), extracted->continuation);
}

}  // namespace Pavona
