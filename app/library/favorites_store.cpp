/*
 * Keeps the favourite folders and turns edits into saved lists. An edit checks that the store is
 * loaded and that the folders it names exist, changes a copy of folders(), and hands that copy to
 * save(), so a refused edit or a failed save leaves the published list as it was. Lookups are
 * linear scans, and an index found in folders() also fits the copy, because nothing changes
 * between the two. Rejected names, styles and backups leave a translated message through
 * setMessage, while an unknown folder just gives false or nothing.
 */
#include "app/library/favorites_store.hpp"

#include "app/library/favorite_folder_style.hpp"
#include "app/translations/l10n.hpp"
#include "bridge/protocol/app_data_directory.hpp"

#include <algorithm>

namespace Nimbrel::Library {

namespace {
constexpr std::string_view kSaveFailed = "收藏夹保存失败，此次更改未生效。请检查磁盘空间和文件权限后重试。";
constexpr std::string_view kStyleInvalid = "收藏夹样式无效。";

// A folder without browserSync, or whose sync state has no localVideoIDs, is left alone; an absent
// list is not turned into an empty one.
void removeID(std::optional<BrowserPlaylistSyncState>& sync, std::string_view videoID) {
  if (!sync || !sync->localVideoIDs) return;
  std::erase(*sync->localVideoIDs, videoID);
}
}  // namespace

// The path is built on the first call and kept for the life of the process, so the returned
// reference stays valid.
const std::filesystem::path& FavoritesStore::defaultFileURL() {
  static const std::filesystem::path path = Orvel::Bridge::AppDataDirectory::rootURL() / "favorites.json";
  return path;
}

DocumentRead<FavoritesFile::Document> FavoritesFile::read(const std::filesystem::path& file) {
  return readFavoritesFile(file);
}

std::string FavoritesFile::encode(const Document& folders) { return encodeFavoritesDocument(folders); }

std::string FavoritesFile::unreadableMessage(const std::filesystem::path& file) {
  return L10n::t("无法读取本地收藏夹，原文件已保留。请检查文件后重新读取。\n" + file.string());
}

std::string FavoritesFile::saveFailedMessage() { return L10n::t(kSaveFailed); }

FavoritesStore::FavoritesStore(std::filesystem::path fileURL) : DocumentStore(std::move(fileURL)) {}

std::optional<std::size_t> FavoritesStore::indexOf(std::string_view id) const {
  for (std::size_t i = 0; i < folders().size(); ++i) {
    if (folders()[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> FavoritesStore::indexOfSource(std::string_view sourceID) const {
  for (std::size_t i = 0; i < folders().size(); ++i) {
    if (folders()[i].sourcePlaylistID == sourceID) return i;
  }
  return std::nullopt;
}

// The pointer leads into the store's own list, so look the folder up again after a change instead
// of keeping it.
const FavoriteFolder* FavoritesStore::folder(std::string_view id) const {
  const auto index = indexOf(id);
  return index ? &folders()[*index] : nullptr;
}

bool FavoritesStore::contains(std::string_view videoID) const {
  return std::any_of(folders().begin(), folders().end(), [&](const FavoriteFolder& folder) {
    return std::any_of(folder.videos.begin(), folder.videos.end(),
                       [&](const FavoriteVideo& video) { return video.id == videoID; });
  });
}

std::optional<std::string> FavoritesStore::nameError(std::string_view name,
                                                     const std::optional<std::string>& excluded) const {
  const std::string trimmedName = trimmed(name);
  if (trimmedName.empty()) return L10n::t("请输入收藏夹名称");
  // Counting stops at 81, which is enough to tell that a name is too long without walking the rest
  // of it.
  if (characterCount(trimmedName, 80) > 80) return L10n::t("名称不能超过 80 个字符");
  for (const auto& folder : folders()) {
    // updateFolder passes the folder's own id here, so keeping the present name, or changing just
    // its capitals, is not a clash with itself.
    if (excluded && folder.id == *excluded) continue;
    if (equalIgnoringCase(trimmedName, folder.name)) return L10n::t("已有同名收藏夹");
  }
  return std::nullopt;
}

std::optional<std::string> FavoritesStore::createFolder(std::string_view name, const std::optional<std::string>& icon,
                                                        const std::optional<std::string>& color) {
  if (!isLoaded()) return std::nullopt;
  if (auto message = nameError(name, std::nullopt)) {
    setMessage(std::move(message));
    return std::nullopt;
  }
  if (!FavoriteFolderStyle::isValid(icon, color)) {
    setMessage(L10n::t(kStyleInvalid));
    return std::nullopt;
  }
  // The values go in by position, so they must follow the member order of FavoriteFolder.
  // nameError judged the trimmed name, so the trimmed name is stored.
  FavoriteFolder folder{newUUID(), trimmed(name), {}, std::nullopt, icon, color, std::nullopt};
  // Copied before the folder is moved into the list, since the moved-from id can't be relied on
  // afterwards.
  const std::string id = folder.id;
  auto copy = folders();
  copy.push_back(std::move(folder));
  if (!save(std::move(copy))) return std::nullopt;
  return id;
}

bool FavoritesStore::updateFolder(std::string_view id, std::string_view name, const std::optional<std::string>& icon,
                                  const std::optional<std::string>& color) {
  const auto index = indexOf(id);
  if (!isLoaded() || !index) return false;
  if (auto message = nameError(name, std::string(id))) {
    setMessage(std::move(message));
    return false;
  }
  if (!FavoriteFolderStyle::isValid(icon, color)) {
    setMessage(L10n::t(kStyleInvalid));
    return false;
  }
  auto copy = folders();
  copy[*index].name = trimmed(name);
  // Icon and colour are replaced even when nothing is passed, which clears them.
  copy[*index].iconName = icon;
  copy[*index].colorHex = color;
  return save(std::move(copy));
}

bool FavoritesStore::deleteFolder(std::string_view id) {
  const auto index = indexOf(id);
  if (!isLoaded() || !index) return false;
  auto copy = folders();
  copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(*index));
  return save(std::move(copy));
}

bool FavoritesStore::moveFolder(std::string_view id, std::string_view target, bool placeAfter) {
  if (!isLoaded()) return false;
  const auto from = indexOf(id);
  if (!from || !indexOf(target)) return false;
  if (id == target) return true;
  auto copy = folders();
  FavoriteFolder moving = std::move(copy[*from]);
  copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(*from));
  // The target is looked up again because the erase shifts what follows it: moving A after C in
  // [A, B, C] leaves [B, C] with C at 1, and the insert at 2 gives [B, C, A]. The search is sure
  // to succeed, as the target was checked above and differs from id, so stepping past it stays
  // within the list.
  auto to = std::find_if(copy.begin(), copy.end(), [&](const auto& f) { return f.id == target; });
  if (placeAfter) ++to;
  copy.insert(to, std::move(moving));
  // Placing A before B in [A, B, C] changes nothing, so it counts as done without a write.
  if (copy == folders()) return true;
  return save(std::move(copy));
}

// Makes folderIDs the exact set of folders that hold the video, so an empty set takes it out of
// all of them. One unknown id refuses the whole request.
bool FavoritesStore::setMembership(const FavoriteVideo& video, const std::set<std::string>& folderIDs) {
  if (!isLoaded() || !video.url()) return false;
  for (const auto& id : folderIDs) {
    if (!indexOf(id)) return false;
  }
  auto copy = folders();
  for (auto& folder : copy) {
    const bool holds =
        std::any_of(folder.videos.begin(), folder.videos.end(), [&](const auto& v) { return v.id == video.id; });
    if (folderIDs.contains(folder.id)) {
      // A folder that already has the video keeps its stored copy and position.
      if (holds) continue;
      folder.videos.insert(folder.videos.begin(), video);
      if (folder.browserSync) {
        auto local = folder.browserSync->localVideoIDs.value_or(std::vector<std::string>{});
        local.push_back(video.id);
        // std::unique drops only neighbouring equals, so the sort has to come first.
        std::sort(local.begin(), local.end());
        local.erase(std::unique(local.begin(), local.end()), local.end());
        folder.browserSync->localVideoIDs = std::move(local);
      }
    } else {
      std::erase_if(folder.videos, [&](const auto& v) { return v.id == video.id; });
      removeID(folder.browserSync, video.id);
    }
  }
  return save(std::move(copy));
}

std::optional<FavoritesStore::RemovedVideo> FavoritesStore::remove(std::string_view videoID,
                                                                   std::string_view folderID) {
  const auto index = indexOf(folderID);
  if (!isLoaded() || !index) return std::nullopt;
  auto copy = folders();
  auto& folder = copy[*index];
  std::optional<RemovedVideo> removed;
  // Copies the video and its position before the erase below destroys them. If the folder does not
  // hold the video, the caller gets nothing even when the save went through.
  for (std::size_t i = 0; i < folder.videos.size() && !removed; ++i)
    if (folder.videos[i].id == videoID) removed = RemovedVideo{folder.id, folder.videos[i], i};
  std::erase_if(folder.videos, [&](const auto& v) { return v.id == videoID; });
  removeID(folder.browserSync, videoID);
  if (!save(std::move(copy))) return std::nullopt;
  return removed;
}

bool FavoritesStore::restore(const RemovedVideo& removed) {
  const auto index = indexOf(removed.folderID);
  if (!isLoaded() || !index) return false;
  auto copy = folders();
  auto& videos = copy[*index].videos;
  if (std::any_of(videos.begin(), videos.end(), [&](const auto& v) { return v.id == removed.video.id; })) return false;
  // A video taken from position 5 of a folder that now has 3 goes in at min(5, 3) = 3, the end;
  // the bare index would point past the list.
  videos.insert(videos.begin() + static_cast<std::ptrdiff_t>(std::min(removed.index, videos.size())), removed.video);
  return save(std::move(copy));
}

bool FavoritesStore::replaceAll(const std::vector<FavoriteFolder>& folders) {
  if (!isLoaded()) return false;
  // The check comes before save, so an invalid list costs a message and no write. Inside this body
  // the parameter hides the folders() method.
  try {
    validateFolders(folders);
  } catch (const DecodeError&) {
    setMessage(L10n::t("备份中的收藏夹数据无效，未修改本地数据。"));
    return false;
  }
  return save(folders);
}

}  // namespace Nimbrel::Library
