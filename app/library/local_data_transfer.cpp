/*
 * Moves the library's folders, subscriptions and watch history in and out of a single JSON backup.
 * Reading goes from decode through decodeBytes, which checks the shape, to validate, which checks
 * the limits and record rules; encode writes the same members back. importArchive takes a snapshot
 * of the present data, merges or replaces, validates the result, writes the snapshot to a safety
 * copy and then changes the two stores. The order matters: neither store is given new contents
 * until the safety copy is on disk, and the snapshot is also what a failed import puts back.
 */
#include "app/library/local_data_transfer.hpp"

#include "app/library/favorites_store.hpp"
#include "app/library/iso_date.hpp"
#include "app/platform/strict_json.hpp"
#include "app/translations/l10n.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/json/writer.hpp"

#include <boost/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace Nimbrel::Library::LocalDataTransfer {

namespace json = boost::json;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind that lacks a text.
std::string_view sourceText(TransferError::Kind kind) {
  switch (kind) {
    case TransferError::Kind::invalidArchive: return "备份文件无效或版本不受支持，本地数据未修改。";
    case TransferError::Kind::localDataUnavailable: return "无法读取当前本地数据，原文件已保留。";
    case TransferError::Kind::writeFailed: return "导入失败，已尝试恢复导入前的数据。";
  }
  return {};
}

// Fails on more than 50 entries, an invalid or repeated id, or a title of nothing but white space.
// The limit must agree with the cut in mergeHistory, or merged histories would be refused.
bool historyIsValid(const std::vector<WatchEntry>& entries) {
  if (entries.size() > 50) return false;
  std::unordered_set<std::string> ids;
  for (const auto& entry : entries) {
    if (!validVideoID(entry.id) || !ids.insert(entry.id).second) return false;
    if (trimmed(entry.title).empty()) return false;
  }
  return true;
}

Date isoMember(const json::object& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) throw DecodeError("missing member " + std::string(key));
  return FavoritesJSON::decodeDate(it->value(), key, DateForm::iso8601);
}

}  // namespace

// what() carries the untranslated text; userMessage translates it when it is asked for.
TransferError::TransferError(Kind kind) : std::runtime_error(std::string(sourceText(kind))), kind_(kind) {}

std::string TransferError::userMessage() const { return L10n::t(sourceText(kind_)); }

// Checks structure and types but not limits, and throws DecodeError for a member that does not
// fit. The version number is read here and judged in validate, so bytes decoded directly still
// need that call.
LocalDataArchive decodeBytes(std::string_view bytes) {
  const json::value document = Platform::decodeJson(bytes, {.maxBytes = kMaxArchiveBytes, .maxDepth = 32});
  const auto& root = Member::asObject(document);
  LocalDataArchive archive;
  const auto version = root.find("formatVersion");
  // A version written as 1.0 is stored as a double and refused, as is the string "1".
  if (version == root.end() || !version->value().is_int64()) {
    throw DecodeError("formatVersion is not an integer");
  }
  archive.formatVersion = version->value().get_int64();
  archive.exportedAt = isoMember(root, "exportedAt");
  for (const auto& folder : Member::array(root, "playlists")) {
    archive.playlists.push_back(FavoritesJSON::decodeFolder(folder, DateForm::iso8601));
  }
  for (const auto& channel : Member::array(root, "subscriptions")) {
    // The flag must match the one encode passes to SubscriptionsJSON, so that both sides use the
    // same form.
    archive.subscriptions.push_back(SubscriptionsJSON::decode(channel, true));
  }
  for (const auto& value : Member::array(root, "recentlyWatched")) {
    const auto& entry = Member::asObject(value);
    archive.recentlyWatched.push_back(
        {Member::text(entry, "id"), Member::text(entry, "title"), isoMember(entry, "watchedAt")});
  }
  return archive;
}

// Callers must be ready for more than TransferError: a failing stat throws filesystem_error, and a
// malformed member comes out as DecodeError.
LocalDataArchive decode(const std::filesystem::path& contentsOf) {
  struct stat info {};
  if (::stat(contentsOf.c_str(), &info) != 0) {
    throw std::filesystem::filesystem_error("cannot read the backup", contentsOf,
                                            std::error_code(errno, std::generic_category()));
  }
  // Testing the type before opening keeps a FIFO from blocking the read. stat follows links, so a
  // link to a regular file passes this test. The size is tested for zero or less before the cast,
  // which would turn a negative value into a huge one.
  if (!S_ISREG(info.st_mode) || info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > kMaxArchiveBytes) {
    throw TransferError(TransferError::Kind::invalidArchive);
  }
  // The limit is applied again while reading, because the file can grow after stat.
  auto archive = decodeBytes(Files::read_bounded(contentsOf, kMaxArchiveBytes));
  validate(archive);
  return archive;
}

// Used for archives read from disk, for the snapshot of local data and for the merge result, so
// the limits hold for each of them. DecodeError from the record checks is turned into
// invalidArchive.
void validate(const LocalDataArchive& archive) {
  const auto invalid = [] { return TransferError(TransferError::Kind::invalidArchive); };
  if (archive.formatVersion != 1 || archive.playlists.size() > 500 || archive.subscriptions.size() > 10'000) {
    throw invalid();
  }
  try {
    validateFolders(archive.playlists);
    ChannelSubscriptionStore::validate(archive.subscriptions);
  } catch (const DecodeError&) {
    throw invalid();
  }
  if (!historyIsValid(archive.recentlyWatched)) throw invalid();
}

// The member names and the date form must stay in step with decodeBytes. Dates lose their fraction
// on the way: 12:00:00.7 is read back as 12:00:00.
std::string encode(const LocalDataArchive& archive) {
  json::array playlists;
  for (const auto& folder : archive.playlists) {
    playlists.push_back(FavoritesJSON::encode(folder, DateForm::iso8601));
  }
  json::array subscriptions;
  for (const auto& channel : archive.subscriptions) {
    subscriptions.push_back(SubscriptionsJSON::encode(channel, true));
  }
  json::array history;
  for (const auto& entry : archive.recentlyWatched) {
    history.push_back(
        json::object{{"id", entry.id}, {"title", entry.title}, {"watchedAt", IsoDate::format(entry.watchedAt)}});
  }
  return Json::write_pretty(json::object{{"formatVersion", archive.formatVersion},
                                         {"exportedAt", IsoDate::format(archive.exportedAt)},
                                         {"playlists", std::move(playlists)},
                                         {"subscriptions", std::move(subscriptions)},
                                         {"recentlyWatched", std::move(history)}});
}

// Tells whether anything differs from two empty, unstyled folders named "Watch Later" and
// "Favorite", in that order, with no subscriptions and no history. Renaming, swapping or deleting
// one of them already counts as user data.
bool hasUserData(const FavoritesStore& favorites, const ChannelSubscriptionStore& subscriptions,
                 const std::vector<WatchEntry>& history) {
  const auto& folders = favorites.folders();
  if (folders.size() != 2) return true;
  if (folders[0].name != "Watch Later" || folders[1].name != "Favorite") return true;
  for (const auto& folder : folders) {
    if (!folder.videos.empty() || folder.sourcePlaylistID || folder.iconName || folder.colorHex) {
      return true;
    }
  }
  if (!subscriptions.channels().empty()) return true;
  return !history.empty();
}

std::vector<FavoriteFolder> mergePlaylists(const std::vector<FavoriteFolder>& local,
                                           const std::vector<FavoriteFolder>& imported) {
  std::vector<FavoriteFolder> result = local;
  for (const auto& folder : imported) {
    // The first folder that agrees on id, source or name wins; the three tests have no priority
    // over one another across folders. Two absent sources are not a match. The search covers
    // folders appended earlier in this loop, so two imported folders of the same name end up as
    // one.
    const auto match = std::find_if(result.begin(), result.end(), [&](const FavoriteFolder& own) {
      return own.id == folder.id ||
             (own.sourcePlaylistID && folder.sourcePlaylistID && *own.sourcePlaylistID == *folder.sourcePlaylistID) ||
             equalIgnoringCase(own.name, folder.name);
    });
    if (match == result.end()) {
      result.push_back(folder);
      continue;
    }
    std::unordered_set<std::string> held;
    for (const auto& video : match->videos) held.insert(video.id);
    for (const auto& video : folder.videos) {
      // Inserting into held while testing also drops repeats within the imported folder. Local [a,
      // b] with imported [b, c] gives [a, b, c], the local order first.
      if (held.insert(video.id).second) match->videos.push_back(video);
    }
    // The local style wins, and an imported one fills in just what is missing.
    if (!match->iconName) match->iconName = folder.iconName;
    if (!match->colorHex) match->colorHex = folder.colorHex;
  }
  return result;
}

namespace {

// Newer wins, equal keeps the held one; the result is newest first, ties in first-seen order.
template <typename Record, typename Time>
std::vector<Record> mergeNewest(const std::vector<Record>& local, const std::vector<Record>& imported, Time time) {
  // With local x at time 10 and y at 20, an imported x at 30 replaces x in its slot, and the sort
  // then gives x, y. The indexes stay right during the loop because records are replaced in place
  // or appended; sorting has to wait until the end.
  std::vector<Record> result = local;
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < result.size(); ++i) index.emplace(result[i].id, i);
  for (const auto& record : imported) {
    const auto it = index.find(record.id);
    if (it == index.end()) {
      index.emplace(record.id, result.size());
      result.push_back(record);
    } else if (time(result[it->second]) < time(record)) {
      result[it->second] = record;
    }
  }
  std::stable_sort(result.begin(), result.end(), [&](const Record& a, const Record& b) { return time(a) > time(b); });
  return result;
}

}  // namespace

std::vector<ChannelSubscription> mergeSubscriptions(const std::vector<ChannelSubscription>& local,
                                                    const std::vector<ChannelSubscription>& imported) {
  return mergeNewest(local, imported, [](const auto& s) { return s.subscribedAt; });
}

std::vector<WatchEntry> mergeHistory(const std::vector<WatchEntry>& local, const std::vector<WatchEntry>& imported) {
  auto result = mergeNewest(local, imported, [](const auto& e) { return e.watchedAt; });
  // The list is sorted newest first by now, so the cut drops the oldest entries.
  if (result.size() > 50) result.resize(50);
  return result;
}

std::filesystem::path importArchive(const LocalDataArchive& archive, bool merge, FavoritesStore& favorites,
                                    ChannelSubscriptionStore& subscriptions, const std::vector<WatchEntry>& history,
                                    const std::filesystem::path& backupsFolder) {
  // Reading both files again bases the snapshot on what is on disk, and an unreadable file stops
  // the import before anything is written.
  favorites.reload();
  subscriptions.reload();
  if (!favorites.isLoaded() || !subscriptions.isLoaded()) {
    throw TransferError(TransferError::Kind::localDataUnavailable);
  }
  const LocalDataArchive before{1, now(), favorites.folders(), subscriptions.channels(), history};
  try {
    // The snapshot must pass the rules of an archive, or the safety copy could not be imported
    // again later. A failure here concerns the local data, so the error kind is changed to say so.
    validate(before);
  } catch (const TransferError&) {
    throw TransferError(TransferError::Kind::localDataUnavailable);
  }
  LocalDataArchive target = archive;
  if (merge) {
    target.playlists = mergePlaylists(before.playlists, archive.playlists);
    target.subscriptions = mergeSubscriptions(before.subscriptions, archive.subscriptions);
    target.recentlyWatched = mergeHistory(before.recentlyWatched, archive.recentlyWatched);
  }
  // Two valid lists can merge into one over the limit: 300 local and 300 unrelated imported
  // folders make 600, above 500. This throws invalidArchive while both stores are still untouched.
  validate(target);
  // The fresh UUID in the name keeps an import from overwriting the safety copy of an earlier one.
  const auto safetyCopy = backupsFolder / ("Nimbrel-before-import-" + newUUID() + ".json");
  try {
    writeFile(safetyCopy, encode(before));
  } catch (const std::exception&) {
    throw TransferError(TransferError::Kind::writeFailed);
  }
  // Subscriptions are replaced just when the folders went through, since && stops at the first
  // failure.
  if (favorites.replaceAll(target.playlists) && subscriptions.replaceAll(target.subscriptions)) {
    return safetyCopy;
  }
  // Either store may have refused, so both are given the snapshot. The error is thrown whatever
  // these two calls return, and its text speaks of an attempt to restore.
  favorites.replaceAll(before.playlists);
  subscriptions.replaceAll(before.subscriptions);
  throw TransferError(TransferError::Kind::writeFailed);
}

}  // namespace Nimbrel::Library::LocalDataTransfer
