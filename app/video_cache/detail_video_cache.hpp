#pragma once
// The offline cache as the video detail page reaches it: the store behind the detail page's
// interfaces, so that the page plays a cached copy from its folder and shows the copy's state.
#include "app/player/player_page.hpp"
#include "app/player/video_cache_status.hpp"
#include "app/video_cache/video_cache_store.hpp"

namespace Nimbrel {

class StoreDetailVideoCache final : public DetailVideoCache {
 public:
  explicit StoreDetailVideoCache(VideoCacheStore& store) : store_(store) {}

  std::optional<Entry> entry(std::string_view videoID) const override;
  bool isPlayerPage(std::string_view url, std::string_view videoID) const override;
  std::optional<CachedPage> playerPage(std::string_view videoID,
                                       const std::optional<std::string>& startValue) const override;
  Platform::Task<void> preparePlayback(std::string videoID,
                                       std::shared_ptr<Platform::Cancellation> cancellation) override;
  void cache(const VideoMetadata& metadata, const VideoCacheOption& option) override;
  // False when the folder could not be deleted.
  bool remove(std::string_view videoID) override;

 private:
  VideoCacheStore& store_;
};

// What the detail page shows of one video's copy, read from the store.
class StoreVideoCacheStatus final : public VideoCacheStatus {
 public:
  explicit StoreVideoCacheStatus(VideoCacheStore& store);
  ~StoreVideoCacheStatus() override;

  std::optional<Stored> stored(std::string_view videoID) const override;
  std::optional<std::filesystem::path> videoFile(std::string_view videoID) const override;
  bool isCaching(std::string_view videoID) const override;
  std::optional<double> progress(std::string_view videoID) const override;
  std::optional<std::string> error(std::string_view videoID) const override;
  void clearError(std::string_view videoID) override;

 private:
  VideoCacheStore& store_;
  sigc::connection storeChanged_;
};

}  // namespace Nimbrel
