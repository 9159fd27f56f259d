/*
 * Backs the data settings: texts for cache sizes, clearing the video cache, restarting the
 * services, and export and import of the library. An export runs prepareExport, then writeExport
 * with the archive it returned. An import starts in readImport, which parks the decoded archive in
 * pending_ and either applies it at once or leaves it for a later performImport with the chosen
 * mode. applyImport does the writing and throws on failure; the functions around it turn
 * exceptions into notices for the user.
 */
#include "app/settings/data_settings.hpp"

#include "app/library/favorites_store.hpp"
#include "app/library/library_files.hpp"
#include "app/platform/notice_center.hpp"
#include "app/platform/off_main_loop.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/translations/l10n.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace Nimbrel::Settings {

namespace {

using Library::LocalDataArchive;
using Library::LocalDataTransfer::TransferError;
namespace Transfer = Library::LocalDataTransfer;

// The library's entries carry seconds since 2001; the history's own, a system-clock date.
std::vector<Library::WatchEntry> toArchive(const std::vector<WatchEntry>& entries) {
  std::vector<Library::WatchEntry> result;
  result.reserve(entries.size());
  for (const WatchEntry& entry : entries)
    result.push_back({entry.id, entry.title, secondsSinceReferenceDate(entry.watchedAt)});
  return result;
}

std::vector<WatchEntry> fromArchive(const std::vector<Library::WatchEntry>& entries) {
  std::vector<WatchEntry> result;
  result.reserve(entries.size());
  for (const Library::WatchEntry& entry : entries)
    result.push_back({entry.id, entry.title, dateSinceReferenceDate(entry.watchedAt)});
  return result;
}

// The user's text of an error of the import or export flows.
std::string describe(const std::exception& error) {
  // The most specific text is tried first: a transfer error brings its own user message, a file
  // error gives the system's message with the path on a second line, and the rest fall back to
  // what().
  if (const auto* transfer = dynamic_cast<const TransferError*>(&error)) return transfer->userMessage();
  if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    std::string text = file->code().message();
    if (!file->path1().empty()) text += "\n" + file->path1().string();
    return text;
  }
  return error.what();
}

// Drops zeros only after a decimal point: 1.50 becomes "1.5", 2.00 becomes "2", and 300 with no
// decimals keeps its zeros.
std::string trimmedDecimal(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string result(text);
  if (result.find('.') != std::string::npos) {
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
  }
  return result;
}

}  // namespace

TransferNotice makeNotice(std::string title, std::string message) {
  return {Library::newUUID(), std::move(title), std::move(message)};
}

std::string byteCountText(std::int64_t bytes) {
  const double value = static_cast<double>(std::max<std::int64_t>(bytes, 0));
  // Each limit is where rounding would reach 1000 of the unit: 999,499 bytes show as "999 KB" and
  // 999,500 as "1 MB", never "1000 KB". The MB limit does the same for one decimal.
  if (value < 999'500) {
    const double kilobytes = std::round(value / 1000);
    // A single byte shows as "1 KB", so "0 KB" means empty; negative counts show as that too.
    return trimmedDecimal(bytes > 0 ? std::max(kilobytes, 1.0) : 0.0, 0) + " KB";
  }
  if (value < 999'950'000) return trimmedDecimal(value / 1e6, 1) + " MB";
  return trimmedDecimal(value / 1e9, 2) + " GB";
}

std::string imageCacheDetail(std::int64_t bytes) {
  // L10n::t receives the finished text with the size already in it, so a translation has to cope
  // with varying numbers. The other texts with counts work the same way.
  return L10n::t("封面、头像和横幅 · 已使用 " + byteCountText(bytes) + " / 300 MB");
}

std::string videoCacheDetail(std::size_t count, std::int64_t bytes) {
  return L10n::t(std::to_string(count) + " 个视频 · " + byteCountText(bytes));
}

bool canClearVideoCache(const VideoCacheSummary& cache) { return cache.entryCount() > 0 && !cache.isBusy(); }

std::string clearVideoCacheMessage(std::size_t count) {
  return L10n::t("将删除 " + std::to_string(count) + " 个已缓存视频。收藏夹、订阅和观看记录不会受到影响。");
}

TransferNotice clearVideoCache(VideoCacheSummary& cache) {
  try {
    cache.removeAll();
  } catch (const std::exception& error) {
    return makeNotice(L10n::t("无法清除视频缓存"), error.what());
  }
  return makeNotice(L10n::t("清理完成"), L10n::t("本地视频缓存已全部清除。"));
}

// Uses the local calendar day. tm counts years from 1900 and months from 0, so 124, 0, 5 gives
// "2024-01-05".
std::string backupFileName(std::chrono::system_clock::time_point when) {
  const std::time_t time = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&time, &local);
  char text[64];
  std::snprintf(text, sizeof text, "Nimbrel-Backup-%04d-%02d-%02d.json", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

void restartLocalServices(LocalServiceManager& services) {
  // Stopping cancels a start-up under way and leaves the state alone; start() does nothing
  // from `ready`, hence `idle` between them. The cancelled start-up, should it end later, sees
  // that a newer start has replaced it and touches nothing.
  services.stop();
  services.setState(LocalServiceManager::State::idle());
  services.start();
}

DataSettings::DataSettings(Stores stores, std::filesystem::path backupsFolder, NoticeCenter& notices)
    : stores_(stores), backupsFolder_(std::move(backupsFolder)), notices_(notices) {}

void DataSettings::reloadStores() {
  stores_.favorites.reload();
  stores_.subscriptions.reload();
  stores_.history.reload();
}

LocalDataArchive DataSettings::libraryNow() const {
  return {1, Library::now(), stores_.favorites.folders(), stores_.subscriptions.channels(),
          toArchive(stores_.history.entries())};
}

std::variant<LocalDataArchive, TransferNotice> DataSettings::prepareExport() {
  // The reload comes before the isLoaded checks, so they and the archive reflect what is stored
  // now.
  reloadStores();
  try {
    if (!stores_.favorites.isLoaded() || !stores_.subscriptions.isLoaded())
      throw TransferError(TransferError::Kind::localDataUnavailable);
    LocalDataArchive archive = libraryNow();
    Transfer::validate(archive);
    return archive;
  } catch (const std::exception& error) {
    return makeNotice(L10n::t("无法导出"), describe(error));
  }
}

TransferNotice DataSettings::writeExport(const LocalDataArchive& archive, const std::filesystem::path& file) {
  try {
    Library::writeFile(file, Transfer::encode(archive));
  } catch (const std::exception& error) {
    return makeNotice(L10n::t("导出失败"), describe(error));
  }
  return makeNotice(L10n::t("导出完成"), L10n::t("Nimbrel 本地数据已保存到你选择的位置。"));
}

Platform::Task<DataSettings::ImportStart> DataSettings::readImport(std::filesystem::path file) {
  // The lambda holds its own copy of the path, so decoding does not depend on the coroutine's
  // parameter.
  Platform::OffMainLoop<LocalDataArchive> reading([file] { return Transfer::decode(file); });
  LocalDataArchive archive;
  try {
    archive = co_await reading;
  } catch (const std::exception& error) {
    // Drops an archive left from an earlier import, so that a later performImport cannot apply it
    // after this failure.
    pending_.reset();
    // A file that is no archive of ours, whatever the parser found wrong with it.
    const bool known =
        dynamic_cast<const TransferError*>(&error) || dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    co_return ImportStart{
        false, makeNotice(L10n::t("无法导入"),
                          known ? describe(error) : TransferError(TransferError::Kind::invalidArchive).userMessage())};
  }
  // Done after the wait, since the stores may have changed meanwhile; both the question below and
  // the snapshot in applyImport rely on it.
  reloadStores();
  pending_ = std::move(archive);
  // With user data present, the archive waits in pending_ for the user's choice of mode. With none
  // there is nothing to merge, so it replaces at once and the result carries the notice.
  if (Transfer::hasUserData(stores_.favorites, stores_.subscriptions, toArchive(stores_.history.entries())))
    co_return ImportStart{true, std::nullopt};
  co_return ImportStart{false, performImport(LocalDataImportMode::replace)};
}

std::optional<TransferNotice> DataSettings::performImport(LocalDataImportMode mode) {
  if (!pending_) return std::nullopt;
  // Taken out of pending_ before it is applied, so one archive is tried at most once, even when it
  // fails; a second call returns nothing.
  const LocalDataArchive archive = std::move(*pending_);
  pending_.reset();
  try {
    applyImport(archive, mode);
  } catch (const std::exception& error) {
    return makeNotice(L10n::t("导入失败"), describe(error));
  }
  // Posted only after all three stores were replaced, so observers do not react to a failed
  // import.
  notices_.localDataImported.post();
  return makeNotice(L10n::t("导入完成"), L10n::t("收藏夹、频道订阅和最近观看已恢复。导入前的数据已自动备份。"));
}

// Everything that can be refused is checked first, then the backup is written, and only then are
// the stores touched. Until the first replaceAll an exception leaves them as they were.
void DataSettings::applyImport(const LocalDataArchive& archive, LocalDataImportMode mode) {
  Transfer::validate(archive);
  if (!stores_.favorites.isLoaded() || !stores_.subscriptions.isLoaded())
    throw TransferError(TransferError::Kind::localDataUnavailable);
  // Serves three times: as the base of a merge, as the content of the backup file and as the state
  // to return to when a store refuses.
  const LocalDataArchive snapshot = libraryNow();
  Transfer::validate(snapshot);
  // In replace mode the archive is used as it stands.
  LocalDataArchive result = archive;
  if (mode == LocalDataImportMode::merge) {
    result = {1, Library::now(), Transfer::mergePlaylists(snapshot.playlists, archive.playlists),
              Transfer::mergeSubscriptions(snapshot.subscriptions, archive.subscriptions),
              Transfer::mergeHistory(snapshot.recentlyWatched, archive.recentlyWatched)};
  }
  // A merge past a limit of the library fails here, before anything is written.
  Transfer::validate(result);

  // The fresh UUID gives each import its own file, so earlier backups are not overwritten.
  const std::filesystem::path copy = backupsFolder_ / ("Nimbrel-before-import-" + Library::newUUID() + ".json");
  std::filesystem::create_directories(backupsFolder_);
  Library::writeFile(copy, Transfer::encode(snapshot));

  const auto refused = [] { return TransferError(TransferError::Kind::writeFailed); };
  // Nothing has been replaced before this store, so there is no other one to put back. Each later
  // refusal restores those already changed, newest first.
  if (!stores_.favorites.replaceAll(result.playlists)) throw refused();
  if (!stores_.subscriptions.replaceAll(result.subscriptions)) {
    stores_.favorites.replaceAll(snapshot.playlists);
    throw refused();
  }
  if (!stores_.history.replaceAll(fromArchive(result.recentlyWatched))) {
    // The history is put back as well, because its replaceAll can return false after writing, when
    // the value does not read back equal.
    stores_.history.replaceAll(fromArchive(snapshot.recentlyWatched));
    stores_.subscriptions.replaceAll(snapshot.subscriptions);
    stores_.favorites.replaceAll(snapshot.playlists);
    throw refused();
  }
}

}  // namespace Nimbrel::Settings
