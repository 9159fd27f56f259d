#pragma once
// One cached video as its folder's index "manifest.json" describes it, and the rules that make
// a folder of the cache an entry.
//
// A cache folder holds one folder per video, named by the video id, with "video.mp4",
// "player.html", the caption files "caption-<n>.vtt" and the index. Names beginning with a dot
// are working folders (".staging-<UUID>", ".backup-<UUID>") and never entries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel {

struct CachedVideoCaption {
  std::string label;
  std::string languageCode;
  // The caption file's name inside the entry folder.
  std::string fileName;

  bool operator==(const CachedVideoCaption&) const = default;
};

struct VideoCacheEntry {
  // The index layout written now; 1 and 2 are older entries whose media timing is repaired
  // before they are first played.
  static constexpr std::int64_t kCurrentSchema = 3;
  // An index larger than this is not read.
  static constexpr std::size_t kMaxIndexBytes = 4 << 20;

  std::int64_t schemaVersion = kCurrentSchema;
  std::string videoID;
  std::string title;
  std::string author;
  std::string authorID;
  std::int64_t qualityHeight = 0;
  // Seconds since 1970-01-01 00:00:00 UTC, whole seconds; written as ISO 8601 text in UTC.
  std::int64_t cachedAt = 0;
  // Bytes of video.mp4 and the listed caption files.
  std::int64_t byteCount = 0;
  std::vector<CachedVideoCaption> captions;

  bool isLegacy() const { return schemaVersion < kCurrentSchema; }

  bool operator==(const VideoCacheEntry&) const = default;
};

// An index that cannot be read as an entry.
class VideoCacheIndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace VideoCacheIndex {

inline constexpr std::string_view kIndexName = "manifest.json";
inline constexpr std::string_view kMediaName = "video.mp4";
inline constexpr std::string_view kPageName = "player.html";

// The index text: pretty-printed with sorted keys, the date as "2025-03-01T08:05:09Z".
std::string encode(const VideoCacheEntry& entry);

// The entry an index text holds. Every key is required (missing or null fails), unknown keys
// are ignored; the schema must be 1, 2 or 3, the height and the byte count at least 1, and the
// date ISO 8601 text. Throws VideoCacheIndexError.
VideoCacheEntry decode(std::string_view text);

// The entry of `folder`: its index decoded, and "video.mp4" and "player.html" present beside
// it. Caption files are not looked at. Throws VideoCacheIndexError, or the file system's error
// when the index cannot be read.
VideoCacheEntry readEntry(const std::filesystem::path& folder);

}  // namespace VideoCacheIndex

}  // namespace Nimbrel
