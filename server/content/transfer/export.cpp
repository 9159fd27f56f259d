/*
 * Writes an account as one JSON document, straight into a string through a builder. The
 * subscriptions, history and preferences come from the `User` passed in, the playlists and their
 * video ids from the database.
 */
#include "server/content/transfer/export.hpp"

#include "lib/json/builder.hpp"
#include "server/base/config/config.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/html_to_content.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/users/user.hpp"

namespace Pavona::Users::Export {

namespace {

void strings(Json::Builder& json, std::string_view key, const std::vector<std::string>& values) {
  auto array = json.array(key);
  for (const std::string& value : values) json.value(value);
}

}  // namespace

// `user` is taken by value, so the coroutine keeps its own copy across the database reads.
Core::Task<std::string> to_pavona(Pg::Pool& db, User user) {
  const std::vector<PavonaPlaylist> playlists = co_await Database::Playlists::select_created(db, user.email);
  const std::int32_t limit = CONFIG().playlist_length_limit;
  std::string out;
  Json::Builder json(out);
  json.begin_object();
  strings(json, "subscriptions", user.subscriptions);
  strings(json, "watch_history", user.watched);
  json.key("preferences");
  user.preferences.to_json(json);
  json.key("playlists");
  json.begin_array();
  for (const PavonaPlaylist& playlist : playlists) {
    json.begin_object();
    json.field("title", playlist.title);
    // Escaping first makes a "<" in the stored description survive as a character instead of being
    // read as markup.
    json.field("description", Helpers::html_to_content(html_escape(playlist.description)));
    json.field("privacy", to_string(playlist.privacy));
    // One database read per playlist, awaited while the JSON object is still open; the builder and
    // `out` stay in the coroutine's frame meanwhile.
    const std::vector<std::string> videos =
        co_await Database::PlaylistVideos::select_ids(db, playlist.id, playlist.index, limit);
    strings(json, "videos", videos);
    json.end_object();
  }
  json.end_array();
  json.end_object();
  co_return out;
}

}  // namespace Pavona::Users::Export
