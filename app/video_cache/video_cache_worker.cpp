/*
 * Makes and mends cache entries in a hidden working folder beside the finished ones, then renames
 * that folder to the video id. Data flows from the downloads through muxing or a timing check into
 * the media file; then the captions, the page and the index are added, and the swap comes last.
 * Failures travel as exceptions, and the WorkingFolder on the stack clears up as they pass.
 * userMessage() turns such an exception into text for the user.
 */
#include "app/video_cache/video_cache_worker.hpp"

#include "app/library/library_files.hpp"
#include "app/routing/video_route.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/cached_player_page.hpp"
#include "app/video_cache/video_cache_progress.hpp"

#include <sys/statvfs.h>

#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

namespace Nimbrel::VideoCacheWorker {

namespace {

namespace fs = std::filesystem;

constexpr double kDownloadWeightSingle = 0.96;
constexpr double kExportWeightSingle = 0.03;
constexpr double kDownloadWeightSeparate = 0.90;
constexpr double kExportWeightSeparate = 0.09;

// Removes a working folder when the run that made it ends without handing it over.
class WorkingFolder {
 public:
  explicit WorkingFolder(fs::path path) : path_(std::move(path)) {}
  // May run while another exception is passing, so the removal reports errors through a code that
  // is dropped; throwing here would end the process.
  ~WorkingFolder() {
    if (!committed_) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  const fs::path& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  fs::path path_;
  bool committed_ = false;
};

// The fresh UUID keeps runs that work at the same time, and leftovers of earlier ones, from
// sharing a folder. The cache folder is made too when it is missing.
fs::path makeWorkingFolder(const fs::path& root, const char* prefix) {
  fs::path folder = root / (std::string(prefix) + Library::newUUID());
  fs::create_directories(folder);
  return folder;
}

// A cancellation of its own that also follows an outer one: the sound download can be stopped
// alone when the picture download has failed.
class ChildCancellation {
 public:
  explicit ChildCancellation(const Platform::Cancellation& outer) : outer_(outer.native()) {
    // GLib calls the handler at once and gives 0 when the outer one is already cancelled, hence
    // the test in the destructor. Connecting in the body means own_ exists by then. Disconnecting
    // waits for a handler that is still running, so own_ cannot go while it is used.
    handler_ = g_cancellable_connect(outer_, G_CALLBACK(onOuter), own_.native(), nullptr);
  }
  ~ChildCancellation() {
    if (handler_) g_cancellable_disconnect(outer_, handler_);
  }
  ChildCancellation(const ChildCancellation&) = delete;
  ChildCancellation& operator=(const ChildCancellation&) = delete;
  Platform::Cancellation& get() { return own_; }

 private:
  static void onOuter(GCancellable*, gpointer own) { g_cancellable_cancel(static_cast<GCancellable*>(own)); }
  GCancellable* outer_;
  Platform::Cancellation own_;
  gulong handler_ = 0;
};

void checkFreeSpace(const fs::path& folder, std::int64_t bytes) {
  struct statvfs stats {};
  if (::statvfs(folder.c_str(), &stats) != 0)
    throw std::system_error(errno, std::generic_category(),
                            "Video cache: cannot read the free space of " + folder.string());
  const auto available = static_cast<long double>(stats.f_bavail) * static_cast<long double>(stats.f_frsize);
  if (available < static_cast<long double>(bytes))
    throw std::system_error(ENOSPC, std::generic_category(),
                            "Video cache: " + std::to_string(bytes) + " bytes do not fit in " + folder.string());
}

// A size given for a stream: at least 1, and not beyond what the downloader accepts (a larger
// one fails there, unasked, and must not overflow the sums here).
bool known(const std::optional<std::int64_t>& count) {
  return count && *count >= 1 && *count <= VideoCacheDownloader::kMaxMediaBytes;
}

// A caption file name the entry folder can hold: one plain name, never a hidden one and never
// one of the entry's own files.
bool plainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  if (name == VideoCacheIndex::kIndexName || name == VideoCacheIndex::kMediaName || name == VideoCacheIndex::kPageName)
    return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

std::int64_t currentTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

void writeIndex(const fs::path& folder, const VideoCacheEntry& entry) {
  Library::writeFile(folder / VideoCacheIndex::kIndexName, VideoCacheIndex::encode(entry));
}

void replaceDirectory(const fs::path& target, const fs::path& staging,
                      const std::function<void(const fs::path&, const fs::path&)>& moveFolder) {
  const auto move = [&](const fs::path& from, const fs::path& to) {
    if (moveFolder) return moveFolder(from, to);
    fs::rename(from, to);
  };
  std::error_code error;
  // Looks at the name itself, so a link whose destination is gone still counts as present and is
  // set aside.
  if (!fs::exists(fs::symlink_status(target, error))) return move(staging, target);
  const fs::path backup = target.parent_path() / (".backup-" + Library::newUUID());
  move(target, backup);
  try {
    move(staging, target);
  } catch (...) {
    try {
      move(backup, target);
    } catch (...) {
      // The old entry stays in the set-aside folder; the store no longer lists it.
    }
    // The inner handler has ended by here, so this passes on the failed move of staging, even when
    // moving back failed too.
    throw;
  }
  std::error_code ignored;
  fs::remove_all(backup, ignored);
}

VideoCacheEntry create(const VideoCacheRequest& request, const fs::path& rootDirectory,
                       const VideoCacheSession& session, const std::function<void(double)>& onProgress,
                       const Platform::Cancellation& cancellation, const Settings& settings) {
  // The id names a folder: anything but a valid id could point outside the cache.
  if (!VideoRoute::isValidID(request.videoID))
    throw Failure(Failure::Kind::invalidResponse, "Video cache: not a video id: " + request.videoID);
  fs::create_directories(rootDirectory);
  fs::permissions(rootDirectory, fs::perms::owner_all, fs::perm_options::replace);

  const bool separate = !request.audioSources.empty();
  // Stays empty when a needed size is missing or out of range; for two streams the picture's size
  // alone is not enough. The space check is then skipped and the tracker starts without a total.
  std::optional<std::int64_t> total;
  if (!separate && known(request.videoByteCount)) total = *request.videoByteCount;
  // With 300 MB of picture and 20 MB of sound the total is 320 MB, and the check below asks for
  // 640 MB plus the reserve.
  if (separate && known(request.videoByteCount) && known(request.audioByteCount))
    total = *request.videoByteCount + *request.audioByteCount;
  // The streams, and the file they become, must fit before anything is fetched.
  if (total) checkFreeSpace(rootDirectory, 2 * *total + session.options().reserveBytes);

  // Made after the space check, and declared before everything that writes into it, so it is
  // removed last when an exception unwinds this function.
  WorkingFolder staging(makeWorkingFolder(rootDirectory, ".staging-"));
  std::unique_ptr<VideoCacheProgressTracker> tracker;
  if (onProgress)
    tracker =
        std::make_unique<VideoCacheProgressTracker>(total, separate ? kDownloadWeightSeparate : kDownloadWeightSingle,
                                                    separate ? kExportWeightSeparate : kExportWeightSingle, onProgress);
  const auto exportProgress = [&](double fraction) {
    if (tracker) tracker->updateExportProgress(fraction);
  };

  const fs::path media = staging.path() / VideoCacheIndex::kMediaName;
  VideoCacheDownloader::DownloadJob picture;
  picture.sources = request.videoSources;
  picture.expectedByteCount = request.videoByteCount;
  picture.segmentByteCount = kVideoSegmentBytes;
  picture.retryDelays = settings.retryDelays;
  if (tracker) picture.onBytesWritten = [&](std::int64_t bytes) { tracker->updateVideoBytes(bytes); };

  if (separate) {
    picture.destination = staging.path() / "source-video.mp4";
    VideoCacheDownloader::DownloadJob sound;
    sound.sources = request.audioSources;
    sound.destination = staging.path() / "source-audio.m4a";
    sound.expectedByteCount = request.audioByteCount;
    sound.segmentByteCount = kAudioSegmentBytes;
    sound.retryDelays = settings.retryDelays;
    if (tracker) sound.onBytesWritten = [&](std::int64_t bytes) { tracker->updateAudioBytes(bytes); };

    ChildCancellation soundCancellation(cancellation);
    std::exception_ptr soundError;
    // An exception leaving a thread's function would end the process, so it is stored and read
    // after the join, which also makes the write visible here. The picture download runs on the
    // calling thread meanwhile.
    std::thread soundThread([&] {
      try {
        VideoCacheDownloader::download(sound, session, soundCancellation.get());
      } catch (...) {
        soundError = std::current_exception();
      }
    });
    try {
      VideoCacheDownloader::download(picture, session, cancellation);
    } catch (...) {
      // Cancel before joining, or the wait could last as long as the sound download. The join
      // cannot be left out: destroying a joinable std::thread ends the process. The picture's
      // error is the one passed on, whatever the sound download did.
      soundCancellation.get().cancel();
      soundThread.join();
      throw;
    }
    soundThread.join();
    if (soundError) std::rethrow_exception(soundError);
    mux(picture.destination, sound.destination, media, exportProgress, cancellation);
    // The whole working folder becomes the entry, so the raw streams are taken out once they are
    // muxed.
    removeQuietly(picture.destination);
    removeQuietly(sound.destination);
  } else {
    picture.destination = media;
    VideoCacheDownloader::download(picture, session, cancellation);
    const double measured = VideoCacheMediaTiming::duration(media, false, cancellation);
    const double declared = VideoCacheMediaTiming::containerDuration(media);
    // A gap in either direction counts. Within the tolerance the download is kept as it is; beyond
    // it the media is exported anew with the measured length, into a second file because the
    // export reads the first.
    if (std::fabs(measured - declared) > kTimingTolerance) {
      const fs::path normalized = staging.path() / "normalized.mp4";
      exportMedia(media, measured, normalized, exportProgress, cancellation);
      fs::remove(media);
      fs::rename(normalized, media);
    }
  }

  std::vector<CachedVideoCaption> captions;
  // Names that are skipped below use up places too: of 120 captions the first 100 are looked at,
  // even if some of those are left out.
  const std::size_t captionCount = std::min(request.captions.size(), kMaxCaptions);
  for (std::size_t i = 0; i < captionCount; ++i) {
    const VideoCacheCaptionRequest& caption = request.captions[i];
    // Must come before the name is joined to the folder: an absolute name would replace the
    // folder's path, and one with a slash could lead out of it.
    if (!plainFileName(caption.fileName)) continue;
    VideoCacheDownloader::DownloadJob job;
    job.sources = {caption.sourceURL};
    job.destination = staging.path() / caption.fileName;
    job.maximumBytes = kMaxCaptionBytes;
    job.retryDelays = settings.retryDelays;
    try {
      VideoCacheDownloader::downloadSingleResponse(job, session, cancellation);
      captions.push_back({caption.label, caption.languageCode, caption.fileName});
    } catch (...) {
      // A caption that cannot be fetched is left out; the entry is whole without it.
      removeQuietly(job.destination);
    }
  }

  // Counts the media and the captions; the page and the index are not included.
  std::int64_t byteCount = fileSize(media);
  for (const CachedVideoCaption& caption : captions) byteCount += fileSize(staging.path() / caption.fileName);

  VideoCacheEntry entry;
  entry.schemaVersion = VideoCacheEntry::kCurrentSchema;
  entry.videoID = request.videoID;
  entry.title = request.title;
  entry.author = request.author;
  entry.authorID = request.authorID;
  entry.qualityHeight = request.qualityHeight;
  entry.cachedAt = settings.now ? settings.now() : currentTime();
  entry.byteCount = byteCount;
  entry.captions = captions;

  Library::writeFile(staging.path() / VideoCacheIndex::kPageName,
                     CachedVideoPlayerDocument::html(request.qualityHeight, captions));
  writeIndex(staging.path(), entry);
  // The working folder's path stops existing with this call. commit() follows it, so a swap that
  // throws still has the folder removed, and completion is reported once the entry is in place.
  replaceDirectory(rootDirectory / request.videoID, staging.path());
  staging.commit();
  if (tracker) tracker->complete();
  return entry;
}

VideoCacheEntry repairTiming(const VideoCacheEntry& entry, const fs::path& rootDirectory,
                             const Platform::Cancellation& cancellation) {
  if (!VideoRoute::isValidID(entry.videoID))
    throw Failure(Failure::Kind::invalidResponse, "Video cache: not a video id: " + entry.videoID);
  const fs::path folder = rootDirectory / entry.videoID;
  const fs::path media = folder / VideoCacheIndex::kMediaName;
  const double measured = VideoCacheMediaTiming::duration(media, true, cancellation);
  const double declared = VideoCacheMediaTiming::containerDuration(media);

  WorkingFolder staging(makeWorkingFolder(rootDirectory, ".staging-"));
  // Captions, page and old index are carried over, links as links. The old index is replaced by
  // writeIndex() below; the media is left out since it may need exporting.
  for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
    if (item.path().filename() == VideoCacheIndex::kMediaName) continue;
    fs::copy(item.path(), staging.path() / item.path().filename(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  const fs::path repaired = staging.path() / VideoCacheIndex::kMediaName;
  if (std::fabs(measured - declared) > kTimingTolerance) {
    exportMedia(media, measured, repaired, {}, cancellation);
  } else {
    fs::copy_file(media, repaired);
  }

  VideoCacheEntry result = entry;
  result.schemaVersion = VideoCacheEntry::kCurrentSchema;
  // Exchanges the media's share of the recorded size: 1,000 recorded with 900 of media leaves 100,
  // and a repaired file of 880 gives 980. The floor of 0 covers a record smaller than its media
  // file.
  result.byteCount = std::max<std::int64_t>(entry.byteCount - fileSize(media), 0) + fileSize(repaired);
  writeIndex(staging.path(), result);
  // The last point where cancelling still keeps the old entry; the swap itself takes no
  // cancellation.
  cancellation.check();
  replaceDirectory(folder, staging.path());
  staging.commit();
  return result;
}

std::string userMessage(const std::exception_ptr& error) {
  static constexpr std::string_view kDiskFull = "缓存失败，磁盘可用空间不足。";
  static constexpr std::string_view kLinkExpired = "视频链接已失效或被拒绝访问，请重新打开视频后再试。";
  static constexpr std::string_view kTimedOut = "视频下载超时或连接中断，请检查网络或代理节点后重试。";
  static constexpr std::string_view kDownloadFailed = "视频下载失败，请检查网络或代理连接后重试。";
  static constexpr std::string_view kCachingFailed = "视频缓存失败，请检查网络和磁盘空间后重试。";
  // Holds for a null error, for system errors other than a full disk and for types not named
  // below.
  std::string_view text = kCachingFailed;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::system_error& failure) {
    if (failure.code() == std::errc::no_space_on_device) text = kDiskFull;
  } catch (const VideoCacheDownloader::Failure& failure) {
    using Kind = VideoCacheDownloader::Failure::Kind;
    // Other kinds read as status 0, so they match none of the codes below.
    const int status = failure.kind() == Kind::httpStatus ? failure.status() : 0;
    if (status == 403 || status == 410) {
      text = kLinkExpired;
    } else if (status == 502 || status == 503 || status == 504 || failure.kind() == Kind::networkTimeout) {
      text = kTimedOut;
    } else {
      text = kDownloadFailed;
    }
  } catch (const VideoCacheDownloader::TransferError& failure) {
    text = failure.kind() == VideoCacheDownloader::TransferError::Kind::other ? kDownloadFailed : kTimedOut;
  } catch (...) {
  }
  return L10n::t(text);
}

}  // namespace Nimbrel::VideoCacheWorker
