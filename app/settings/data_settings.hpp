#pragma once
// The settings window's data and cache category without its widgets: the library export and
// import (replace or merge, with a safety copy of the library first), the texts of the cache
// rows and dialogs, the clearing of the offline video cache, and the restart of the local
// services. The window holds its own favourites store, subscriptions store and watch history
// on the same files as the main window's; every flow reloads them before it reads them.
#include "app/library/local_data_transfer.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/routing/watch_history.hpp"

#include <sigc++/signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace Nimbrel {
class LocalServiceManager;
class NoticeCenter;
}  // namespace Nimbrel

namespace Nimbrel::Settings {

// A message the window shows in its alert: title and message already translated; a new id for
// every notice, so the same texts twice still show twice.
struct TransferNotice {
  std::string id;
  std::string title;
  std::string message;
};

enum class LocalDataImportMode { merge, replace };

// What the data category reads of the offline video cache and asks of it.
class VideoCacheSummary {
 public:
  virtual ~VideoCacheSummary() = default;
  // Cached videos.
  virtual std::size_t entryCount() const = 0;
  // Bytes of every cached video together.
  virtual std::int64_t totalByteCount() const = 0;
  // A video is being cached, or the timing of one is being repaired.
  virtual bool isBusy() const = 0;
  // Removes every cached video; throws std::exception whose what() is the user's message.
  virtual void removeAll() = 0;
  // After every change of the three figures.
  sigc::signal<void()> changed;
};

// A size as the cache rows write it: decimal units, kilobytes at least ("0 KB", "12 KB",
// "3.4 MB", "1.25 GB").
std::string byteCountText(std::int64_t bytes);
// "封面、头像和横幅 · 已使用 <size> / 300 MB", translated.
std::string imageCacheDetail(std::int64_t bytes);
// "<n> 个视频 · <size>", translated.
std::string videoCacheDetail(std::size_t count, std::int64_t bytes);
// The clear button of the video cache: something cached and nothing being cached or repaired.
bool canClearVideoCache(const VideoCacheSummary& cache);
// The confirmation's message for the entries there are now, translated.
std::string clearVideoCacheMessage(std::size_t count);
// Clears the video cache: the notice of its result.
TransferNotice clearVideoCache(VideoCacheSummary& cache);

// "Nimbrel-Backup-2026-03-01.json": the local date of `when`, Gregorian, ASCII digits.
std::string backupFileName(std::chrono::system_clock::time_point when);

// Stop, then idle, then start: a restart from any state, a running start-up included (the
// supervisor's newest start is the one that counts).
void restartLocalServices(LocalServiceManager& services);

class DataSettings {
 public:
  struct Stores {
    Library::FavoritesStore& favorites;
    Library::ChannelSubscriptionStore& subscriptions;
    WatchHistory& history;
  };

  // `backupsFolder` takes the safety copies ("Backups" in the data root); `notices` hears of
  // each import done (localDataImported).
  DataSettings(Stores stores, std::filesystem::path backupsFolder, NoticeCenter& notices);

  // Export, first half: reloads the three, checks and builds the archive of the library now;
  // a notice ("无法导出") when it cannot.
  std::variant<Library::LocalDataArchive, TransferNotice> prepareExport();
  // Export, second half: writes the archive to the file the user chose.
  TransferNotice writeExport(const Library::LocalDataArchive& archive, const std::filesystem::path& file);

  // Import, first half: reads the chosen file (off the main loop: an archive of the largest
  // size takes seconds to decode and check), then reloads the three. On a library with user
  // data the archive waits for the user's choice (askForChoice); on a fresh one it is imported
  // at once, replacing. A notice for a file that cannot be read and for an import done at once.
  struct ImportStart {
    bool asksForChoice = false;
    std::optional<TransferNotice> notice;
  };
  Platform::Task<ImportStart> readImport(std::filesystem::path file);
  // Import, second half: nothing without a pending archive. Writes the safety copy of the
  // library first; writes nothing at all when the archive, the library or the merged result
  // breaks a rule; when a store refuses, every store already changed is put back. Posts
  // "Tessary.localDataImported" after a success. The pending archive is gone afterwards.
  std::optional<TransferNotice> performImport(LocalDataImportMode mode);
  void cancelImport() { pending_.reset(); }
  const std::optional<Library::LocalDataArchive>& pendingImport() const { return pending_; }

 private:
  void reloadStores();
  Library::LocalDataArchive libraryNow() const;
  void applyImport(const Library::LocalDataArchive& archive, LocalDataImportMode mode);

  Stores stores_;
  std::filesystem::path backupsFolder_;
  NoticeCenter& notices_;
  std::optional<Library::LocalDataArchive> pending_;
};

// A notice with a new id.
TransferNotice makeNotice(std::string title, std::string message);

}  // namespace Nimbrel::Settings
