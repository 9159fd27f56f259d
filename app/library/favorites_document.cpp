/*
 * Turns favourite folders into JSON and back, and reduces reading the favourites file to one
 * outcome the caller can act on. Bytes are read up to a limit, decoded strictly, turned into
 * records and then checked against the folder rules; a DecodeError on that path ends as the
 * unreadable outcome. The bare array of videos is tried only after the document form fails to
 * decode, and its bytes are backed up before the migrated folders are returned. The record codec
 * takes the date form as a parameter, and the favourites file uses the numeric one.
 */
#include "app/library/favorites_document.hpp"

#include "app/library/favorite_folder_style.hpp"
#include "app/library/iso_date.hpp"
#include "app/platform/strict_json.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/json/writer.hpp"

#include <boost/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace Nimbrel::Library {

namespace json = boost::json;

namespace FavoritesJSON {

namespace {
json::value dateValue(Date date, DateForm dates) {
  if (dates == DateForm::iso8601) return json::value(IsoDate::format(date));
  return json::value(date);
}
// An absent member and an explicit null both mean no date; a value of the wrong kind still throws.
std::optional<Date> optionalDate(const json::object& object, std::string_view key, DateForm dates) {
  const auto it = object.find(key);
  if (it == object.end() || it->value().is_null()) return std::nullopt;
  return decodeDate(it->value(), key, dates);
}
Date requiredDate(const json::object& object, std::string_view key, DateForm dates) {
  const auto it = object.find(key);
  if (it == object.end()) throw DecodeError("missing member " + std::string(key));
  return decodeDate(it->value(), key, dates);
}
json::array textArray(const std::vector<std::string>& texts) {
  json::array out;
  for (const auto& text : texts) out.emplace_back(text);
  return out;
}
std::vector<std::string> texts(const json::array& array) {
  std::vector<std::string> out;
  out.reserve(array.size());
  for (const auto& element : array) out.push_back(Member::textElement(element));
  return out;
}
}  // namespace

Date decodeDate(const json::value& value, std::string_view key, DateForm dates) {
  if (dates == DateForm::iso8601) {
    if (!value.is_string()) throw DecodeError("member " + std::string(key) + " is not a date");
    const auto date = IsoDate::parse(value.get_string());
    if (!date) throw DecodeError("member " + std::string(key) + " is not a date");
    return *date;
  }
  // Member::date looks a value up by key in an object, so the lone value is wrapped in one under
  // its own key.
  json::object holder;
  holder[key] = value;
  return Member::date(holder, key);
}

json::value encode(const FavoriteVideo& video, DateForm dates) {
  return json::object{
      {"id", video.id}, {"title", video.title}, {"author", video.author}, {"savedAt", dateValue(video.savedAt, dates)}};
}

json::value encode(const FavoriteFolder& folder, DateForm dates) {
  json::object out;
  out["id"] = folder.id;
  out["name"] = folder.name;
  json::array videos;
  for (const auto& video : folder.videos) videos.push_back(encode(video, dates));
  out["videos"] = std::move(videos);
  // Optional members are left out when unset instead of being written as null; decodeFolder reads
  // their absence back as unset.
  if (folder.sourcePlaylistID) out["sourcePlaylistID"] = *folder.sourcePlaylistID;
  if (folder.iconName) out["iconName"] = *folder.iconName;
  if (folder.colorHex) out["colorHex"] = *folder.colorHex;
  if (const auto& sync = folder.browserSync) {
    json::object state;
    state["videoIDs"] = textArray(sync->videoIDs);
    // An empty list is still written, so "no local videos" and "never recorded" stay distinct
    // after a round trip.
    if (sync->localVideoIDs) state["localVideoIDs"] = textArray(*sync->localVideoIDs);
    state["title"] = sync->title;
    state["syncedAt"] = dateValue(sync->syncedAt, dates);
    if (sync->capturedAt) state["capturedAt"] = dateValue(*sync->capturedAt, dates);
    out["browserSync"] = std::move(state);
  }
  return out;
}

FavoriteVideo decodeVideo(const json::value& value, DateForm dates) {
  const auto& object = Member::asObject(value);
  return {Member::text(object, "id"), Member::text(object, "title"), Member::text(object, "author"),
          requiredDate(object, "savedAt", dates)};
}

FavoriteFolder decodeFolder(const json::value& value, DateForm dates) {
  const auto& object = Member::asObject(value);
  FavoriteFolder folder;
  // Ids are brought to one canonical spelling here, so validateFolders can find repeats by plain
  // string comparison.
  const auto id = canonicalUUID(Member::text(object, "id"));
  if (!id) throw DecodeError("folder id is not a UUID");
  folder.id = *id;
  folder.name = Member::text(object, "name");
  for (const auto& video : Member::array(object, "videos")) {
    folder.videos.push_back(decodeVideo(video, dates));
  }
  folder.sourcePlaylistID = Member::optionalText(object, "sourcePlaylistID");
  folder.iconName = Member::optionalText(object, "iconName");
  folder.colorHex = Member::optionalText(object, "colorHex");
  if (const auto it = object.find("browserSync"); it != object.end() && !it->value().is_null()) {
    const auto& state = Member::asObject(it->value());
    BrowserPlaylistSyncState sync;
    sync.videoIDs = texts(Member::array(state, "videoIDs"));
    // Missing or null leaves the list unset, but any other value that is not an array rejects the
    // whole folder.
    if (const auto local = state.find("localVideoIDs"); local != state.end() && !local->value().is_null()) {
      if (!local->value().is_array()) throw DecodeError("localVideoIDs is not an array");
      sync.localVideoIDs = texts(local->value().get_array());
    }
    sync.title = Member::text(state, "title");
    sync.syncedAt = requiredDate(state, "syncedAt", dates);
    sync.capturedAt = optionalDate(state, "capturedAt", dates);
    folder.browserSync = std::move(sync);
  }
  return folder;
}

}  // namespace FavoritesJSON

std::string encodeFavoritesDocument(const std::vector<FavoriteFolder>& folders) {
  json::array array;
  for (const auto& folder : folders) {
    array.push_back(FavoritesJSON::encode(folder, DateForm::referenceSeconds));
  }
  return Json::write_pretty(json::object{{"folders", std::move(array)}});
}

void validateFolders(const std::vector<FavoriteFolder>& folders) {
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> names;
  for (const auto& folder : folders) {
    if (!ids.insert(folder.id).second) throw DecodeError("repeated folder id");
    // Names are compared trimmed and lower-cased, so " Music" and "music" count as a repeat. The
    // folder itself keeps its name as written.
    const std::string name = trimmed(folder.name);
    if (!names.insert(lowercased(name)).second) throw DecodeError("repeated folder name");
    if (name.empty()) throw DecodeError("empty folder name");
    if (characterCount(name, 80) > 80) throw DecodeError("folder name too long");
    if (!FavoriteFolderStyle::isValid(folder.iconName, folder.colorHex)) {
      throw DecodeError("invalid folder style");
    }
    // The set is new for each folder: one video may sit in several folders, but only once in each.
    std::unordered_set<std::string> videos;
    for (const auto& video : folder.videos) {
      if (!validVideoID(video.id) || !videos.insert(video.id).second) {
        throw DecodeError("invalid or repeated video");
      }
    }
  }
}

// The stable sort keeps videos with equal savedAt in their given order. Folder ids are new on
// every call, so two calls never give equal folders; the result has to be saved for the ids to
// last.
std::vector<FavoriteFolder> defaultFolders(std::vector<FavoriteVideo> videos) {
  std::stable_sort(videos.begin(), videos.end(), [](const auto& a, const auto& b) { return a.savedAt > b.savedAt; });
  std::vector<FavoriteFolder> out(2);
  out[0].id = newUUID();
  out[0].name = "Watch Later";
  out[1].id = newUUID();
  out[1].name = "Favorite";
  out[1].videos = std::move(videos);
  return out;
}

namespace {

// Writes `bytes` to a new file at `path`; false when something is there or writing fails.
bool writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes creation fail if anything already has this name, so an earlier backup is never
  // overwritten. Mode 0600 limits the file to its owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `done`; a call interrupted
    // by a signal is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Success is reported only once the data is flushed to disk, because the caller goes on to let
  // the original be replaced.
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  // A partial file must not stay: readFavoritesFile takes any existing backup as complete and
  // would not write it again.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

FavoritesReadResult parseFavoritesDocument(std::string_view bytes) {
  using Outcome = FavoritesReadResult::Outcome;
  json::value document;
  try {
    // The document form nests five levels at its deepest (root, folders, folder, browserSync,
    // videoIDs), well within the depth limit.
    document = Platform::decodeJson(bytes, {.maxBytes = kFavoritesMaxBytes, .maxDepth = 32});
  } catch (const Platform::JsonDecodeError&) {
    return {};
  }
  std::vector<FavoriteFolder> folders;
  // Set only after every folder has decoded. If one throws, `folders` may be partly filled, but it
  // is either dropped or replaced by the migrated list below.
  bool documentForm = false;
  try {
    const auto& root = Member::asObject(document);
    for (const auto& folder : Member::array(root, "folders")) {
      folders.push_back(FavoritesJSON::decodeFolder(folder, DateForm::referenceSeconds));
    }
    documentForm = true;
  } catch (const DecodeError&) {
  }
  if (documentForm) {
    // A document that decodes but breaks a rule is unreadable as a whole; no folder is skipped or
    // repaired.
    try {
      validateFolders(folders);
    } catch (const DecodeError&) {
      return {};
    }
    return {Outcome::loaded, std::move(folders)};
  }
  std::vector<FavoriteVideo> videos;
  try {
    if (!document.is_array()) return {};
    for (const auto& video : document.get_array()) {
      videos.push_back(FavoritesJSON::decodeVideo(video, DateForm::referenceSeconds));
    }
    // The videos all go into "Favorite", and validation then rejects an invalid or repeated video
    // id, so a flawed old list is not migrated in part.
    folders = defaultFolders(std::move(videos));
    validateFolders(folders);
  } catch (const DecodeError&) {
    return {};
  }
  return {Outcome::migrated, std::move(folders)};
}

FavoritesReadResult readFavoritesFile(const std::filesystem::path& path) {
  using Outcome = FavoritesReadResult::Outcome;
  std::string bytes;
  try {
    bytes = Files::read_bounded(path, kFavoritesMaxBytes, Files::Links::refuse);
  } catch (const std::filesystem::filesystem_error& error) {
    // Only a file that is truly absent yields default folders. Any other failure, such as a
    // refused link or missing permission, must not look like an empty library, or the caller would
    // write defaults over it.
    if (error.code() == std::errc::no_such_file_or_directory) {
      return {Outcome::missing, defaultFolders({})};
    }
    return {};
  }
  auto result = parseFavoritesDocument(bytes);
  if (result.outcome != Outcome::migrated) return result;
  auto backup = path;
  backup += ".single-folder-backup";
  std::error_code ignored;
  // symlink_status does not follow links, so even a dangling link counts as an existing backup and
  // is left alone. If a needed backup cannot be written, the result is unreadable and the
  // migration does not go ahead.
  if (!std::filesystem::exists(std::filesystem::symlink_status(backup, ignored)) && !writeNewFile(backup, bytes)) {
    return {};
  }
  return result;
}

}  // namespace Nimbrel::Library
