#pragma once
// A playlist or mix of the local server (api/v1/playlists/<id>, api/v1/mixes/<id>) reduced to
// what its page shows: the header facts, the rows (duplicates kept) and the videos that saving
// the page stores as a folder (each once).
#include "app/library/favorites_document.hpp"
#include "app/pages/native_page_route.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/translations/app_language.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Pages {

struct PlaylistImportVideo {
  std::optional<std::string> videoId;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::int64_t> index;
  std::optional<std::int64_t> lengthSeconds;

  static PlaylistImportVideo fromJson(const boost::json::value& value, const std::string& path = {});
};

struct PlaylistImportResponse {
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::int64_t> videoCount;
  std::optional<std::int64_t> viewCount;
  std::vector<PlaylistImportVideo> videos;

  static PlaylistImportResponse fromJson(const boost::json::value& value, const std::string& path = {});
};

struct PlaylistVideoItem {
  std::string videoID;
  std::string title;
  // Trimmed, else the playlist's author, else empty.
  std::string author;
  std::optional<std::int64_t> index;
  std::optional<std::int64_t> lengthSeconds;
  // The index when there is one, else the place in the list it came from.
  std::int64_t position = 0;

  // "<position>:<video id>": one video may be listed twice.
  std::string id() const { return std::to_string(position) + ":" + videoID; }
  bool operator==(const PlaylistVideoItem&) const = default;
};

struct PlaylistImport {
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::int64_t> videoCount;
  std::optional<std::int64_t> viewCount;
  std::vector<Library::FavoriteVideo> videos;
  std::vector<PlaylistVideoItem> items;
  bool operator==(const PlaylistImport&) const = default;
};

namespace PlaylistImportAPI {

// A playlist costs at most this many requests.
inline constexpr int kMaxRequests = 50;

// Requests one after another through `fetchPage(path, query)`; the first error ends the fetch.
using FetchPage =
    std::function<Platform::Task<PlaylistImportResponse>(std::string path, std::vector<Platform::QueryItem> query)>;
Platform::Task<PlaylistImport> fetch(PlaylistImportRoute route, FetchPage fetchPage);
// Through the local server in the current interface language.
Platform::Task<PlaylistImport> fetch(PlaylistImportRoute route, const Platform::Cancellation& cancellation);

std::vector<PlaylistVideoItem> displayItems(const std::vector<PlaylistImportVideo>& from,
                                            const std::optional<std::string>& fallbackAuthor);
PlaylistImport makeImport(const PlaylistImportResponse& response, const std::vector<PlaylistImportVideo>& videos);

}  // namespace PlaylistImportAPI

// The page of a playlist's video: "/watch?v=<id>&list=<list id>[&index=<n>]" on the local server.
std::optional<std::string> playlistVideoAddress(const PlaylistVideoItem& item, const PlaylistImportRoute& route);

}  // namespace Nimbrel::Pages
