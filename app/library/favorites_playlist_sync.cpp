// The favourites store's two playlist operations: the browser's synchronised folders and the
// playlist page's saves.
#include "app/library/favorites_store.hpp"

#include "app/translations/l10n.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace Nimbrel::Library {

namespace {
constexpr std::size_t kNameLimit = 80;
}

// Tries the base name first, then numbered forms. The suffix takes its room from the base: " (2)"
// is 4 characters, so 76 of the base are kept, and " (10)" leaves 75, which holds the total to 80.
// The folder given as `excluded` does not clash with itself, so it can keep its present name.
std::string FavoritesStore::uniqueName(std::string_view base, const std::optional<std::string>& excluded) const {
  std::string candidate(base);
  for (int counter = 2;; ++counter) {
    const bool clash = std::any_of(folders().begin(), folders().end(), [&](const auto& folder) {
      return !(excluded && folder.id == *excluded) && equalIgnoringCase(folder.name, candidate);
    });
    if (!clash) return candidate;
    const std::string suffix = " (" + std::to_string(counter) + ")";
    const std::size_t keep = std::max<std::size_t>(1, kNameLimit - suffix.size());
    candidate = prefixCharacters(base, keep) + suffix;
  }
}

std::optional<std::int64_t> FavoritesStore::syncBrowserPlaylist(const Orvel::Bridge::BrowserPlaylist& playlist) {
  if (!isLoaded()) return std::nullopt;
  const std::string sourceID = "youtube-account:" + playlist.accountKey + ":" + playlist.playlistID;
  const auto position = indexOfSource(sourceID);
  const FavoriteFolder* existing = position ? &folders()[*position] : nullptr;
  const BrowserPlaylistSyncState* previous = existing && existing->browserSync ? &*existing->browserSync : nullptr;
  // A capture older than the one last applied is ignored, and the count from that earlier sync is
  // returned as a success. An equal capture time is applied again.
  if (previous && previous->capturedAt && playlist.capturedAt < unixFromDate(*previous->capturedAt)) {
    return static_cast<std::int64_t>(previous->videoIDs.size());
  }
  // Points into the store's current folders, so it may be used only before save replaces them.
  std::unordered_map<std::string, const FavoriteVideo*> held;
  if (existing) {
    for (const auto& video : existing->videos) held.emplace(video.id, &video);
  }
  const Date current = now();
  std::vector<FavoriteVideo> browserList;
  std::vector<std::string> browserIDs;
  std::unordered_set<std::string> inBrowser;
  for (const auto& video : playlist.videos) {
    if (!inBrowser.insert(video.id).second) continue;
    const auto it = held.find(video.id);
    // Title and author come from the browser, but a video already in the folder keeps its savedAt.
    browserList.push_back({video.id, video.title, video.author, it == held.end() ? current : it->second->savedAt});
    browserIDs.push_back(video.id);
  }
  // Videos that must survive leaving the browser's list: those recorded as local before and still
  // held, plus those held but absent from the last browser list. With a last list of A, B and a
  // folder of A, B, C, only C is added; if the browser now sends just B, the folder becomes B, C.
  // A folder never synchronised counts all its videos as added by hand.
  std::set<std::string> handAdded;
  if (previous) {
    const std::unordered_set<std::string> previousBrowser(previous->videoIDs.begin(), previous->videoIDs.end());
    for (const auto& id : previous->localVideoIDs.value_or(std::vector<std::string>{})) {
      if (held.contains(id)) handAdded.insert(id);
    }
    for (const auto& video : existing->videos) {
      if (!previousBrowser.contains(video.id)) handAdded.insert(video.id);
    }
  } else if (existing) {
    for (const auto& video : existing->videos) handAdded.insert(video.id);
  }
  std::vector<FavoriteVideo> videos = browserList;
  if (existing) {
    // Videos kept by hand follow the browser's list in their old order. One that is in both lists
    // is not repeated here, yet stays in `handAdded`, so it remains if the browser later drops it.
    for (const auto& video : existing->videos) {
      if (handAdded.contains(video.id) && !inBrowser.contains(video.id)) videos.push_back(video);
    }
  }
  BrowserPlaylistSyncState state{browserIDs, std::vector<std::string>(handAdded.begin(), handAdded.end()),
                                 playlist.title, current, dateFromUnix(playlist.capturedAt)};
  // The name tracks the playlist's title only while it still equals the title from the last sync;
  // a folder the user renamed keeps its name.
  const bool follows = !existing || (previous && existing->name == previous->title);
  FavoriteFolder folder =
      existing ? *existing : FavoriteFolder{newUUID(), {}, {}, sourceID, std::nullopt, std::nullopt, std::nullopt};
  if (follows) {
    folder.name = uniqueName(prefixCharacters(trimmed(playlist.title), kNameLimit),
                             existing ? std::optional(existing->id) : std::nullopt);
  }
  folder.videos = std::move(videos);
  folder.browserSync = std::move(state);
  auto copy = folders();
  if (position) {
    copy[*position] = std::move(folder);
  } else {
    copy.push_back(std::move(folder));
  }
  const auto count = static_cast<std::int64_t>(browserIDs.size());
  if (!save(std::move(copy))) return std::nullopt;
  return count;
}

std::optional<std::string> FavoritesStore::savePlaylist(std::string_view sourceID, std::string_view named,
                                                        const std::vector<FavoriteVideo>& videos) {
  if (!isLoaded()) return std::nullopt;
  std::vector<FavoriteVideo> usable;
  std::unordered_set<std::string> seen;
  for (const auto& video : videos) {
    // The order of the tests matters: an id without a watch page never enters `seen`, so below it
    // does not push out a video the folder already holds.
    if (video.url() && seen.insert(video.id).second) usable.push_back(video);
  }
  if (usable.empty()) {
    setMessage(L10n::t("播放列表中没有可保存的视频。"));
    return std::nullopt;
  }
  auto copy = folders();
  if (const auto position = indexOfSource(sourceID)) {
    auto& folder = copy[*position];
    // The given videos come first and replace held copies with the same id; the folder's other
    // videos follow. The folder keeps its name, and `named` is not used.
    for (const auto& video : folder.videos) {
      if (!seen.contains(video.id)) usable.push_back(video);
    }
    folder.videos = std::move(usable);
    // Copied before `copy` is moved away, since `folder` refers into it.
    const std::string id = folder.id;
    if (!save(std::move(copy))) return std::nullopt;
    return id;
  }
  std::string base = prefixCharacters(trimmed(named), kNameLimit);
  // Stands in for a name that is blank once trimmed, which validateFolders would reject.
  if (base.empty()) base = "YouTube Playlist";
  FavoriteFolder folder{
      newUUID(),   uniqueName(base, std::nullopt), std::move(usable), std::string(sourceID), std::nullopt, std::nullopt,
      std::nullopt};
  const std::string id = folder.id;
  copy.push_back(std::move(folder));
  if (!save(std::move(copy))) return std::nullopt;
  return id;
}

}  // namespace Nimbrel::Library
