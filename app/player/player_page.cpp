/*
 * Provides one shared cache object that finds no video, ignores requests to store one and fails
 * when asked to ready a copy.
 */
#include "app/player/player_page.hpp"

namespace Nimbrel {
namespace {

class NoVideoCache final : public DetailVideoCache {
 public:
  std::optional<Entry> entry(std::string_view) const override { return std::nullopt; }
  bool isPlayerPage(std::string_view, std::string_view) const override { return false; }
  std::optional<CachedPage> playerPage(std::string_view, const std::optional<std::string>&) const override {
    return std::nullopt;
  }
  Platform::Task<void> preparePlayback(std::string, std::shared_ptr<Platform::Cancellation>) override {
    throw std::runtime_error("The video is not cached.");
    // Never reached, but without a co_return this would be no coroutine and would throw straight
    // out of the call.
    co_return;
  }
  void cache(const VideoMetadata&, const VideoCacheOption&) override {}
  bool remove(std::string_view) override { return true; }
};

}  // namespace

DetailVideoCache& DetailVideoCache::none() {
  static NoVideoCache cache;
  return cache;
}

}  // namespace Nimbrel
