#pragma once
// The library backup archive (format version 1): every folder, subscription and recently
// watched entry, with dates as ISO 8601 text; its checks, and the merge of an archive into
// the library.
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_document.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace Nimbrel::Library {

class FavoritesStore;

// One entry of the recently watched list.
struct WatchEntry {
  std::string id;
  std::string title;
  Date watchedAt = 0;

  bool operator==(const WatchEntry&) const = default;
};

struct LocalDataArchive {
  std::int64_t formatVersion = 1;
  Date exportedAt = 0;
  std::vector<FavoriteFolder> playlists;
  std::vector<ChannelSubscription> subscriptions;
  std::vector<WatchEntry> recentlyWatched;

  bool operator==(const LocalDataArchive&) const = default;
};

namespace LocalDataTransfer {

inline constexpr std::size_t kMaxArchiveBytes = 20'971'520;

class TransferError : public std::runtime_error {
 public:
  enum class Kind { invalidArchive, localDataUnavailable, writeFailed };
  explicit TransferError(Kind kind);
  Kind kind() const { return kind_; }
  // The translated user text.
  std::string userMessage() const;

 private:
  Kind kind_;
};

// Reads one archive file: a regular file of 1 to 20 MiB (else invalidArchive, unread), JSON of
// the archive (else DecodeError or the JSON decoder's error), then validated.
LocalDataArchive decode(const std::filesystem::path& contentsOf);
// The archive from its JSON text; throws DecodeError or Platform::JsonDecodeError.
LocalDataArchive decodeBytes(std::string_view bytes);
// Throws TransferError(invalidArchive) when any rule is broken.
void validate(const LocalDataArchive& archive);
// Pretty-printed, sorted keys, ISO 8601 dates.
std::string encode(const LocalDataArchive& archive);

bool hasUserData(const FavoritesStore& favorites, const ChannelSubscriptionStore& subscriptions,
                 const std::vector<WatchEntry>& history);

std::vector<FavoriteFolder> mergePlaylists(const std::vector<FavoriteFolder>& local,
                                           const std::vector<FavoriteFolder>& imported);
std::vector<ChannelSubscription> mergeSubscriptions(const std::vector<ChannelSubscription>& local,
                                                    const std::vector<ChannelSubscription>& imported);
std::vector<WatchEntry> mergeHistory(const std::vector<WatchEntry>& local, const std::vector<WatchEntry>& imported);

// Imports `archive` into the two stores (replacing, or merging when `merge`): the current
// library is first written as an archive into `backupsFolder`; when a store refuses, both
// stores are put back as they were and writeFailed is thrown. Returns the safety copy's path.
std::filesystem::path importArchive(const LocalDataArchive& archive, bool merge, FavoritesStore& favorites,
                                    ChannelSubscriptionStore& subscriptions, const std::vector<WatchEntry>& history,
                                    const std::filesystem::path& backupsFolder);

}  // namespace LocalDataTransfer
}  // namespace Nimbrel::Library
