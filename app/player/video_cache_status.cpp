/*
 * Provides a cache status for which no video is stored, in progress or failed, and clearing an
 * error has no effect.
 */
#include "app/player/video_cache_status.hpp"

namespace Nimbrel {

namespace {

class NoCacheStatus final : public VideoCacheStatus {
 public:
  std::optional<Stored> stored(std::string_view) const override { return std::nullopt; }
  std::optional<std::filesystem::path> videoFile(std::string_view) const override { return std::nullopt; }
  bool isCaching(std::string_view) const override { return false; }
  std::optional<double> progress(std::string_view) const override { return std::nullopt; }
  std::optional<std::string> error(std::string_view) const override { return std::nullopt; }
  void clearError(std::string_view) override {}
};

}  // namespace

VideoCacheStatus& VideoCacheStatus::none() {
  // Made on first use and shared by all callers; it has no fields, so none can affect another.
  static NoCacheStatus status;
  return status;
}

}  // namespace Nimbrel
