/*
 * Builds fixed playlist records, a seeded database and watch-page JSON that tests can compare
 * against exact values. The record builders touch no database, while seed_users opens its own pool
 * and migrates before it inserts anything. The JSON side works in two steps: panel_entry returns
 * finished JSON text, and watch_data joins such texts into its contents array without parsing
 * them. An entry that is not valid JSON therefore spoils the whole page.
 */
#include "tests/server/content/playlists/handmade_playlists.hpp"

#include "lib/json/writer.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <sstream>

namespace PlaylistsTest {

namespace json = boost::json;

const Pavona::Time kMade{std::chrono::seconds(1'600'000'000)};

Pavona::PavonaPlaylist own_playlist(const std::string& id, const std::string& title, Pavona::PlaylistPrivacy privacy,
                                    const std::string& author) {
  Pavona::PavonaPlaylist playlist;
  playlist.title = title;
  playlist.id = id;
  playlist.author = author;
  playlist.description = "about <this>";
  playlist.created = kMade;
  playlist.updated = playlist.created;
  playlist.privacy = privacy;
  return playlist;
}

Pavona::PlaylistVideo playlist_entry(const std::string& plid, std::int64_t key, const std::string& id,
                                     const std::string& author, const std::string& title) {
  // Filled by position, with the title ahead of the id, unlike the parameter order above. A field
  // added or moved in PlaylistVideo shifts these values.
  return {title, id, author, "UCauthor", 125, kMade, plid, key, false};
}

Pavona::Core::Task<void> seed_users(std::string url, std::vector<std::string> emails) {
  Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(url);
  std::ostringstream quiet;
  Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
  co_await migrator.migrate();
  for (const std::string& email : emails) {
    Pavona::User user;
    user.email = email;
    // The 44-character token is the same for all the users, so only the email and the session id
    // tell them apart.
    user.token = std::string(44, 't');
    co_await Pavona::Database::Users::insert(pool, user);
    co_await Pavona::Database::SessionIDs::insert(pool, "session-" + email, email);
  }
}

std::string panel_entry(const std::string& id, int index, const std::string& text) {
  // Caller text is set as JSON strings and escaped by the writer, so quotes or markup in it cannot
  // break the entry. Only the integer index is spliced into raw JSON.
  json::object title;
  title["simpleText"] = text;
  json::object renderer;
  renderer["videoId"] = id;
  renderer["title"] = title;
  renderer["longBylineText"] =
      json::parse(R"({"runs":[{"text":"","navigationEndpoint":{"browseEndpoint":{"browseId":"UCa"}}}]})");
  renderer["longBylineText"].as_object()["runs"].as_array()[0].as_object()["text"] = text == "t" ? "author" : text;
  renderer["lengthText"] = json::parse(R"({"simpleText":"3:01"})");
  renderer["navigationEndpoint"] = json::parse(R"({"watchEndpoint":{"index":)" + std::to_string(index) + "}}");
  json::object item;
  item["playlistPanelVideoRenderer"] = renderer;
  return Json::write(item);
}

std::string watch_data(const std::vector<std::string>& entries, const std::string& title) {
  std::string list;
  for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
  // Writing the title as a JSON value gives it its quotes and escapes; the literal below adds
  // none.
  json::value title_text = json::string(title);
  return R"({"contents":{"twoColumnWatchNextResults":{"playlist":{"playlist":{"title":)" + Json::write(title_text) +
         R"(,"contents":[)" + list + "]}}}}}";
}

}  // namespace PlaylistsTest
