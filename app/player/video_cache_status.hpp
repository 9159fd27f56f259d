#pragma once
// What the detail page shows of the offline cache for one video: the stored copy (its
// quality and size, and its video file for picture in picture), whether a copy is being made
// and how far, and the error of the last attempt. The offline cache implements it; `none()`
// is a cache that holds nothing.
#include <sigc++/signal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

class VideoCacheStatus {
 public:
  struct Stored {
    std::int64_t qualityHeight = 0;
    std::int64_t byteCount = 0;
  };

  virtual ~VideoCacheStatus() = default;
  virtual std::optional<Stored> stored(std::string_view videoID) const = 0;
  virtual std::optional<std::filesystem::path> videoFile(std::string_view videoID) const = 0;
  virtual bool isCaching(std::string_view videoID) const = 0;
  // From 0 to 1; nothing while no fraction is known.
  virtual std::optional<double> progress(std::string_view videoID) const = 0;
  virtual std::optional<std::string> error(std::string_view videoID) const = 0;
  virtual void clearError(std::string_view videoID) = 0;

  // After any of the answers above changed.
  sigc::signal<void()> changed;

  static VideoCacheStatus& none();
};

}  // namespace Nimbrel
