/*
 * Finds image bytes by address in three tiers tried in order: memory, disk files, then a download.
 * The coroutines run on the main loop and hand most file access and the decoding to workers, which
 * share the disk tier under its mutex. Callers that want the same address sleep on one download
 * record until it is marked done, while a second queue limits how many requests run at once. A
 * generation number read before slow work is compared again before storing, so that results begun
 * before a clearing are not kept.
 */
#include "app/pages/image_cache_store.hpp"

#include "app/platform/ascii.hpp"
#include "app/platform/glib_owners.hpp"
#include "app/platform/off_main_loop.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace Nimbrel::Pages {

using Platform::Cancellation;
using Platform::Task;

namespace {

// The address and the media type that precede the bytes in a disk file.
constexpr std::size_t kMaxHeaderBytes = 16384;

const char* describe(ImageCacheError::Kind kind) {
  switch (kind) {
    case ImageCacheError::Kind::invalidResponse: return "The answer is not an image.";
    case ImageCacheError::Kind::responseTooLarge: return "The image is too large.";
    case ImageCacheError::Kind::notCached: return "The image is not cached.";
  }
  return "";
}

bool isImageType(std::string_view mimeType) { return Platform::asciiLowercased(mimeType).starts_with("image/"); }

std::string sha256(std::string_view text) {
  gchar* digest =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
  // Copied before the release, because GLib hands over the digest and g_free ends its life.
  std::string hex(digest);
  g_free(digest);
  return hex;
}

// The pictures' own session to the local server. Pictures on the session of the page data
// would hold a page's next request back until the pictures before it are in (and a picture the
// server cannot get holds it for the whole download time-out).
Platform::HttpSession& pictureSession() {
  // Built at the first call, so a store given its own session never creates this one. Four
  // parallel downloads give eight connections.
  static Platform::HttpSession session(Platform::HttpSession::Proxy::none,
                                       static_cast<unsigned>(2 * ImageCacheStore::kParallelDownloads));
  return session;
}

}  // namespace

ImageCacheError::ImageCacheError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

bool isValidImage(std::string_view bytes, std::string_view mimeType, std::size_t maxBytes) {
  // The cheap checks come first and spare the decoder an empty, oversized or wrongly typed input.
  if (bytes.empty() || bytes.size() > maxBytes || !isImageType(mimeType)) return false;
  const Platform::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  bool decoded =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closing parses what is left and reports truncated data, so its result counts too. The call
  // stands left of && so that it runs even after a failed write.
  decoded = gdk_pixbuf_loader_close(loader.get(), nullptr) && decoded;
  decoded = decoded && gdk_pixbuf_loader_get_pixbuf(loader.get()) != nullptr;
  return decoded;
}

ImageDiskCache::ImageDiskCache(std::filesystem::path directory, std::uint64_t capacity, std::size_t maxImageBytes)
    : directory_(std::move(directory)), capacity_(capacity), maxImageBytes_(maxImageBytes) {}

std::filesystem::path ImageDiskCache::fileOf(const std::string& url) const {
  // The hash gives a name of fixed length without the address's slashes, which could not stand in
  // a file name.
  return directory_ / (sha256(url) + ".image");
}

// Counts the folder once, on first need; later changes adjust the total. Callers hold mutex_,
// which is not recursive, so this must not lock it. A missing folder gives an empty walk and a
// usage of 0.
void ImageDiskCache::scanIfNeeded() {
  if (scanned_) return;
  scanned_ = true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error))
    if (entry.is_regular_file(error)) usage_ += entry.file_size(error);
}

std::optional<CachedImage> ImageDiskCache::read(const std::string& url) {
  const std::lock_guard lock(mutex_);
  const std::filesystem::path path = fileOf(url);
  std::error_code error;
  // symlink_status does not follow links, so a link in place of the file counts as missing.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // Checked before the buffer is allocated. With the store's limit, a file may have up to
  // 26,214,400 + 16,384 = 26,230,784 bytes.
  if (error || size > maxImageBytes_ + kMaxHeaderBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string text(size, '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  std::optional<CachedImage> image = decodeImageFile(text, url);
  if (!image) return std::nullopt;
  // The modification time is the last use: eviction removes the oldest first.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), error);
  return image;
}

void ImageDiskCache::write(const std::string& url, const CachedImage& image, std::uint64_t generation) {
  // The file format ends the address and the media type with a line break, so one inside either
  // would shift the parts on reading.
  if (url.find('\n') != std::string::npos || image.mimeType.find('\n') != std::string::npos) return;
  const std::lock_guard lock(mutex_);
  // Compared under the lock that beginClearing() also takes, so no clearing can slip in before the
  // rename. An image begun at generation 3 is dropped once the number is 4.
  if (generation != generation_) return;
  // Must come before the new file exists: a first scan after the rename would count it, and the
  // sum below would add it again.
  scanIfNeeded();
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  const std::filesystem::path path = fileOf(url);
  // Written beside the target and renamed over it, so an interrupted write leaves the previous
  // copy whole.
  const std::filesystem::path temporary = path.string() + ".partial";
  std::uintmax_t old = std::filesystem::file_size(path, error);
  if (error) old = 0;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << encodeImageFile(url, image);
    // Flushing brings out a failure such as a full disk while the old copy is still in place.
    if (!out.flush()) {
      std::filesystem::remove(temporary, error);
      return;
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return;
  }
  // Replaces the old size by the new one: a usage of 1000 with an old copy of 300 and a new one of
  // 500 gives 1200. The minimum keeps the unsigned total from wrapping below zero.
  usage_ = usage_ - std::min<std::uint64_t>(usage_, old) + std::filesystem::file_size(path, error);
  evict();
}

void ImageDiskCache::remove(const std::string& url) {
  const std::lock_guard lock(mutex_);
  // Counted before the removal, so that the size subtracted below is already part of the total.
  scanIfNeeded();
  std::error_code error;
  const std::filesystem::path path = fileOf(url);
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && std::filesystem::remove(path, error)) usage_ -= std::min<std::uint64_t>(usage_, size);
}

std::uint64_t ImageDiskCache::usageBytes() {
  const std::lock_guard lock(mutex_);
  scanIfNeeded();
  return usage_;
}

std::uint64_t ImageDiskCache::generation() {
  const std::lock_guard lock(mutex_);
  return generation_;
}

// Touches no files, so the main loop can call it. Writes that carry an older number are refused
// from here on.
std::uint64_t ImageDiskCache::beginClearing() {
  const std::lock_guard lock(mutex_);
  return ++generation_;
}

std::uint64_t ImageDiskCache::removeAll(std::uint64_t generation) {
  const std::lock_guard lock(mutex_);
  // A later clearing removes everything itself.
  if (generation != generation_) return usage_;
  std::error_code error;
  // The paths are collected first, since deleting during the walk leaves it unspecified what the
  // iterator still reports.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error))
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  for (const auto& file : files) std::filesystem::remove(file, error);
  // Forces a fresh count, so that files that could not be deleted stay in the reported usage.
  scanned_ = false;
  usage_ = 0;
  scanIfNeeded();
  return usage_;
}

// Runs under the caller's lock. It recounts the folder, then deletes from the oldest use on until
// the total fits: with a capacity of 300 and files of 100, 150 and 120, removing the first leaves
// 270 and ends the loop.
void ImageDiskCache::evict() {
  if (usage_ <= capacity_) return;
  struct File {
    std::filesystem::path path;
    std::filesystem::file_time_type used;
    std::uintmax_t size;
  };
  std::vector<File> files;
  std::error_code error;
  usage_ = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
    if (!entry.is_regular_file(error)) continue;
    files.push_back({entry.path(), entry.last_write_time(error), entry.file_size(error)});
    usage_ += files.back().size;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.used < b.used; });
  for (const File& file : files) {
    if (usage_ <= capacity_) break;
    if (std::filesystem::remove(file.path, error)) usage_ -= file.size;
  }
}

// One download that every caller asking for its address meanwhile waits on.
struct ImageCacheStore::Download {
  // Set after a failure as well; error tells the two outcomes apart.
  bool done = false;
  std::string bytes;
  std::exception_ptr error;
  std::vector<std::shared_ptr<Platform::Detail::Wakeup>> waiters;
};

class ImageCacheStore::DownloadAwaiter {
 public:
  explicit DownloadAwaiter(std::shared_ptr<Download> download) : download_(std::move(download)) {}
  DownloadAwaiter(const DownloadAwaiter&) = delete;
  DownloadAwaiter& operator=(const DownloadAwaiter&) = delete;
  ~DownloadAwaiter() {
    // The download still holds the wakeup, so the handle is cleared before it can point to a
    // destroyed coroutine.
    if (wakeup_) wakeup_->handle = nullptr;
  }
  bool await_ready() const noexcept { return download_->done; }
  void await_suspend(std::coroutine_handle<> handle) {
    wakeup_ = std::make_shared<Platform::Detail::Wakeup>();
    wakeup_->handle = handle;
    download_->waiters.push_back(wakeup_);
  }
  std::string await_resume() const {
    if (download_->error) std::rethrow_exception(download_->error);
    // Copied, not moved, because other callers may still read the same record.
    return download_->bytes;
  }

 private:
  std::shared_ptr<Download> download_;
  std::shared_ptr<Platform::Detail::Wakeup> wakeup_;
};

// Waits for one of the places of the downloads under way; its place is taken on resumption.
class ImageCacheStore::PlaceAwaiter {
 public:
  explicit PlaceAwaiter(ImageCacheStore& store) : store_(store) {}
  PlaceAwaiter(const PlaceAwaiter&) = delete;
  PlaceAwaiter& operator=(const PlaceAwaiter&) = delete;
  ~PlaceAwaiter() {
    if (wakeup_) wakeup_->handle = nullptr;
  }
  bool await_ready() {
    // Taking a free place and counting it happen in one step on the main loop, so no lock is
    // needed.
    if (store_.downloadsRunning_ >= kParallelDownloads) return false;
    ++store_.downloadsRunning_;
    return true;
  }
  void await_suspend(std::coroutine_handle<> handle) {
    wakeup_ = std::make_shared<Platform::Detail::Wakeup>();
    wakeup_->handle = handle;
    store_.downloadsWaiting_.push_back(wakeup_);
  }
  // Counts nothing: leavePlace() hands the place over with the number unchanged.
  void await_resume() const noexcept {}

 private:
  ImageCacheStore& store_;
  std::shared_ptr<Platform::Detail::Wakeup> wakeup_;
};

// With four running and two waiting, one finishing resumes the first waiter and the count stays at
// four. It falls to three when nobody waits.
void ImageCacheStore::leavePlace() {
  while (!downloadsWaiting_.empty()) {
    const std::shared_ptr<Platform::Detail::Wakeup> next = downloadsWaiting_.front();
    downloadsWaiting_.pop_front();
    // This waiter was destroyed; giving it the place would lose the place for good.
    if (!next->handle) continue;
    Platform::Detail::resumeSoon(next);
    return;
  }
  --downloadsRunning_;
}

// The later fields read options_, not the moved-from parameter, so options_ must stay declared
// before them.
ImageCacheStore::ImageCacheStore(Options options)
    : options_(std::move(options)),
      session_(options_.session ? *options_.session : pictureSession()),
      disk_(std::make_shared<ImageDiskCache>(options_.directory, options_.diskCapacity, kMaxImageBytes)) {}

ImageCacheStore::~ImageCacheStore() = default;

ImageCacheStore& ImageCacheStore::shared() {
  static ImageCacheStore store(
      Options{std::filesystem::path(g_get_user_cache_dir()) / "app.orvel.Nimbrel" / "ImageCache"});
  return store;
}

std::optional<std::string> ImageCacheStore::memoryHit(const std::string& url) {
  const auto found = memoryIndex_.find(url);
  if (found == memoryIndex_.end()) return std::nullopt;
  // Moves the entry to the most recently used end. Splicing keeps list iterators valid, so the
  // index needs no update.
  memory_.splice(memory_.end(), memory_, found->second);
  return found->second->second;
}

void ImageCacheStore::remember(const std::string& url, std::string bytes) {
  // An earlier copy goes first, or its size would be counted twice.
  if (const auto found = memoryIndex_.find(url); found != memoryIndex_.end()) {
    memoryBytes_ -= found->second->second.size();
    memory_.erase(found->second);
    memoryIndex_.erase(found);
  }
  // An image larger than the whole tier would push out the others and then itself.
  if (bytes.size() > options_.memoryCapacity) return;
  memoryBytes_ += bytes.size();
  memory_.emplace_back(url, std::move(bytes));
  memoryIndex_[url] = std::prev(memory_.end());
  // Drops from the least recently used end. The new entry is last and fits alone, so the loop
  // stops before reaching it.
  while (memoryBytes_ > options_.memoryCapacity) {
    memoryBytes_ -= memory_.front().second.size();
    memoryIndex_.erase(memory_.front().first);
    memory_.pop_front();
  }
}

void ImageCacheStore::dropMemory() {
  memory_.clear();
  memoryIndex_.clear();
  memoryBytes_ = 0;
}

Task<std::uint64_t> ImageCacheStore::removeAll() {
  // One step on the main loop: no answer of a download under way lands after it.
  const std::uint64_t generation = disk_->beginClearing();
  // A later request then starts a new download instead of joining one whose result will not be
  // stored.
  inFlight_.clear();
  dropMemory();
  // The worker owns a share of the disk tier and so does not depend on the store's lifetime.
  Platform::OffMainLoop<std::uint64_t> removing([disk = disk_, generation] { return disk->removeAll(generation); });
  co_return co_await removing;
}

Task<std::uint64_t> ImageCacheStore::diskUsageBytes() {
  Platform::OffMainLoop<std::uint64_t> reading([disk = disk_] { return disk->usageBytes(); });
  co_return co_await reading;
}

// The cancellation is held by reference, so the caller keeps it alive until the task ends.
Task<std::string> ImageCacheStore::data(std::string url, bool allowsNetwork, const Cancellation& cancellation) {
  if (std::optional<std::string> hit = memoryHit(url)) co_return std::move(*hit);
  const std::uint64_t generation = disk_->generation();

  Platform::OffMainLoop<std::optional<std::string>> lookup([disk = disk_, url]() -> std::optional<std::string> {
    std::optional<CachedImage> image = disk->read(url);
    if (image && isValidImage(image->bytes, image->mimeType, kMaxImageBytes)) return std::move(image->bytes);
    // An invalid copy is dropped so that the network replaces it.
    disk->remove(url);
    return std::nullopt;
  });
  std::optional<std::string> cached = co_await lookup;
  cancellation.check();
  if (cached) {
    // Bytes read before a clearing still answer this caller but do not refill the emptied memory.
    if (generation == disk_->generation()) remember(url, *cached);
    co_return std::move(*cached);
  }
  // Looks again, because another caller may have brought the image into memory during the disk
  // lookup.
  if (const auto hit = memoryHit(url)) co_return *hit;
  if (!allowsNetwork) throw ImageCacheError(ImageCacheError::Kind::notCached);

  std::shared_ptr<Download> download;
  // Nothing suspends between the search and the insertion, so two callers cannot both start a
  // download of one address.
  if (const auto running = inFlight_.find(url); running != inFlight_.end()) {
    download = running->second;
  } else {
    download = std::make_shared<Download>();
    inFlight_[url] = download;
    // Runs under the group's cancellation, not the caller's, because others may be waiting on it
    // too.
    downloads_.spawn([this, url, download](std::shared_ptr<Cancellation> own) {
      return runDownload(url, download, std::move(own));
    });
  }
  DownloadAwaiter waiting(download);
  std::string bytes = co_await waiting;
  cancellation.check();
  co_return bytes;
}

Task<void> ImageCacheStore::runDownload(std::string url, std::shared_ptr<Download> download,
                                        std::shared_ptr<Cancellation> cancellation) {
  // Read before waiting for a place, so a clearing during the wait also keeps the result out of
  // the cache.
  const std::uint64_t generation = disk_->generation();
  // libsoup queues what it cannot send at once, and a request's deadline would run while it
  // waits there: the store waits itself, and starts the request (and its deadline) in a free
  // place.
  PlaceAwaiter place(*this);
  co_await place;
  // Gives the place back on success, failure or destruction of the coroutine. It is declared after
  // the wait, so it cannot release a place not yet taken.
  struct Leave {
    ImageCacheStore& store;
    ~Leave() { store.leavePlace(); }
  } leave{*this};
  try {
    Platform::HttpRequest request;
    request.url = url;
    request.timeout = options_.timeout;
    request.maxBodyBytes = kMaxImageBytes;
    Platform::HttpResponse response;
    try {
      response = co_await session_.exchange(std::move(request), *cancellation);
    } catch (const Platform::HttpError& e) {
      if (e.kind() != Platform::HttpError::Kind::bodyTooLarge) throw;
      throw ImageCacheError(ImageCacheError::Kind::responseTooLarge);
    }
    const std::string mimeType = response.contentType();
    // A 404 with a picture as its body fails by status, a 200 with an HTML page by type.
    if (!isImageType(mimeType) || response.status < 200 || response.status > 299)
      throw ImageCacheError(ImageCacheError::Kind::invalidResponse);
    // The worker gets a copy because the body is needed again below. A write that fails or is
    // refused still gives true: the callers get their image, merely not kept on disk.
    Platform::OffMainLoop<bool> storing([disk = disk_, url, image = CachedImage{response.body, mimeType}, generation] {
      if (!isValidImage(image.bytes, image.mimeType, kMaxImageBytes)) return false;
      disk->write(url, image, generation);
      return true;
    });
    if (!co_await storing) throw ImageCacheError(ImageCacheError::Kind::invalidResponse);
    if (generation == disk_->generation()) remember(url, response.body);
    download->bytes = std::move(response.body);
  } catch (...) {
    // The failure goes to the waiters through the record. The entry is removed below as after a
    // success, so a later request tries again.
    download->error = std::current_exception();
  }
  download->done = true;
  // After a clearing, the address may belong to a newer download, whose entry must stay.
  if (const auto entry = inFlight_.find(url); entry != inFlight_.end() && entry->second == download)
    inFlight_.erase(entry);
  for (const auto& waiter : download->waiters) Platform::Detail::resumeSoon(waiter);
  download->waiters.clear();
}

}  // namespace Nimbrel::Pages
