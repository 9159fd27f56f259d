/*
 * Adapts the video cache store to the two interfaces the detail page uses. Both classes hold a
 * reference to the store and no copy of its data, so the store must outlive them and each question
 * is answered from its present state. One forwards actions and finds the page to play, while the
 * other reports state and passes the store's change signal on.
 */
#include "app/video_cache/detail_video_cache.hpp"

namespace Nimbrel {

std::optional<DetailVideoCache::Entry> StoreDetailVideoCache::entry(std::string_view videoID) const {
  const auto found = store_.entries().find(std::string(videoID));
  if (found == store_.entries().end()) return std::nullopt;
  return Entry{found->second.videoID, found->second.title, found->second.author, found->second.authorID};
}

bool StoreDetailVideoCache::isPlayerPage(std::string_view url, std::string_view videoID) const {
  return store_.isPlayerPage(url, videoID);
}

std::optional<DetailVideoCache::CachedPage> StoreDetailVideoCache::playerPage(
    std::string_view videoID, const std::optional<std::string>& startValue) const {
  // The page address and the folder are looked up separately, and a result needs both: the page
  // alone would come without the folder it is read from.
  const std::optional<std::string> page = store_.playerPageURL(videoID, startValue);
  const std::optional<std::filesystem::path> folder = store_.readAccessURL(videoID);
  if (!page || !folder) return std::nullopt;
  return CachedPage{*page, *folder};
}

Platform::Task<void> StoreDetailVideoCache::preparePlayback(std::string videoID,
                                                            std::shared_ptr<Platform::Cancellation> cancellation) {
  // The store is not given the cancellation, so its work runs to the end first. A cancelled caller
  // then learns of it through the check below; a null cancellation skips that check.
  co_await store_.preparePlayback(std::move(videoID));
  if (cancellation) cancellation->check();
}

void StoreDetailVideoCache::cache(const VideoMetadata& metadata, const VideoCacheOption& option) {
  store_.cache(metadata, option);
}

bool StoreDetailVideoCache::remove(std::string_view videoID) {
  // Only file system errors become false; any other exception reaches the caller.
  try {
    store_.remove(videoID);
    return true;
  } catch (const std::filesystem::filesystem_error&) {
    return false;
  }
}

// The slot captures this, and sigc++ does not track objects captured by a lambda. The connection
// is therefore kept and cut in the destructor; otherwise a later store change would call into a
// destroyed object.
StoreVideoCacheStatus::StoreVideoCacheStatus(VideoCacheStore& store)
    : store_(store), storeChanged_(store.changed.connect([this] { changed.emit(); })) {}

StoreVideoCacheStatus::~StoreVideoCacheStatus() { storeChanged_.disconnect(); }

std::optional<VideoCacheStatus::Stored> StoreVideoCacheStatus::stored(std::string_view videoID) const {
  const auto found = store_.entries().find(std::string(videoID));
  if (found == store_.entries().end()) return std::nullopt;
  return Stored{found->second.qualityHeight, found->second.byteCount};
}

std::optional<std::filesystem::path> StoreVideoCacheStatus::videoFile(std::string_view videoID) const {
  return store_.videoFileURL(videoID);
}

bool StoreVideoCacheStatus::isCaching(std::string_view videoID) const { return store_.isCaching(videoID); }

// Nothing means that the store has no progress entry for the video, which differs from a progress
// of 0.
std::optional<double> StoreVideoCacheStatus::progress(std::string_view videoID) const {
  const auto found = store_.cachingProgress().find(std::string(videoID));
  if (found == store_.cachingProgress().end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> StoreVideoCacheStatus::error(std::string_view videoID) const {
  const auto found = store_.errors().find(std::string(videoID));
  if (found == store_.errors().end()) return std::nullopt;
  return found->second;
}

void StoreVideoCacheStatus::clearError(std::string_view videoID) { store_.clearError(videoID); }

}  // namespace Nimbrel
