/*
 * Keeps the list of cached videos on the main loop and hands the slow work to workers. cache()
 * checks a request and starts a creation; its progress and result are posted back to the main
 * loop, where applyProgress and finishCreation update the maps and emit changed. preparePlayback
 * waits for a running creation, then has a legacy entry's timing repaired, and callers that arrive
 * during a repair share it. Posted closures carry a weak reference to the alive_ flag and touch
 * the store only while that flag is still true.
 */
#include "app/video_cache/video_cache_store.hpp"

#include "app/platform/off_main_loop.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/routing/video_route.hpp"
#include "app/video_cache/video_cache_notification.hpp"
#include "bridge/protocol/app_data_directory.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace Nimbrel {

namespace fs = std::filesystem;

namespace {

// A main-loop event that coroutines wait for; it happens once.
struct Finish {
  bool done = false;
  std::vector<std::shared_ptr<Platform::Detail::Wakeup>> waiters;

  // done is set before the waiters are woken, so a coroutine that awaits from then on passes
  // await_ready and is not added to a list nobody will walk again.
  void happen() {
    done = true;
    for (const auto& waiter : waiters) Platform::Detail::resumeSoon(waiter);
    waiters.clear();
  }
};

// Suspends a coroutine until its Finish happens. The Wakeup is shared with the waiters list, so if
// the coroutine is destroyed while suspended, the destructor clears the handle and the list's copy
// no longer refers to a dead frame.
class FinishAwaiter {
 public:
  explicit FinishAwaiter(std::shared_ptr<Finish> finish) : finish_(std::move(finish)) {}
  FinishAwaiter(const FinishAwaiter&) = delete;
  FinishAwaiter& operator=(const FinishAwaiter&) = delete;
  ~FinishAwaiter() {
    if (wakeup_) wakeup_->handle = nullptr;
  }
  bool await_ready() const { return finish_->done; }
  void await_suspend(std::coroutine_handle<> handle) {
    wakeup_ = std::make_shared<Platform::Detail::Wakeup>();
    wakeup_->handle = handle;
    finish_->waiters.push_back(wakeup_);
  }
  void await_resume() const {}

 private:
  // Shared ownership, because finishCreation erases the Creation from tasks_ while a waiter may
  // still hold its event.
  std::shared_ptr<Finish> finish_;
  std::shared_ptr<Platform::Detail::Wakeup> wakeup_;
};

}  // namespace

// One running creation: the cancellation its worker checks and the event preparePlayback waits
// for. Its presence in tasks_ is what marks it as running there.
struct VideoCacheStore::Creation {
  std::shared_ptr<Platform::Cancellation> cancellation = std::make_shared<Platform::Cancellation>();
  std::shared_ptr<Finish> finished = std::make_shared<Finish>();
};

// One running timing repair, owned jointly by timingTasks_, the worker's closure and each waiting
// preparePlayback, so it outlasts its removal from the map.
struct VideoCacheStore::TimingTask {
  std::shared_ptr<Platform::Cancellation> cancellation = std::make_shared<Platform::Cancellation>();
  std::shared_ptr<Finish> finished = std::make_shared<Finish>();
  // Written on the main loop before finished happens, so a resumed waiter reads the settled value.
  std::exception_ptr error;
};

VideoCacheStore::VideoCacheStore(fs::path rootDirectory, std::shared_ptr<VideoCacheSession> session,
                                 DeliverNotification deliverNotification, VideoCacheWorker::Settings settings)
    : rootDirectory_(std::move(rootDirectory)),
      session_(std::move(session)),
      deliverNotification_(std::move(deliverNotification)),
      settings_(std::move(settings)) {
  // An absent callback is replaced here, which lets finishCreation call it without a check.
  if (!deliverNotification_)
    deliverNotification_ = [](VideoCacheEntry entry) { return VideoCacheNotification::deliver(std::move(entry)); };
  sweepStagingFolders();
  reload();
}

// A creation cut short (the process killed or crashed) leaves its working folder behind, often
// with most of a video in it. The store is the folder's one writer, so at its start no
// creation owns one. (A set-aside ".backup-" folder may be the only copy of an entry: it stays.)
void VideoCacheStore::sweepStagingFolders() {
  std::error_code error;
  fs::directory_iterator children(rootDirectory_, error);
  if (error) return;
  // The paths are gathered first and deleted afterwards, so the directory does not change under
  // the iterator.
  std::vector<fs::path> left;
  for (const fs::directory_entry& child : children)
    if (child.path().filename().string().starts_with(".staging-")) left.push_back(child.path());
  for (const fs::path& folder : left) {
    // A folder that cannot be deleted does not stop the start; reload passes over it because of
    // its leading dot.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

// The flag goes down before the workers are stopped, so a result already queued on the main loop
// finds it false or gone and leaves the store alone.
VideoCacheStore::~VideoCacheStore() {
  *alive_ = false;
  stopWorkers();
}

// Only signals: tasks_ and timingTasks_ keep their items until the posted results remove them.
void VideoCacheStore::stopWorkers() {
  for (const auto& [id, creation] : tasks_) creation->cancellation->cancel();
  for (const auto& [id, task] : timingTasks_) task->cancellation->cancel();
  workers_.stop();
}

// Built on the first call, so useDataRoot affects this store only when it is called earlier.
VideoCacheStore& VideoCacheStore::shared() {
  static VideoCacheStore store(defaultDirectory(), makeDefaultSession());
  return store;
}

namespace {

std::optional<fs::path>& chosenDataRoot() {
  static std::optional<fs::path> root;
  return root;
}

}  // namespace

fs::path VideoCacheStore::defaultDirectory() {
  // The argument of value_or is evaluated in either case, so rootURL() runs even when a root has
  // been chosen.
  return chosenDataRoot().value_or(Orvel::Bridge::AppDataDirectory::rootURL()) / "VideoCache";
}

void VideoCacheStore::useDataRoot(fs::path dataRoot) { chosenDataRoot() = std::move(dataRoot); }

std::shared_ptr<VideoCacheSession> VideoCacheStore::makeDefaultSession() {
  return std::make_shared<VideoCacheSession>();
}

// Joins the id unchecked. Callers first validate it or find it in entries_, since an id such as
// ".." would lead out of the root.
fs::path VideoCacheStore::entryFolder(std::string_view videoID) const { return rootDirectory_ / std::string(videoID); }

// Fills a separate map and then replaces entries_ as a whole, so videos whose folders have gone
// disappear from the list. A root that cannot be opened gives an empty list, not an error.
void VideoCacheStore::reload() {
  std::map<std::string, VideoCacheEntry> found;
  std::error_code error;
  fs::directory_iterator children(rootDirectory_, error);
  if (!error) {
    for (const fs::directory_entry& child : children) {
      const std::string name = child.path().filename().string();
      // The leading dot covers the ".staging-" and ".backup-" folders, which are not entries in
      // their own right.
      if (name.empty() || name.front() == '.') continue;
      std::error_code typeError;
      // is_directory follows links, so a link to a directory has to be excluded by a test of its
      // own.
      if (!child.is_directory(typeError) || typeError || child.is_symlink(typeError)) continue;
      try {
        VideoCacheEntry entry = VideoCacheIndex::readEntry(child.path());
        // Later paths are built from the id through entryFolder, so an entry whose stored id
        // differs from its folder's name would point at another folder.
        if (entry.videoID != name || !VideoRoute::watchURL(entry.videoID)) continue;
        found.emplace(entry.videoID, std::move(entry));
      } catch (...) {
        // A folder that is not an entry stays on disk, unlisted.
      }
    }
  }
  entries_ = std::move(found);
  changed.emit();
}

// A timing repair counts as well, which keeps cache() and remove() away from an entry that is
// being worked on.
bool VideoCacheStore::isCaching(std::string_view videoID) const {
  const std::string id(videoID);
  return cachingVideoIDs_.contains(id) || timingTasks_.contains(id);
}

// A request that is already running, offers an option not in the metadata or has an unusable id is
// dropped without an error or a signal. Otherwise the sources are collected, the state is set to
// caching and the worker is started.
void VideoCacheStore::cache(const VideoMetadata& metadata, const VideoCacheOption& option) {
  const std::string& id = metadata.videoId;
  if (isCaching(id)) return;
  const std::vector<VideoCacheOption> options = metadata.cacheOptions();
  if (std::find(options.begin(), options.end(), option) == options.end()) return;
  if (!VideoRoute::watchURL(id)) return;

  VideoCacheRequest request;
  request.videoID = id;
  request.title = metadata.title;
  request.author = metadata.author;
  request.authorID = metadata.authorId;
  request.qualityHeight = option.height;
  request.videoByteCount = option.videoByteCount;
  request.audioByteCount = option.audioByteCount;
  for (std::size_t n = 0; n < metadata.captions.size(); ++n) {
    const VideoCaption& caption = metadata.captions[n];
    // A caption without a usable address is left out, but the numbering keeps its gap: if the
    // second of three fails, the files are caption-0.vtt and caption-2.vtt.
    const std::optional<Platform::Url> url = VideoAPI::captionURL(caption.url, id);
    if (!url) continue;
    request.captions.push_back(
        {caption.label, caption.languageCode, url->string(), "caption-" + std::to_string(n) + ".vtt"});
  }
  for (const Platform::Url& url : VideoCacheOption::orderedSources(option.directVideoURL, option.videoURL))
    request.videoSources.push_back(url.string());
  if (option.audioURL) {
    for (const Platform::Url& url : VideoCacheOption::orderedSources(option.directAudioURL, *option.audioURL))
      request.audioSources.push_back(url.string());
  }

  errors_.erase(id);
  cachingVideoIDs_.insert(id);
  const auto unknown = [](const std::optional<std::int64_t>& count) { return !count || *count < 1; };
  // No item in cachingProgress_ stands for an unknown size. A known picture size with sound
  // sources but no sound size counts as unknown; without sound sources the picture's size is
  // enough, and progress starts at 0.
  if (unknown(option.videoByteCount) || (!request.audioSources.empty() && unknown(option.audioByteCount))) {
    cachingProgress_.erase(id);
  } else {
    cachingProgress_[id] = 0;
  }
  // The creation is registered before the signal, so a listener that calls preparePlayback at once
  // finds it in tasks_.
  startCreation(std::move(request));
  changed.emit();
}

void VideoCacheStore::startCreation(VideoCacheRequest request) {
  auto creation = std::make_shared<Creation>();
  const std::string id = request.videoID;
  tasks_[id] = creation;
  std::weak_ptr<bool> alive = alive_;
  // The worker only carries this pointer along; it is dereferenced in closures on the main loop,
  // after the alive check. What the worker itself needs is copied or shared into its closure.
  VideoCacheStore* store = this;
  auto onProgress = [alive, store, id](double fraction) {
    Platform::runOnMainLoop([alive, store, id, fraction] {
      if (auto living = alive.lock(); living && *living) store->applyProgress(id, fraction);
    });
  };
  workers_.spawn(creation->cancellation->native(),
                 [alive, store, id, request = std::move(request), root = rootDirectory_, session = session_,
                  settings = settings_, cancellation = creation->cancellation, onProgress] {
                   // Both stay empty after a cancellation, and finishCreation then ends the
                   // caching state without recording an error.
                   std::optional<VideoCacheEntry> entry;
                   std::optional<std::string> message;
                   try {
                     entry = VideoCacheWorker::create(request, root, *session, onProgress, *cancellation, settings);
                   } catch (const Platform::CancelledError&) {
                   } catch (...) {
                     message = VideoCacheWorker::userMessage(std::current_exception());
                   }
                   Platform::runOnMainLoop([alive, store, id, entry = std::move(entry), message = std::move(message)] {
                     if (auto living = alive.lock(); living && *living) store->finishCreation(id, entry, message);
                   });
                 });
}

// Runs on the main loop for each outcome: success, failure or cancellation. A success replaces an
// older entry of the same video.
void VideoCacheStore::finishCreation(const std::string& videoID, std::optional<VideoCacheEntry> entry,
                                     std::optional<std::string> error) {
  if (entry) {
    entries_[entry->videoID] = *entry;
    // The callback is called on the store's own copy: a coroutine lambda's frame refers to the
    // lambda object, which must outlive the task (the group goes with the store).
    notifications_.spawn(
        [this, finished = *entry](std::shared_ptr<Platform::Cancellation>) { return deliverNotification_(finished); });
  } else if (error) {
    errors_[videoID] = *error;
  }
  cachingVideoIDs_.erase(videoID);
  cachingProgress_.erase(videoID);
  const auto creation = tasks_.find(videoID);
  // The event is taken out before its Creation is erased and happens last, so a waiter resumes
  // with entries_ up to date and the id gone from tasks_.
  std::shared_ptr<Finish> finished = creation != tasks_.end() ? creation->second->finished : nullptr;
  if (creation != tasks_.end()) tasks_.erase(creation);
  changed.emit();
  if (finished) finished->happen();
}

void VideoCacheStore::applyProgress(const std::string& videoID, double fraction) {
  // Drops a report that arrives after finishCreation has cleared the id, which would otherwise
  // leave a stale progress value behind.
  if (!cachingVideoIDs_.contains(videoID) || std::isnan(fraction)) return;
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  const auto current = cachingProgress_.find(videoID);
  const double previous = current != cachingProgress_.end() ? current->second : 0;
  // Progress only moves forward: at 0.40 a report of 0.38 or 0.40 changes nothing. With no value
  // yet, even 0 is stored, so an unknown progress becomes a known one.
  if (current != cachingProgress_.end() && clamped <= previous) return;
  cachingProgress_[videoID] = std::max(clamped, previous);
  changed.emit();
}

// The list is changed after the folder is deleted. This remove_all throws on failure, so an entry
// that could not be deleted stays listed.
void VideoCacheStore::remove(std::string_view videoID) {
  if (isCaching(videoID)) return;
  // Only a valid id names a folder of the cache; anything else could reach outside it.
  if (VideoRoute::isValidID(videoID)) {
    const fs::path folder = entryFolder(videoID);
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link is found too, and remove_all
    // deletes the link, not its target.
    if (fs::exists(fs::symlink_status(folder, error))) fs::remove_all(folder);
  }
  entries_.erase(std::string(videoID));
  errors_.erase(std::string(videoID));
  changed.emit();
}

// Does nothing while any creation or repair runs, as their folders lie under the root. The whole
// root goes, dot folders included, and is made again empty.
void VideoCacheStore::removeAll() {
  if (!cachingVideoIDs_.empty() || !timingTasks_.empty()) return;
  std::error_code error;
  if (fs::exists(fs::symlink_status(rootDirectory_, error))) fs::remove_all(rootDirectory_);
  fs::create_directories(rootDirectory_);
  entries_.clear();
  errors_.clear();
  changed.emit();
}

void VideoCacheStore::clearError(std::string_view videoID) {
  // erase returns the number removed, so clearing an error that does not exist emits no signal.
  if (errors_.erase(std::string(videoID)) > 0) changed.emit();
}

std::int64_t VideoCacheStore::totalByteCount() const {
  std::int64_t total = 0;
  for (const auto& [id, entry] : entries_) total += entry.byteCount;
  return total;
}

std::vector<VideoCacheEntry> VideoCacheStore::entriesNewestFirst() const {
  std::vector<VideoCacheEntry> list;
  list.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) list.push_back(entry);
  // entries_ is ordered by id and the sort is stable, so entries with the same time stay in id
  // order.
  std::stable_sort(list.begin(), list.end(),
                   [](const VideoCacheEntry& a, const VideoCacheEntry& b) { return a.cachedAt > b.cachedAt; });
  return list;
}

// Gives nothing for an unlisted video or a path GLib cannot turn into a URI, such as a relative
// one. A start value of "90" adds "#t=90"; an empty one adds nothing.
std::optional<std::string> VideoCacheStore::playerPageURL(std::string_view videoID,
                                                          const std::optional<std::string>& startValue) const {
  if (!entries_.contains(std::string(videoID))) return std::nullopt;
  char* uri = g_filename_to_uri((entryFolder(videoID) / VideoCacheIndex::kPageName).c_str(), nullptr, nullptr);
  if (!uri) return std::nullopt;
  std::string url = uri;
  g_free(uri);
  if (startValue && !startValue->empty()) {
    char* escaped = g_uri_escape_string(startValue->c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, FALSE);
    url += "#t=" + std::string(escaped);
    g_free(escaped);
  }
  return url;
}

std::optional<fs::path> VideoCacheStore::readAccessURL(std::string_view videoID) const {
  if (!entries_.contains(std::string(videoID))) return std::nullopt;
  return entryFolder(videoID);
}

std::optional<fs::path> VideoCacheStore::videoFileURL(std::string_view videoID) const {
  if (!entries_.contains(std::string(videoID))) return std::nullopt;
  return entryFolder(videoID) / VideoCacheIndex::kMediaName;
}

// Compares decoded, normalised file paths instead of text, so a page whose address is escaped
// differently still matches. The fragment is cut off first, which makes "#t=90" irrelevant.
bool VideoCacheStore::isPlayerPage(std::string_view url, std::string_view videoID) const {
  const std::optional<std::string> page = playerPageURL(videoID, std::nullopt);
  if (!page || !url.starts_with("file:")) return false;
  const std::string_view withoutFragment = url.substr(0, url.find('#'));
  char* given = g_filename_from_uri(std::string(withoutFragment).c_str(), nullptr, nullptr);
  char* wanted = g_filename_from_uri(page->c_str(), nullptr, nullptr);
  bool same = false;
  // Either conversion can return null, which counts as no match; g_free accepts null.
  if (given && wanted) {
    same = fs::path(given).lexically_normal() == fs::path(wanted).lexically_normal();
  }
  g_free(given);
  g_free(wanted);
  return same;
}

Platform::Task<void> VideoCacheStore::preparePlayback(std::string videoID) {
  // A strong copy of the flag in the coroutine's frame: alive_ is a member and cannot be read once
  // the store is destroyed during the wait.
  const std::shared_ptr<bool> alive = alive_;
  if (const auto creation = tasks_.find(videoID); creation != tasks_.end()) {
    FinishAwaiter waiting(creation->second->finished);
    co_await waiting;
    if (!*alive) co_return;
  }
  // Looked up after the wait, because the creation may just have added or replaced the entry.
  const auto entry = entries_.find(videoID);
  if (entry == entries_.end() || !entry->second.isLegacy()) co_return;

  std::shared_ptr<TimingTask> task;
  // A second caller during a repair joins it instead of starting another on the same files.
  if (const auto running = timingTasks_.find(videoID); running != timingTasks_.end()) {
    task = running->second;
  } else {
    task = std::make_shared<TimingTask>();
    timingTasks_[videoID] = task;
    std::weak_ptr<bool> weak = alive_;
    VideoCacheStore* store = this;
    workers_.spawn(task->cancellation->native(), [weak, store, task, legacy = entry->second, root = rootDirectory_] {
      std::optional<VideoCacheEntry> repaired;
      std::exception_ptr error;
      try {
        repaired = VideoCacheWorker::repairTiming(legacy, root, *task->cancellation);
      } catch (...) {
        error = std::current_exception();
      }
      Platform::runOnMainLoop([weak, store, task, repaired = std::move(repaired), error] {
        // Stored before the alive check, so a waiter learns of the failure even when the store has
        // gone.
        task->error = error;
        if (auto living = weak.lock(); living && *living) {
          const std::string& id = repaired ? repaired->videoID : std::string();
          // Searched by task, not by id, because a failed repair has no entry to take the id from.
          for (auto it = store->timingTasks_.begin(); it != store->timingTasks_.end(); ++it) {
            if (it->second == task) {
              store->timingTasks_.erase(it);
              break;
            }
          }
          if (repaired) {
            store->entries_[id] = *repaired;
            store->changed.emit();
          }
        }
        // Outside the alive check, so waiting coroutines are not left suspended after the store is
        // destroyed.
        task->finished->happen();
      });
    });
  }
  FinishAwaiter waiting(task->finished);
  co_await waiting;
  // Each waiter gets whatever repairTiming threw. Only the shared task is used after this wait, so
  // no alive check is needed.
  if (task->error) std::rethrow_exception(task->error);
}

}  // namespace Nimbrel
