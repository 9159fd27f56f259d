#pragma once
// The records of the saved-video library and the form of favorites.json: the document form
// {"folders": [...]}, and the older single-folder form, a bare array of videos, which is read
// once and migrated. Dates are seconds since 2001-01-01 UTC.
#include "app/library/library_files.hpp"

#include <boost/json/fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Library {

struct FavoriteVideo {
  std::string id;
  std::string title;
  std::string author;
  Date savedAt = 0;

  // The local watch page, when the id is a valid video id.
  std::optional<std::string> url() const { return watchURL(id); }
  bool operator==(const FavoriteVideo&) const = default;
};

struct BrowserPlaylistSyncState {
  std::vector<std::string> videoIDs;
  std::optional<std::vector<std::string>> localVideoIDs;
  std::string title;
  Date syncedAt = 0;
  std::optional<Date> capturedAt;

  bool operator==(const BrowserPlaylistSyncState&) const = default;
};

struct FavoriteFolder {
  // Upper-case canonical UUID text.
  std::string id;
  std::string name;
  std::vector<FavoriteVideo> videos;
  std::optional<std::string> sourcePlaylistID;
  std::optional<std::string> iconName;
  std::optional<std::string> colorHex;
  std::optional<BrowserPlaylistSyncState> browserSync;

  bool operator==(const FavoriteFolder&) const = default;
};

// How a date is written and read: the store files keep numbers, the backup archive text.
enum class DateForm { referenceSeconds, iso8601 };

namespace FavoritesJSON {
boost::json::value encode(const FavoriteFolder& folder, DateForm dates);
boost::json::value encode(const FavoriteVideo& video, DateForm dates);
// Throw DecodeError.
FavoriteFolder decodeFolder(const boost::json::value& json, DateForm dates);
FavoriteVideo decodeVideo(const boost::json::value& json, DateForm dates);
Date decodeDate(const boost::json::value& json, std::string_view key, DateForm dates);
}  // namespace FavoritesJSON

// The file's bytes for `folders`, pretty-printed with sorted keys.
std::string encodeFavoritesDocument(const std::vector<FavoriteFolder>& folders);

// Throws DecodeError at the first folder that breaks a rule: a repeated id, a name that is
// empty or repeated once trimmed (and lower-cased) or longer than 80 characters, an invalid
// style, an invalid or repeated video id within one folder.
void validateFolders(const std::vector<FavoriteFolder>& folders);

// "Watch Later", empty, and "Favorite" with `videos` newest first.
std::vector<FavoriteFolder> defaultFolders(std::vector<FavoriteVideo> videos);

using FavoritesReadResult = DocumentRead<std::vector<FavoriteFolder>>;

// The largest favourites file read.
inline constexpr std::size_t kFavoritesMaxBytes = 64u << 20;

// The folders of a file's bytes: loaded (a valid document), migrated (a valid single-folder
// file, as the default folders holding its videos) or unreadable.
FavoritesReadResult parseFavoritesDocument(std::string_view bytes);

// Reads `path`: loaded (a valid document), missing (no file: the default folders), migrated
// (a valid single-folder file, whose bytes are first copied once to
// "<path>.single-folder-backup"), or unreadable. Writes nothing but that copy.
FavoritesReadResult readFavoritesFile(const std::filesystem::path& path);

}  // namespace Nimbrel::Library
