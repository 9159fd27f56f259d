#pragma once
// Making and mending cache entries. create() turns one request for one quality of a video into
// a finished entry folder; repairTiming() rewrites an entry of an older index schema once,
// fixing its media file's declared length. Both build the new folder as a hidden working
// folder of the cache and swap it in at the very end (replaceDirectory), so that a video id
// never names a half-built folder and the previous entry survives every failure.
//
// Both block for the length of the work: the store runs them on threads of their own.
#include "app/platform/main_loop_task.hpp"
#include "app/video_cache/video_cache_downloader.hpp"
#include "app/video_cache/video_cache_entry.hpp"
#include "app/video_cache/video_cache_media.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel {

struct VideoCacheCaptionRequest {
  std::string label;
  std::string languageCode;
  std::string sourceURL;
  // The caption file's name in the entry folder, "caption-<n>.vtt".
  std::string fileName;

  bool operator==(const VideoCacheCaptionRequest&) const = default;
};

struct VideoCacheRequest {
  std::string videoID;
  std::string title;
  std::string author;
  std::string authorID;
  std::int64_t qualityHeight = 0;
  // The picture stream (the whole stream when audioSources is empty), in the order to try.
  std::vector<std::string> videoSources;
  std::optional<std::int64_t> videoByteCount;
  // A separate sound stream; empty when the picture stream carries the sound.
  std::vector<std::string> audioSources;
  std::optional<std::int64_t> audioByteCount;
  std::vector<VideoCacheCaptionRequest> captions;
};

namespace VideoCacheWorker {

inline constexpr std::int64_t kVideoSegmentBytes = 1 << 20;
inline constexpr std::int64_t kAudioSegmentBytes = 512 << 10;
inline constexpr std::int64_t kMaxCaptionBytes = 10 << 20;
inline constexpr std::size_t kMaxCaptions = 100;

// Knobs that tests turn; the defaults are the application's.
struct Settings {
  VideoCacheDownloader::RetryDelays retryDelays = VideoCacheDownloader::defaultRetryDelays();
  // The present time, seconds since 1970.
  std::function<std::int64_t()> now;
};

// Builds the entry of `request` under `rootDirectory` and gives it. Makes the cache folder
// (owner only), works in ".staging-<UUID>", downloads picture and sound side by side, muxes
// them or checks a single stream's timing, fetches the captions (a failed caption is left
// out), writes the player page and the index, and swaps the folder in. On failure nothing of
// the run is left and an earlier entry of the video is as it was. `onProgress` may be called
// from any thread.
VideoCacheEntry create(const VideoCacheRequest& request, const std::filesystem::path& rootDirectory,
                       const VideoCacheSession& session, const std::function<void(double)>& onProgress,
                       const Platform::Cancellation& cancellation, const Settings& settings = {});

// Puts `staging` in the place of `target`: an existing target is moved aside to
// ".backup-<UUID>" first and deleted after the move, or moved back when the move fails.
// `moveFolder` is the rename used (tests make it fail).
void replaceDirectory(
    const std::filesystem::path& target, const std::filesystem::path& staging,
    const std::function<void(const std::filesystem::path&, const std::filesystem::path&)>& moveFolder = {});

// The entry of `entry` (schema 1 or 2) with its media file's declared length set right and its
// index at schema 3; the folder is rebuilt beside the old one and swapped in.
VideoCacheEntry repairTiming(const VideoCacheEntry& entry, const std::filesystem::path& rootDirectory,
                             const Platform::Cancellation& cancellation);

// The user's text for a failure, translated: a full disk, an expired link, a timeout or broken
// connection, another download failure, or any other failure.
std::string userMessage(const std::exception_ptr& error);

// The index text written to disk for `entry` (the encoding both writers use).
void writeIndex(const std::filesystem::path& folder, const VideoCacheEntry& entry);

}  // namespace VideoCacheWorker

}  // namespace Nimbrel
