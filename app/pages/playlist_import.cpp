/*
 * Loads a playlist or mix and turns it into rows to show and a list of videos to save. A mix takes
 * one request, while a playlist is followed from index to index until an answer brings nothing
 * further. Both end in makeImport, which gets its rows from displayItems. The fetch taking a
 * cancellation only supplies the real request function to the other one.
 */
#include "app/pages/playlist_import.hpp"

#include "app/api/video_api.hpp"
#include "app/supervisor/local_service_manager.hpp"

#include <limits>
#include <set>

namespace Nimbrel::Pages {

using Platform::QueryItem;
using Platform::Task;
using VideoAPI::RecordReader;

PlaylistImportVideo PlaylistImportVideo::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  // The values are matched to the members by position, so title and author, having the same type,
  // would swap unnoticed if the order changed.
  return {read.optionalText("videoId"), read.optionalText("title"), read.optionalText("author"),
          read.optionalInteger("index"), read.optionalInteger("lengthSeconds")};
}

PlaylistImportResponse PlaylistImportResponse::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  return {read.text("title"),
          read.optionalText("author"),
          read.optionalText("description"),
          read.optionalInteger("videoCount"),
          read.optionalInteger("viewCount"),
          read.list<PlaylistImportVideo>(
              "videos", [](const auto& v, const auto& at) { return PlaylistImportVideo::fromJson(v, at); })};
}

namespace PlaylistImportAPI {

std::vector<PlaylistVideoItem> displayItems(const std::vector<PlaylistImportVideo>& from,
                                            const std::optional<std::string>& fallbackAuthor) {
  std::vector<PlaylistVideoItem> items;
  for (std::size_t place = 0; place < from.size(); ++place) {
    const PlaylistImportVideo& entry = from[place];
    if (!entry.videoId || !entry.title || !Library::validVideoID(*entry.videoId)) continue;
    std::string author = entry.author ? Library::trimmed(*entry.author) : std::string();
    if (author.empty()) author = fallbackAuthor.value_or("");
    // Skipped entries still use up a place: if the second of three entries without an index is
    // invalid, the other two get positions 0 and 2.
    items.push_back({*entry.videoId, *entry.title, std::move(author), entry.index, entry.lengthSeconds,
                     entry.index.value_or(static_cast<std::int64_t>(place))});
  }
  return items;
}

PlaylistImport makeImport(const PlaylistImportResponse& response, const std::vector<PlaylistImportVideo>& videos) {
  PlaylistImport import{response.title,
                        response.author,
                        response.description,
                        response.videoCount,
                        response.viewCount,
                        {},
                        displayItems(videos, response.author)};
  const Library::Date now = Library::now();
  // The first row of a video decides its saved title and author; later duplicates stay in the rows
  // only. All saved videos share one time.
  std::set<std::string> seen;
  for (const PlaylistVideoItem& item : import.items)
    if (seen.insert(item.videoID).second) import.videos.push_back({item.videoID, item.title, item.author, now});
  return import;
}

// Route and function are taken by value so that the coroutine owns them while it is suspended.
Task<PlaylistImport> fetch(PlaylistImportRoute route, FetchPage fetchPage) {
  if (route.kind == PlaylistKind::mix) {
    std::vector<QueryItem> query;
    if (route.continuation) query.push_back({"continuation", *route.continuation});
    const PlaylistImportResponse mix = co_await fetchPage("api/v1/mixes/" + route.id, std::move(query));
    co_return makeImport(mix, mix.videos);
  }
  const std::string path = "api/v1/playlists/" + route.id;
  std::vector<PlaylistImportVideo> collected;
  std::set<std::int64_t> seen;
  std::optional<PlaylistImportResponse> first;
  PlaylistImportResponse answer = co_await fetchPage(path, std::vector<QueryItem>{});
  std::int64_t lastRequested = 0;
  for (int followUps = 0;; ++followUps) {
    if (!first) first = answer;
    std::size_t added = 0;
    std::optional<std::int64_t> largest;
    for (const PlaylistImportVideo& entry : answer.videos) {
      if (entry.index) largest = std::max(largest.value_or(*entry.index), *entry.index);
      // Answers may overlap, so an index already seen is not collected again. An entry without an
      // index cannot be recognised and is kept each time.
      if (!entry.index || seen.insert(*entry.index).second) {
        collected.push_back(entry);
        ++added;
      }
    }
    if (answer.videoCount && static_cast<std::int64_t>(collected.size()) >= *answer.videoCount) break;
    // Without any index there is nowhere to continue from, and the largest possible one would
    // overflow when 1 is added.
    if (!largest || *largest == std::numeric_limits<std::int64_t>::max()) break;
    const std::int64_t next = *largest + 1;
    // Each request must start beyond the previous one and the last answer must have added
    // something, or the loop could circle. The first request precedes the loop, so stopping at
    // followUps 49 makes 50 in all.
    if (next <= lastRequested || followUps >= kMaxRequests - 1 || added == 0) break;
    lastRequested = next;
    std::vector<QueryItem> query{{"index", std::to_string(next)}};
    answer = co_await fetchPage(path, std::move(query));
  }
  // Author, description and view count come from the first answer, title and video count from the
  // last.
  PlaylistImportResponse combined = *first;
  combined.title = answer.title;
  combined.videoCount = answer.videoCount;
  combined.videos = collected;
  co_return makeImport(combined, collected);
}

Task<PlaylistImport> fetch(PlaylistImportRoute route, const Platform::Cancellation& cancellation) {
  // The function holds a reference to the cancellation, which must therefore outlive the task. The
  // language is read again for each request.
  return fetch(std::move(route), [&cancellation](std::string path, std::vector<QueryItem> query) {
    return VideoAPI::fetch<PlaylistImportResponse>(std::move(path), std::move(query), currentAppLanguage(),
                                                   cancellation);
  });
}

}  // namespace PlaylistImportAPI

std::optional<std::string> playlistVideoAddress(const PlaylistVideoItem& item, const PlaylistImportRoute& route) {
  const std::optional<Platform::Url> base = Platform::Url::parse(LocalServiceManager::pavonaURL());
  if (!base) return std::nullopt;
  std::vector<QueryItem> query{{"v", item.videoID}, {"list", route.id}};
  // Only an index the server gave is passed on; position may be a mere place in the list.
  if (item.index) query.push_back({"index", std::to_string(*item.index)});
  return base->appendingPathComponent("watch").withQueryItems(query).string();
}

}  // namespace Nimbrel::Pages
