#pragma once
// The images of the native pages (avatars, banners, thumbnails): kept in memory (64 MiB) and
// on disk (300 MiB, in <user caches>/app.orvel.Nimbrel/ImageCache), each address downloaded
// once however many views ask for it meanwhile, and accepted only when it is an image of at
// most 25 MiB that the display's decoder reads. The disk and the decoding run off the main
// loop; the store itself belongs to the main loop.
//
//   std::string bytes = co_await ImageCacheStore::shared().data(url, allowsNetwork, cancellation);
#include "app/pages/image_file.hpp"
#include "app/platform/http_session.hpp"
#include "app/platform/main_loop_task.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Nimbrel::Pages {

class ImageCacheError : public std::runtime_error {
 public:
  enum class Kind {
    invalidResponse,   // not an image, a bad status, or bytes that do not decode
    responseTooLarge,  // more than the size limit, declared or read
    notCached,         // no valid copy and the network was not allowed
  };
  explicit ImageCacheError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// True when the bytes are a non-empty image within `maxBytes` whose media type begins with
// "image/" (any case) and which the display's decoder reads.
bool isValidImage(std::string_view bytes, std::string_view mimeType, std::size_t maxBytes);

// The disk tier: one file per address (named by the SHA-256 of the address, holding the
// address, the media type and the bytes), the least recently used removed beyond the capacity.
// Safe from any thread; blocking.
class ImageDiskCache {
 public:
  ImageDiskCache(std::filesystem::path directory, std::uint64_t capacity, std::size_t maxImageBytes);
  std::optional<CachedImage> read(const std::string& url);
  // Writes nothing when the cache was cleared since `generation` was read.
  void write(const std::string& url, const CachedImage& image, std::uint64_t generation);
  void write(const std::string& url, const CachedImage& image) { write(url, image, generation()); }
  void remove(const std::string& url);
  std::uint64_t usageBytes();
  // Raised by one at every clearing.
  std::uint64_t generation();
  // Raises the generation at once; the files go in removeAll().
  std::uint64_t beginClearing();
  // Removes every stored image of a generation before `generation` (every file whose write
  // began before the clearing); the usage afterwards.
  std::uint64_t removeAll(std::uint64_t generation);
  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path fileOf(const std::string& url) const;
  void scanIfNeeded();
  void evict();

  std::filesystem::path directory_;
  std::uint64_t capacity_;
  std::size_t maxImageBytes_;
  std::mutex mutex_;
  bool scanned_ = false;
  std::uint64_t usage_ = 0;
  std::uint64_t generation_ = 0;
};

class ImageCacheStore {
 public:
  static constexpr std::size_t kMaxImageBytes = 26'214'400;
  // Downloads under way at once. The session has room for twice as many connections to one
  // host, so a download the store starts is sent at once even while libsoup still holds the
  // connections of those that just timed out.
  static constexpr std::size_t kParallelDownloads = 4;
  struct Options {
    std::filesystem::path directory;
    std::size_t memoryCapacity = 67'108'864;
    std::uint64_t diskCapacity = 314'572'800;
    // Of each download, counted from when it starts: downloads beyond kParallelDownloads wait
    // for a free place first.
    std::chrono::milliseconds timeout{30000};
    // When null, a loopback session of the pictures' own (never the one the page data takes).
    // Another one needs room for 2 × kParallelDownloads connections per host.
    Platform::HttpSession* session = nullptr;
  };

  explicit ImageCacheStore(Options options);
  ~ImageCacheStore();
  ImageCacheStore(const ImageCacheStore&) = delete;
  ImageCacheStore& operator=(const ImageCacheStore&) = delete;

  // <user caches>/app.orvel.Nimbrel/ImageCache.
  static ImageCacheStore& shared();

  // The image bytes of `url`: from memory, else from disk, else (when `allowsNetwork`) from a
  // download that every caller asking meanwhile shares. Throws ImageCacheError, HttpError and
  // CancelledError. A cancelled caller leaves the shared download running: it is stored for
  // the next one.
  Platform::Task<std::string> data(std::string url, bool allowsNetwork, const Platform::Cancellation& cancellation);

  // The image in memory only, without waiting: what a view draws at once.
  std::optional<std::string> memoryHit(const std::string& url);
  std::uint64_t currentDiskUsageBytes() { return disk_->usageBytes(); }
  std::size_t memoryUsageBytes() const { return memoryBytes_; }
  // Forgets the memory tier (the disk stays): what a restart of the application does.
  void dropMemory();

  // Raised by one at every clearing; a download begun before it stores nothing.
  std::uint64_t generation() { return disk_->generation(); }
  // Empties the cache: raises the generation, forgets the downloads under way (their callers
  // still get their answers, which are not stored), drops the memory tier and removes every
  // file of the disk tier. Gives the disk usage read afterwards.
  Platform::Task<std::uint64_t> removeAll();
  // The disk usage, read off the main loop.
  Platform::Task<std::uint64_t> diskUsageBytes();

 private:
  struct Download;
  class DownloadAwaiter;
  class PlaceAwaiter;
  // Hands the place of a finished download to the next one waiting, else frees it.
  void leavePlace();

  Platform::Task<void> runDownload(std::string url, std::shared_ptr<Download> download,
                                   std::shared_ptr<Platform::Cancellation> cancellation);
  void remember(const std::string& url, std::string bytes);

  Options options_;
  Platform::HttpSession& session_;
  std::shared_ptr<ImageDiskCache> disk_;
  // Least recently used first.
  std::list<std::pair<std::string, std::string>> memory_;
  std::map<std::string, std::list<std::pair<std::string, std::string>>::iterator> memoryIndex_;
  std::size_t memoryBytes_ = 0;
  std::map<std::string, std::shared_ptr<Download>> inFlight_;
  std::size_t downloadsRunning_ = 0;
  std::deque<std::shared_ptr<Platform::Detail::Wakeup>> downloadsWaiting_;
  // Declared last: destroyed first, so no download outlives the fields it uses.
  Platform::TaskGroup downloads_;
};

}  // namespace Nimbrel::Pages
