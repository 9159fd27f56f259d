#pragma once
// The one owner of the offline video cache: which videos are cached (read from each entry
// folder's index), the creations under way (at most one per video) with their progress and
// their last failure, deleting one entry or all of them, and the cached copy a player loads.
//
// Confined to the main loop. Creations and timing repairs run on threads the store owns and
// hand their results back to the main loop; `changed` is emitted after every change of
// entries(), cachingVideoIDs(), cachingProgress() or errors(). timingTasks() changes without a
// signal.
#include "app/platform/main_loop_task.hpp"
#include "app/platform/worker_threads.hpp"
#include "app/video_cache/video_cache_downloader.hpp"
#include "app/video_cache/video_cache_entry.hpp"
#include "app/video_cache/video_cache_worker.hpp"

#include <sigc++/signal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel {

struct VideoMetadata;
struct VideoCacheOption;

class VideoCacheStore {
 public:
  using DeliverNotification = std::function<Platform::Task<void>(VideoCacheEntry)>;
  // A running timing repair; the store keeps one per video id.
  struct TimingTask;

  // Reads the disk at once, and removes the working folders of creations an earlier run left
  // unfinished; creates no folder. Without a callback, completions are posted as
  // desktop notifications. The destructor stops the store's threads.
  VideoCacheStore(std::filesystem::path rootDirectory, std::shared_ptr<VideoCacheSession> session,
                  DeliverNotification deliverNotification = {}, VideoCacheWorker::Settings settings = {});
  ~VideoCacheStore();
  VideoCacheStore(const VideoCacheStore&) = delete;
  VideoCacheStore& operator=(const VideoCacheStore&) = delete;

  // The process's store, on defaultDirectory() and a session of makeDefaultSession().
  static VideoCacheStore& shared();
  // "VideoCache" in the data root named by useDataRoot, else in the application's.
  static std::filesystem::path defaultDirectory();
  // The data root of the process's store (--data-root); only before shared() is first used.
  static void useDataRoot(std::filesystem::path dataRoot);
  static std::shared_ptr<VideoCacheSession> makeDefaultSession();

  const std::map<std::string, VideoCacheEntry>& entries() const { return entries_; }
  const std::set<std::string>& cachingVideoIDs() const { return cachingVideoIDs_; }
  // 0…1 for a running creation; absent while a needed size is not known.
  const std::map<std::string, double>& cachingProgress() const { return cachingProgress_; }
  // The user's message of each video's last failed creation.
  const std::map<std::string, std::string>& errors() const { return errors_; }
  const std::map<std::string, std::shared_ptr<TimingTask>>& timingTasks() const { return timingTasks_; }
  const std::filesystem::path& rootDirectory() const { return rootDirectory_; }

  sigc::signal<void()> changed;

  // Lists the valid entry folders again.
  void reload();
  // A creation or a timing repair of the video runs.
  bool isCaching(std::string_view videoID) const;
  // Starts caching `option` of the video and returns at once; does nothing while the video is
  // caching or repairing, for an option that is not one of the video's, or an invalid id.
  void cache(const VideoMetadata& metadata, const VideoCacheOption& option);
  // Deletes the video's folder and forgets its entry and error; nothing while it is caching.
  // Throws std::filesystem::filesystem_error, and changes nothing, when the folder stays.
  void remove(std::string_view videoID);
  // Empties the cache folder; nothing while any creation or repair runs. Throws as remove().
  void removeAll();
  // Forgets the message of the video's last failed creation.
  void clearError(std::string_view videoID);
  std::int64_t totalByteCount() const;
  // The entries, the latest cached first (the order of equal times is not defined).
  std::vector<VideoCacheEntry> entriesNewestFirst() const;

  // The cached player page ("file://…/player.html", "#t=<start>" when a start is given).
  std::optional<std::string> playerPageURL(std::string_view videoID,
                                           const std::optional<std::string>& startValue) const;
  // The folder the page may read.
  std::optional<std::filesystem::path> readAccessURL(std::string_view videoID) const;
  std::optional<std::filesystem::path> videoFileURL(std::string_view videoID) const;
  // `url` (any fragment) is the video's cached player page.
  bool isPlayerPage(std::string_view url, std::string_view videoID) const;
  // Waits for a running creation of the video, then repairs a legacy entry once (a second
  // caller joins the running repair). Throws the repair's error.
  Platform::Task<void> preparePlayback(std::string videoID);
  // Cancels every creation and repair and waits for their threads to end; the store starts no
  // thread after it. (What they hand back to the main loop is dropped or still arrives.)
  void stopWorkers();

 private:
  struct Creation;
  void sweepStagingFolders();
  void startCreation(VideoCacheRequest request);
  void finishCreation(const std::string& videoID, std::optional<VideoCacheEntry> entry,
                      std::optional<std::string> error);
  void applyProgress(const std::string& videoID, double fraction);
  std::filesystem::path entryFolder(std::string_view videoID) const;

  std::filesystem::path rootDirectory_;
  std::shared_ptr<VideoCacheSession> session_;
  DeliverNotification deliverNotification_;
  VideoCacheWorker::Settings settings_;
  std::map<std::string, VideoCacheEntry> entries_;
  std::set<std::string> cachingVideoIDs_;
  std::map<std::string, double> cachingProgress_;
  std::map<std::string, std::string> errors_;
  std::map<std::string, std::shared_ptr<Creation>> tasks_;
  std::map<std::string, std::shared_ptr<TimingTask>> timingTasks_;
  Platform::TaskGroup notifications_;
  Platform::WorkerThreads workers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Nimbrel
