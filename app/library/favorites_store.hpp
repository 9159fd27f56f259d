#pragma once
// The one owner of favorites.json while a window lives: it publishes the folders and makes
// every change, each written to disk before it is published. A file it cannot read is left
// untouched and every change is refused until a reload reads it.
#include "app/library/document_store.hpp"
#include "app/library/favorites_document.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Orvel::Bridge {
struct BrowserPlaylist;
}

namespace Nimbrel::Library {

// favorites.json: the folders in order.
struct FavoritesFile {
  using Document = std::vector<FavoriteFolder>;
  static DocumentRead<Document> read(const std::filesystem::path& file);
  static std::string encode(const Document& folders);
  static std::string unreadableMessage(const std::filesystem::path& file);
  static std::string saveFailedMessage();
};

class FavoritesStore : public DocumentStore<FavoritesFile> {
 public:
  // favorites.json in the data root.
  static const std::filesystem::path& defaultFileURL();

  explicit FavoritesStore(std::filesystem::path fileURL);

  const std::vector<FavoriteFolder>& folders() const { return document(); }

  const FavoriteFolder* folder(std::string_view id) const;
  bool contains(std::string_view videoID) const;
  // A translated message when `name` cannot name a folder (other than `excluded`).
  std::optional<std::string> nameError(std::string_view name, const std::optional<std::string>& excluded) const;

  std::optional<std::string> createFolder(std::string_view name, const std::optional<std::string>& icon,
                                          const std::optional<std::string>& color);
  bool updateFolder(std::string_view id, std::string_view name, const std::optional<std::string>& icon,
                    const std::optional<std::string>& color);
  bool deleteFolder(std::string_view id);
  bool moveFolder(std::string_view id, std::string_view target, bool placeAfter);
  bool setMembership(const FavoriteVideo& video, const std::set<std::string>& folderIDs);
  // What remove() took out, for its undo.
  struct RemovedVideo {
    std::string folderID;
    FavoriteVideo video;
    std::size_t index = 0;
  };
  std::optional<RemovedVideo> remove(std::string_view videoID, std::string_view folderID);
  // Puts a removed video back where it was (or last, when the folder has shrunk since); false
  // when the folder is gone, holds the video again, or nothing can be saved.
  bool restore(const RemovedVideo& removed);
  bool replaceAll(const std::vector<FavoriteFolder>& folders);

  // Brings a playlist the browser captured into its synchronised folder; the number of
  // distinct videos synchronised, or nothing when not loaded or when the save failed.
  std::optional<std::int64_t> syncBrowserPlaylist(const Orvel::Bridge::BrowserPlaylist& playlist);
  // Saves a playlist page's videos as a folder, or into the folder an earlier save made.
  std::optional<std::string> savePlaylist(std::string_view sourceID, std::string_view named,
                                          const std::vector<FavoriteVideo>& videos);

 private:
  std::optional<std::size_t> indexOf(std::string_view id) const;
  std::optional<std::size_t> indexOfSource(std::string_view sourceID) const;
  std::string uniqueName(std::string_view base, const std::optional<std::string>& excluded) const;
};

}  // namespace Nimbrel::Library
