#include "server/content/channels/other_tabs.hpp"

#include "server/platform/extractors/extract_off_loop.hpp"
#include "server/platform/yt_backend/endpoints.hpp"

#include <boost/json/object.hpp>

namespace Pavona {

namespace {

constexpr std::string_view kPodcastsParams = "Eghwb2RjYXN0c_IGBQoDugEA";
constexpr std::string_view kReleasesParams = "EghyZWxlYXNlc_IGBQoDsgEA";
constexpr std::string_view kCoursesParams = "Egdjb3Vyc2Vz8gYFCgPCAQA%3D";
constexpr std::string_view kRelatedChannelsParams = "EghjaGFubmVscw%3D%3D";

// The continuation's page, or the tab's first page asked for by id and params.
Core::Task<boost::json::object> tab_answer(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                           std::string_view params, std::optional<std::string> continuation) {
  if (continuation) {
    boost::json::object answer = co_await YoutubeAPI::browse(platform, std::move(*continuation));
    co_return answer;
  }
  boost::json::object answer = co_await YoutubeAPI::browse(platform, std::move(ucid), std::string(params));
  co_return answer;
}

Core::Task<ExtractedItems> fetch_tab(YtBackend::YoutubeConnectionPool& platform, std::string ucid, std::string author,
                                     std::string_view params, std::optional<std::string> continuation) {
  boost::json::object answer = co_await tab_answer(platform, ucid, params, std::move(continuation));
  // Read on the blocking pool, as the video tabs are: the job owns the answer and the names.
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  Core::Task<ExtractedItems> reading =
      extract_items_off_loop(std::move(answer), std::move(author), std::move(ucid), Shelves::Opened);
  ExtractedItems extracted = co_await std::move(reading);
  co_return extracted;
}

}  // namespace

std::string_view channel_playlists_params(std::string_view sort) {
  if (sort == "last" || sort == "last_added") return "EglwbGF5bGlzdHMYBCABMAHyBgQKAkIA";
  if (sort == "oldest" || sort == "oldest_created") return "EglwbGF5bGlzdHMYAiABMAHyBgQKAkIA";
  if (sort == "newest" || sort == "newest_created") return "EglwbGF5bGlzdHMYAyABMAHyBgQKAkIA";
  return "";
}

Core::Task<ExtractedItems> fetch_channel_playlists(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                   std::string author, std::optional<std::string> continuation,
                                                   const std::string& sort) {
  return fetch_tab(platform, std::move(ucid), std::move(author), channel_playlists_params(sort),
                   std::move(continuation));
}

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
  boost::json::object answer =
      co_await tab_answer(platform, channel.ucid, kRelatedChannelsParams, std::move(continuation));
  Core::Task<ExtractedItems> reading = extract_items_off_loop(std::move(answer), "", "", Shelves::Opened);
  ExtractedItems extracted = co_await std::move(reading);
  std::vector<SearchChannel> channels;
  for (ListingItem& item : extracted.items) {
    if (SearchChannel* found = std::get_if<SearchChannel>(&item)) channels.push_back(std::move(*found));
  }
  co_return std::make_pair(std::move(channels), std::move(extracted.continuation));
}

}  // namespace Pavona
