/*
 * Merges exported data into an account, from this server's own JSON document or from a NewPipe
 * archive. Both imports parse or unpack away from the event loop, then write subscriptions and
 * history through the database functions; the JSON import also takes preferences and playlists.
 * New channels and playlist videos may have to be fetched from the platform, so `check_fetches`
 * limits their number. The steps are awaited one after another, and later steps do not undo
 * earlier ones.
 */
#include "server/content/transfer/import.hpp"

#include "server/base/config/config.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/content/channels/channel_refresh.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/transfer/newpipe_database.hpp"
#include "server/content/transfer/outside_exports.hpp"
#include "server/content/transfer/pavona_document.hpp"
#include "server/content/transfer/temporary_file.hpp"
#include "server/content/transfer/zip_entry.hpp"
#include "server/content/users/history_merge.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_id.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>

namespace Pavona::Users::Import {

namespace {

// `values` without repeats, the first occurrence of each kept.
std::vector<std::string> first_occurrences(std::vector<std::string> values) {
  // The set keeps its own copy of each string, so moving `value` out afterwards does not disturb
  // the test for later ones.
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (std::string& value : values) {
    if (seen.insert(value).second) out.push_back(std::move(value));
  }
  return out;
}

// The video id of a watch-page link of any of the platform's hosts ("...watch?v=<id>"), or of
// a bare id; nothing for anything else.
std::optional<std::string> video_id_of(std::string_view url) {
  const std::size_t marker = url.find("watch?v=");
  // "watch?v=" is 8 characters long. Cutting to the id's length drops what follows, such as
  // "&t=10"; without the marker the whole text has to be an id.
  const std::string_view id = marker == std::string_view::npos ? url : url.substr(marker + 8, Videos::kVideoIdLength);
  if (!Videos::is_video_id(id)) return std::nullopt;
  return std::string(id);
}

// The channel id of a channel-page link ("/channel/<id>"), or of a bare id; nothing else.
std::optional<std::string> channel_id_of(std::string_view url) {
  const std::size_t marker = url.find("/channel/");
  // "/channel/" is 9 characters long and an id 24, so a tail such as "/videos" is cut off before
  // the test.
  const std::string_view id = marker == std::string_view::npos ? url : url.substr(marker + 9, 24);
  if (!is_channel_id(id)) return std::nullopt;
  return std::string(id);
}

// How many distinct ids of `ids` `known` lacks.
std::size_t new_ids(const std::vector<std::string>& known, const std::vector<std::string>& ids) {
  // Starts from the known ids and counts each successful insert: with A known, the list A, B, B
  // counts 1. The views stay valid because both vectors outlive the set.
  std::unordered_set<std::string_view> seen(known.begin(), known.end());
  std::size_t count = 0;
  for (const std::string& id : ids) {
    if (seen.insert(id).second) ++count;
  }
  return count;
}

}  // namespace

void check_fetches(std::size_t fetches) {
  const std::int32_t limit = CONFIG().import_fetch_limit;
  // A negative limit counts as 0, and reaching the limit exactly is allowed. An import that
  // fetches nothing therefore passes under any setting.
  if (fetches <= static_cast<std::size_t>(std::max(limit, 0))) return;
  throw ImportTooLarge("This import would fetch " + std::to_string(fetches) +
                       " channels and videos; an import may fetch at most " + std::to_string(limit) +
                       " (import_fetch_limit)");
}

namespace {

// An export document as read away from the loop: the document, the channels and videos its
// import would fetch, and and the document's history, each id at its last place.
struct ReadDocument {
  PavonaDocument document;
  std::size_t fetches = 0;
  std::optional<std::vector<std::string>> history;
};

// Runs away from the loop, so the playlist limit comes in as an argument instead of being read
// from the configuration here. Everything the fetch check needs is counted in this one pass,
// before anything is stored.
ReadDocument read_document(std::string_view body, const User& user, std::int32_t playlist_length_limit) {
  ReadDocument read{read_pavona_document(body), 0, std::nullopt};
  const PavonaDocument& document = read.document;
  if (document.subscriptions) read.fetches = new_ids(user.subscriptions, *document.subscriptions);
  const std::size_t entries = static_cast<std::size_t>(std::max(playlist_length_limit, 0));
  for (const ImportedPlaylist& playlist : document.playlists) {
    // Entries past the playlist limit are not counted, because `import_playlist` throws before it
    // gets to them. Entries without an id need no fetch and are not counted either.
    const std::size_t kept = std::min(playlist.videos.size(), entries);
    read.fetches += static_cast<std::size_t>(
        std::count_if(playlist.videos.begin(), playlist.videos.begin() + static_cast<std::ptrdiff_t>(kept),
                      [](const std::optional<std::string>& id) { return id.has_value(); }));
  }
  if (document.watch_history) {
    // Appended, an id already there moving to its new place: the last occurrence of each kept.
    // The database merges them into the history as it is then.
    std::vector<std::string> history = *document.watch_history;
    // Reversing twice turns "keep the first" into "keep the last": a, b, a, c becomes c, a, b, a,
    // then c, a, b, and ends as b, a, c.
    std::reverse(history.begin(), history.end());
    history = first_occurrences(std::move(history));
    std::reverse(history.begin(), history.end());
    read.history = std::move(history);
  }
  return read;
}

Core::Task<void> import_subscriptions(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                      Process::NotificationQueue& notices, const User& user,
                                      const std::vector<std::string>& ucids) {
  // No running total is passed, so these channels are checked against the limit on their own.
  co_await merge_subscriptions(platform, db, notices, user.email, user.subscriptions, ucids);
}

Core::Task<void> import_playlist(Pg::Pool& db, Videos::VideoMemory& memory, const User& user,
                                 const ImportedPlaylist& imported) {
  const PavonaPlaylist playlist = co_await create_playlist(db, imported.title, imported.privacy, user);
  co_await Database::Playlists::update_description(db, imported.description, playlist.id);
  const std::int32_t limit = CONFIG().playlist_length_limit;
  for (std::size_t position = 0; position < imported.videos.size(); ++position) {
    // The position counts entries without an id too. With a limit of 500, a list of 501 throws at
    // position 500, after the entries before it have been added.
    if (position >= static_cast<std::size_t>(std::max(limit, 0)))
      throw InfoException("Playlist cannot have more than " + std::to_string(limit) + " videos");
    const std::optional<std::string>& id = imported.videos[position];
    if (!id) continue;
    // The video is looked up first because the playlist entry is built from its data, not from the
    // id alone.
    const Video video = co_await Videos::get_video(db, memory, *id);
    PlaylistVideo entry = new_playlist_entry(video, playlist.id);
    co_await Database::PlaylistEntries::add(db, std::move(entry));
  }
}

}  // namespace

// Works in three steps: reduce the list to ids the account lacks, have those channels checked in
// one batch, then append the ones that were not reported missing. `email` and both lists are taken
// by value, so they stay alive across the awaits. The result is what the database append returns.
Core::Task<std::vector<std::string>> merge_subscriptions(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                         Process::NotificationQueue& notices, std::string email,
                                                         std::vector<std::string> current,
                                                         std::vector<std::string> imported, std::size_t* fetched) {
  // Views into `current`, which is left untouched below; the strings moved around later belong to
  // `imported` and `fresh`.
  const std::unordered_set<std::string_view> stored(current.begin(), current.end());
  std::vector<std::string> fresh;
  for (std::string& id : first_occurrences(std::move(imported))) {
    if (!stored.contains(id)) fresh.push_back(std::move(id));
  }
  // `fetched` carries a total over several calls of one import. With a limit of 100 and 60 already
  // counted, 50 new channels make 110 and throw, and the total stays at 60 because it is updated
  // after the check.
  const std::size_t before = fetched ? *fetched : 0;
  check_fetches(before + fresh.size());
  if (fetched) *fetched = before + fresh.size();
  const std::vector<ChannelCheck> checks = co_await check_batch_channels(platform, db, notices, fresh);
  std::vector<std::string> kept;
  for (std::size_t position = 0; position < fresh.size(); ++position) {
    // The result of each check is matched to its channel by position, so `fresh` must keep its
    // order and size until this loop is done.
    if (checks[position] != ChannelCheck::Missing) kept.push_back(std::move(fresh[position]));
  }
  co_return co_await Database::Users::append_subscriptions(db, kept, email);
}

std::vector<std::string> history_to_merge(std::vector<std::string> imported) {
  std::vector<std::string> distinct = first_occurrences(std::move(imported));
  // The stored history holds at most kWatchHistoryLimit of these, so the newest of the others
  // are among the last twice that many.
  constexpr std::size_t kKept = 2 * Database::Users::kWatchHistoryLimit;
  // Trims from the front, as the newest entries stand last. If the history limit were 3, ten
  // distinct ids would be cut to the last 6; at most 3 of those can be stored already, which
  // leaves at least 3 new ones to fill the history.
  if (distinct.size() > kKept) distinct.erase(distinct.begin(), distinct.end() - static_cast<std::ptrdiff_t>(kKept));
  return distinct;
}

Core::Task<std::vector<std::string>> merge_watch_history(Pg::Pool& db, std::string email,
                                                         std::vector<std::string> imported) {
  co_return co_await Database::Users::append_watch_history(db, history_to_merge(std::move(imported)), email);
}

// Stores in a fixed order: subscriptions, history, preferences, then playlists one by one. A part
// the document lacks is skipped and leaves the account's own data as it is. An exception ends the
// import where it stands, with the earlier parts stored.
Core::Task<void> from_pavona(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db, Videos::VideoMemory& memory,
                             Process::NotificationQueue& notices, User user, std::string body) {
  const std::int32_t playlist_length_limit = CONFIG().playlist_length_limit;
  // Captures `body` and `user` by reference; both live in this coroutine's frame, which stays
  // suspended until the parse is done.
  auto read = [&body, &user, playlist_length_limit] { return read_document(body, user, playlist_length_limit); };
  const ReadDocument read_back = co_await Core::parse_off_loop(body.size(), std::move(read));
  const PavonaDocument& document = read_back.document;
  // Covers channels and playlist videos together and comes before the first write, so a document
  // that is too large changes nothing.
  check_fetches(read_back.fetches);
  if (document.subscriptions) co_await import_subscriptions(platform, db, notices, user, *document.subscriptions);
  if (read_back.history) co_await Database::Users::move_to_watch_history(db, *read_back.history, user.email);
  if (document.preferences) {
    const Preferences preferences = Preferences::from_json(*document.preferences);
    co_await Database::Users::update_preferences(db, preferences, user.email);
  }
  for (const ImportedPlaylist& playlist : document.playlists) co_await import_playlist(db, memory, user, playlist);
}

// Unpacks the archive's database into a temporary file, opens it and reads the links of watched
// streams and subscribed channels. Each of these steps goes through `run_blocking`, as it inflates
// data or touches the disk. Links that give no valid id, such as those of other services, are
// skipped. The result is false when the archive yields no "newpipe.db", and nothing has been
// stored then.
Core::Task<bool> from_newpipe(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                              Process::NotificationQueue& notices, User user, std::string body) {
  auto inflate = [&body] { return read_zip_entry(body, "newpipe.db", kMaxNewPipeDatabaseSize); };
  std::optional<std::string> content = co_await Core::run_blocking(std::move(inflate));
  if (!content) co_return false;

  auto write = [&content] { return std::make_unique<TemporaryFile>("newpipe", *content); };
  const std::unique_ptr<TemporaryFile> file = co_await Core::run_blocking(std::move(write));
  // Frees the unpacked database, which can be large, once it is on disk. This has to wait for the
  // write, whose lambda refers to `content`.
  content.reset();
  // Declared after the file, so the database is closed before the file is removed.
  auto open = [&file] { return std::make_unique<NewPipeDatabase>(file->path()); };
  const std::unique_ptr<NewPipeDatabase> database = co_await Core::run_blocking(std::move(open));

  auto read_streams = [&database] { return database->urls("streams"); };
  const std::vector<std::string> streams = co_await Core::run_blocking(std::move(read_streams));
  std::vector<std::string> watched;
  for (const std::string& url : streams) {
    if (std::optional<std::string> id = video_id_of(url)) watched.push_back(std::move(*id));
  }
  // The ids keep the order in which the database lists the streams; `history_to_merge` treats the
  // last ones as the newest.
  co_await merge_watch_history(db, user.email, std::move(watched));

  auto read_subscriptions = [&database] { return database->urls("subscriptions"); };
  const std::vector<std::string> pages = co_await Core::run_blocking(std::move(read_subscriptions));
  std::vector<std::string> channels;
  for (const std::string& url : pages) {
    if (std::optional<std::string> id = channel_id_of(url)) channels.push_back(std::move(*id));
  }
  // Counts only distinct channels the account does not have yet, so importing the same archive
  // again is not refused for channels already subscribed.
  check_fetches(new_ids(user.subscriptions, channels));
  co_await import_subscriptions(platform, db, notices, user, channels);
  co_return true;
}

}  // namespace Pavona::Users::Import
