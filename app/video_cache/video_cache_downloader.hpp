#pragma once
// Fetching one file of a cached video (the picture stream, the sound stream or a caption file)
// from a list of alternative sources, on the calling thread, through libsoup's blocking calls:
// callers run it off the main loop.
//
// With a known size the file is fetched in ranges of a fixed size and written as each arrives;
// every answer is checked against the range asked for and the expected total before its body
// is kept. Each request is retried with growing waits (fewer on a source that has a fallback
// behind it, none after 403, 404 or 410), and a source given up is not asked again for the
// rest of the download. Requests to the platform's media hosts follow a redirect only to
// another media host. Free disk space is checked before every range and before every write of
// the bytes as they arrive.
#include "app/platform/main_loop_task.hpp"
#include "app/video_cache/content_range.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel {

namespace VideoCacheDownloader {

// An answer that does not fit the request, or a file that came out wrong.
class Failure : public std::runtime_error {
 public:
  enum class Kind {
    httpStatus,       // a status that does not fit the request: status()
    invalidResponse,  // no source; a range, total or length that does not match; too large
    emptyFile,        // a downloaded file of no bytes, or one whose size cannot be read
    networkTimeout,   // no data within the session's time limits
  };
  Failure(Kind kind, const std::string& message, int status = 0)
      : std::runtime_error(message), kind_(kind), status_(status) {}
  Kind kind() const { return kind_; }
  int status() const { return status_; }

 private:
  Kind kind_;
  int status_;
};

// A transfer that broke below HTTP: what the network said.
class TransferError : public std::runtime_error {
 public:
  enum class Kind {
    cannotFindHost,
    cannotConnectToHost,
    connectionLost,
    secureConnectionFailed,
    other,
  };
  TransferError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

using RetryDelays = std::vector<std::chrono::milliseconds>;
// 1 s, 2 s, 4 s, 8 s, 12 s.
const RetryDelays& defaultRetryDelays();

// The sizes of a file the cache accepts at most; larger expected sizes are refused unasked.
inline constexpr std::int64_t kMaxMediaBytes = std::int64_t{64} << 30;

}  // namespace VideoCacheDownloader

// The HTTP session of the cache's downloads: no cookies, no cache, at most four connections per
// host, 30 s without data, fewer than 16 KiB of a body within 30 s, and 600 s per request.
// Shared by the threads that download.
class VideoCacheSession {
 public:
  struct Options {
    std::chrono::seconds idleTimeout{30};
    std::chrono::seconds requestTimeout{600};
    // A body that brings fewer bytes than this within an idleTimeout ends the request as a
    // time-out: a host that trickles a byte now and then never trips the idle timeout alone.
    std::int64_t minimumIdleProgressBytes = 16 * 1024;
    // Room a download leaves free on the disk besides the bytes it writes.
    std::int64_t reserveBytes = std::int64_t{16} << 20;
    // Where a request is really sent; the address itself by default. Tests point it at a
    // loopback server. It is asked again for each redirect target.
    std::function<std::string(const std::string& url)> connectTo;
  };

  VideoCacheSession();
  explicit VideoCacheSession(Options options);
  ~VideoCacheSession();
  VideoCacheSession(const VideoCacheSession&) = delete;
  VideoCacheSession& operator=(const VideoCacheSession&) = delete;

  const Options& options() const { return options_; }
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  Options options_;
  std::unique_ptr<Impl> impl_;
};

namespace VideoCacheDownloader {

struct DownloadJob {
  std::vector<std::string> sources;
  std::filesystem::path destination;
  std::optional<std::int64_t> expectedByteCount;
  std::int64_t segmentByteCount = 1 << 20;
  std::optional<std::int64_t> maximumBytes;
  RetryDelays retryDelays = defaultRetryDelays();
  // The bytes written so far, after each range; called on the downloading thread.
  std::function<void(std::int64_t)> onBytesWritten;
};

// Fetches the job's file into its destination. With an expected size of at least 1 the file
// is fetched in ranges; otherwise in one answer (as downloadSingleResponse). On failure the
// destination is gone (ranged) and the error is thrown: Failure, TransferError, a
// std::system_error of the file system (ENOSPC when the disk is full) or
// Platform::CancelledError.
void download(const DownloadJob& job, const VideoCacheSession& session, const Platform::Cancellation& cancellation);

// The whole resource in one answer per attempt, of at most maximumBytes, placed at the
// destination only when it was received whole.
void downloadSingleResponse(const DownloadJob& job, const VideoCacheSession& session,
                            const Platform::Cancellation& cancellation);

// The size of a local file; Failure::emptyFile when there is no regular file to measure.
std::int64_t fileSize(const std::filesystem::path& path);

}  // namespace VideoCacheDownloader

}  // namespace Nimbrel
