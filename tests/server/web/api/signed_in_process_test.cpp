// The signed-in part of the JSON API from the server program with its PostgreSQL database, in
// front of the fake platform (the recordings and the hand-made refusals of
// tests/fixtures/platform-handmade): the user's playlists, preferences, watch history,
// subscription feed and subscriptions. Every suite signs in as users of its own, seeded in the
// database with a session.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/tokens.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/web/api/handmade_server.hpp"
#include "tests/support/run.hpp"

namespace {

namespace json = boost::json;
using Pavona::PlaylistPrivacy;
using Pavona::Core::Task;

// The server's public address, from the configuration below.
const std::string kBase = "https://nimbrel.example";
// The key the test configuration signs tokens with (StartupTest::config_text).
const std::string kSigningKey = "e2e-signing-key";
// Together these give the public address in kBase: https, the domain, and no port written out. The
// Location headers of created playlists and entries are compared with it.
const std::string kConfig = "domain: \"nimbrel.example\"\nhttps_only: true\nexternal_port: 443\n";

// The hand-made companion answers (tests/fixtures/platform-handmade/cases/refused-videos)
// refuse goneVideo01 as a video that does not exist and refusedVid1 with another reason.

// Video ids of watch histories.
const std::string kA = "aaaaaaaaaaa";
const std::string kB = "bbbbbbbbbbb";
// Like the other two it is eleven characters long, the length the history endpoints accept: kA
// with one letter more is refused as an invalid id.
const std::string kC = "ccccccccccc";

// The first recorded video the platform plays, with its recorded details.
struct PlayableVideo {
  std::string id;
  std::string title;
  std::string author;
  // Taken from the recorded channelId; an added playlist entry must report it as its authorId.
  std::string ucid;
};

// Walks the recordings in order and passes over those without a player answer, with a playability
// status other than OK, or without video details. The first that is left is returned. With none
// left the result is empty, and the tests that need a playable video skip themselves instead of
// failing.
std::optional<PlayableVideo> playable_video() {
  for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) {
    if (!video.player) continue;
    const json::value player(*video.player);
    if (VideosTest::text_at(player, {"playabilityStatus", "status"}) != "OK") continue;
    const json::value* details = Json::find(player, "videoDetails");
    if (!details) continue;
    return PlayableVideo{video.video_id, VideosTest::text_at(*details, {"title"}),
                         VideosTest::text_at(*details, {"author"}), VideosTest::text_at(*details, {"channelId"})};
  }
  return std::nullopt;
}

// Builds a playlist without entries; tests add those separately through PlaylistEntries::add.
// Created and updated hold the same fixed moment in the past, so a test can tell whether a request
// moved the updated time.
Pavona::PavonaPlaylist playlist_of(const std::string& id, const std::string& owner, PlaylistPrivacy privacy) {
  Pavona::PavonaPlaylist playlist;
  playlist.title = "Seeded";
  playlist.id = id;
  playlist.author = owner;
  playlist.description = "seeded description";
  playlist.created = Pavona::Time(std::chrono::seconds(1'600'000'000));
  playlist.updated = playlist.created;
  playlist.privacy = privacy;
  return playlist;
}

// The key decides both the video id and the entry's address. Key 1000 gives the video id
// "entry1000", so a test can read the order of a listing from the ids. In a path the key is
// written in hexadecimal: 0x2A is addressed as /videos/2A. The fields are filled by position, so
// their order here must follow the struct.
Pavona::PlaylistVideo entry_of(const std::string& plid, std::int64_t key) {
  return {"Entry",  "entry" + std::to_string(key),
          "Author", "UCauthor",
          60,       Pavona::Time(std::chrono::seconds(1'600'000'000)),
          plid,     key,
          false};
}

// A channel stored now, so that the server does not fetch it.
Pavona::PavonaChannel channel(const std::string& id, const std::string& author) {
  return {id, author, Pavona::current_time(), false, std::nullopt};
}

// The preferences of a user who chose none: the server has no configured defaults.
Pavona::Users::Preferences defaults() { return {}; }

// A 35-character playlist id made of `stem` repeated.
std::string plid_of(const std::string& stem) {
  // The stem is appended until the id has at least 35 characters, then the surplus is cut: "x"
  // gives PVPL and 31 times x. An empty stem would loop for ever. Stems that repeat to the same
  // text, such as "a" and "aa", give the same id, as do stems that differ only after their 31st
  // character, so tests sharing a database need stems that differ early.
  std::string id = "PVPL";
  while (id.size() < 35) id += stem;
  return id.substr(0, 35);
}

// Gives a test three tools: with_db and the helpers on it seed and read the database directly,
// call and call_with_token send requests as a user, and error_of reads a refusal. The server is
// started once for a suite and its tests share the database, so each test works with email
// addresses of its own.
class SignedInApi : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() {
    // The account reader of this process takes the defaults of an unconfigured server, as
    // the server under test has them.
    Pavona::set_config(Pavona::Config{});
    // Starts from the options of the hand-made server, which keeps the companion answers the
    // refusal tests rely on, and adds the public address and the tables the seeding writes to.
    TestSupport::ServerInFront::Options options = ApiTest::handmade_options();
    options.config = kConfig;
    options.tables = true;
    start(std::move(options));
  }

  // Runs `work` with a pool on the server's database.
  template <class Work>
  static void with_db(Work work) {
    // Blocks until the work is done, so what it stored is there before the next request goes out,
    // and variables it captured by reference can be read straight afterwards. The closure is a
    // parameter of with_db and so outlives the coroutine it starts; the pool lives in the frame of
    // the coroutine that awaits the work. Each call opens a pool of its own.
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      co_await work(pool);
    });
  }

  // A new account `email` with a session; `shape` may change it before it is stored.
  template <class Shape>
  static void add_user(const std::string& email, Shape shape) {
    Pavona::User user;
    user.email = email;
    // Not what requests sign in with: call sends the session id stored below.
    user.token = "token-" + email;
    user.preferences = defaults();
    // Starts as false so that the subscription tests can see a request turn it on.
    user.feed_needs_update = false;
    user.updated = Pavona::current_time();
    // Comes after the values above, so a test can override them, and before the insert, so its
    // changes are stored with the account.
    shape(user);
    with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
      co_await Pavona::Database::Users::insert(db, user);
      // The form "session-" and the address is an agreement with call and call_with_token, which
      // rebuild the id from the email alone. Changing it in one place signs every test out.
      co_await Pavona::Database::SessionIDs::insert(db, "session-" + email, email);
    });
  }
  static void add_user(const std::string& email) {
    add_user(email, [](Pavona::User&) {});
  }

  // Reads the account from the database and not through the API, so a test of a write does not
  // depend on the endpoint that reads the same value back.
  static Pavona::User stored_user(const std::string& email) {
    Pavona::User user;
    with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
      user = co_await Pavona::Database::Users::select_existing(db, email);
    });
    return user;
  }
  // Empty when no such playlist is stored. Tests rely on that after a deletion, and when they
  // check that a refused request created nothing. Callers that dereference the result at once have
  // seeded the playlist first.
  static std::optional<Pavona::PavonaPlaylist> stored_playlist(const std::string& id) {
    std::optional<Pavona::PavonaPlaylist> playlist;
    with_db(
        [&](Pavona::Pg::Pool& db) -> Task<void> { playlist = co_await Pavona::Database::Playlists::select(db, id); });
    return playlist;
  }
  static std::vector<Pavona::PavonaPlaylist> playlists_of(const std::string& email) {
    std::vector<Pavona::PavonaPlaylist> playlists;
    with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
      playlists = co_await Pavona::Database::Playlists::select_all(db, email);
    });
    return playlists;
  }

  // One request signed in as `email` with the session cookie (none: no session at all), with
  // `body` sent as `content_type`.
  static HttpTest::Reply call(const std::string& method, const std::string& target, const std::string& email,
                              const std::string& body = {}, const std::string& content_type = "application/json") {
    // An address that was never added still sends a cookie, but one naming a session the database
    // does not hold. Only an empty address leaves the header out.
    return send(method, target, email.empty() ? "" : "Cookie: SID=session-" + email + "\r\n", body, content_type);
  }
  // The same with an API token of `email`'s session granting `scopes`.
  static HttpTest::Reply call_with_token(const std::string& method, const std::string& target, const std::string& email,
                                         const std::vector<std::string>& scopes, const std::string& body = {}) {
    // The token is signed with the key the server checks with and names the session add_user
    // stored, so a refusal of it comes from its scopes. It travels form-encoded in the header.
    const std::string token = Pavona::Users::generate_response("session-" + email, scopes, kSigningKey);
    return send(method, target, "Authorization: Bearer " + Percent::form_encode(token) + "\r\n", body,
                "application/json");
  }
  static HttpTest::Reply send(const std::string& method, const std::string& target, std::string headers,
                              const std::string& body, const std::string& content_type) {
    // POST and PATCH announce their length even when the body is empty, so such a request reads as
    // one with a body of zero bytes. GET and DELETE without a body carry neither header.
    if (!body.empty() || method == "POST" || method == "PATCH") {
      headers += "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    HttpTest::Reply reply;
    TestSupport::run([&]() -> Task<void> {
      auto client = co_await HttpTest::Client::tcp(server->port());
      // The caller's headers are pasted in as they are, so each must end in its own line break.
      // The empty line after Connection ends the head, and the body follows directly.
      co_await client->send(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers +
                            "Connection: close\r\n\r\n" + body);
      // An answer to HEAD has no body even if its headers announce a length, so the reader is told
      // when the method is HEAD.
      reply = co_await client->read_reply(method == "HEAD");
    });
    return reply;
  }

  // Parsing undoes the JSON escapes, so callers compare the plain text of the message. A body that
  // is not JSON makes the parse throw, which fails the test.
  static std::string error_of(const HttpTest::Reply& reply) {
    const json::value answer = json::parse(reply.body);
    return std::string(Json::as_string(answer, "error"));
  }
};

// --- creating playlists -------------------------------------------------------------------------

struct CreateCase {
  // Goes into the account's address as well as the test's name, so it must be unique in the table.
  std::string name;
  std::string body;
  std::string content_type = "application/json";
  int status = 201;
  std::string error;  // for a refusal
  std::string title;  // stored, for a success
  PlaylistPrivacy privacy = PlaylistPrivacy::Public;
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages where
// it would otherwise dump the bytes of the struct. The PrintTo functions further down serve the
// same end.
void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

// The title given here is the one expected in the answer and the database, which differs from the
// posted one where the server cleans or shortens it.
CreateCase created(std::string name, std::string body, std::string title,
                   PlaylistPrivacy privacy = PlaylistPrivacy::Public, std::string content_type = "application/json") {
  return CreateCase{std::move(name), std::move(body), std::move(content_type), 201, "", std::move(title), privacy};
}

// Fills the success fields with values that are not looked at: a case whose status is not 201
// returns from the test before title and privacy are compared.
CreateCase refused(std::string name, std::string body, std::string error,
                   std::string content_type = "application/json") {
  return CreateCase{std::move(name),        std::move(body), std::move(content_type), 400, std::move(error), "",
                    PlaylistPrivacy::Public};
}

// Joins the server fixture with GoogleTest's parameter access. As a class of its own it is also a
// test suite of its own, so the server set-up runs again for it and its accounts do not meet those
// of the other suites.
class CreatePlaylist : public SignedInApi, public testing::WithParamInterface<CreateCase> {};

// Posts the body as a fresh user, then follows one of two paths. A refusal must leave the user
// without playlists and send no Location; a success must show the same id and title in the answer,
// the header and the stored row.
TEST_P(CreatePlaylist, AnswersAndStores) {
  const CreateCase& c = GetParam();
  const std::string email = "create-" + c.name + "@example.com";
  add_user(email);
  const HttpTest::Reply reply = call("POST", "/api/v1/auth/playlists", email, c.body, c.content_type);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  // Stops on the wrong status, because the branch below is chosen by the expected one and would
  // read the wrong kind of body.
  ASSERT_EQ(reply.status, c.status) << reply.body;
  const std::vector<Pavona::PavonaPlaylist> stored = playlists_of(email);
  if (c.status != 201) {
    // The message is pasted between quotes without escaping, so this comparison suits messages
    // free of quotes and backslashes, as those in the table are.
    EXPECT_EQ(reply.body, R"({"error":")" + c.error + R"("})");
    EXPECT_TRUE(stored.empty());
    EXPECT_FALSE(reply.header("Location"));
    return;
  }
  const json::value answer = json::parse(reply.body);
  ASSERT_EQ(answer.as_object().size(), 2u) << reply.body;
  const std::string id(Json::as_string(answer, "playlistId"));
  EXPECT_EQ(Json::as_string(answer, "title"), c.title);
  // Position 0 is the opening brace, so a find at 1 means the title is the first member.
  EXPECT_EQ(reply.body.find("\"title\""), 1u) << "title comes first";
  // PVPL and 31 more characters make 35, the length plid_of gives the seeded ids.
  EXPECT_TRUE(std::regex_match(id, std::regex("PVPL[A-Za-z0-9_-]{31}"))) << id;
  EXPECT_EQ(reply.header("Location"), kBase + "/api/v1/auth/playlists/" + id);
  // The user is new, so a single row is the one this request made; the indexing below needs it to
  // exist.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, id);
  EXPECT_EQ(stored[0].title, c.title);
  EXPECT_EQ(stored[0].privacy, c.privacy);
  EXPECT_EQ(stored[0].author, email);
  EXPECT_EQ(stored[0].video_count, 0);
  EXPECT_EQ(stored[0].description, "");

  // The location answers the playlist to its owner.
  const HttpTest::Reply read = call("GET", "/api/v1/auth/playlists/" + id, email);
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(Json::as_string(json::parse(read.body), "playlistId"), id);
}

// Cleaning takes out the angle brackets but keeps what stands between them: "a<b>c" becomes "abc",
// and "<>" an empty title, which is accepted where a missing one is not. Titles are cut at 150
// bytes without splitting a character: 149 y and a two-byte character make 151 bytes, and the
// whole character goes, leaving 149. Privacy is read in either case. A body with neither value is
// answered with the title's message, so the title is checked before the privacy.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CreatePlaylist,
    testing::Values(created("markup", R"({"title":"a<b>c","privacy":"public"})", "abc"),
                    created("long", R"({"title":")" + std::string(200, 'x') + R"(","privacy":"private"})",
                            std::string(150, 'x'), PlaylistPrivacy::Private),
                    created("cut-inside-character",
                            R"({"title":")" + std::string(149, 'y') + "\xC3\xA9" + R"(","privacy":"Unlisted"})",
                            std::string(149, 'y'), PlaylistPrivacy::Unlisted),
                    created("capitals", R"({"title":"Loud","privacy":"PUBLIC"})", "Loud"),
                    created("empty-title", R"({"title":"<>","privacy":"public"})", ""),
                    created("type-with-charset", R"({"title":"t","privacy":"public"})", "t", PlaylistPrivacy::Public,
                            "application/json; charset=utf-8"),
                    refused("hidden", R"({"title":"t","privacy":"hidden"})", "Invalid privacy setting."),
                    refused("no-privacy", R"({"title":"t"})", "Invalid privacy setting."),
                    refused("null-privacy", R"({"title":"t","privacy":null})", "Invalid privacy setting."),
                    refused("no-title", R"({"privacy":"public"})", "Invalid title."),
                    refused("null-title", R"({"title":null,"privacy":"public"})", "Invalid title."),
                    refused("form-body", "title=t&privacy=public", "Invalid title.",
                            "application/x-www-form-urlencoded"),
                    refused("json-array", R"([{"title":"t","privacy":"public"}])", "Invalid title."),
                    refused("no-body", "", "Invalid title.")),
    [](const testing::TestParamInfo<CreateCase>& info) {
      std::string name = info.param.name;
      // GoogleTest takes letters, digits and underscores in test names, so the dashes are
      // replaced. Two cases that differ only in dash and underscore would end up with one name.
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// Seeds 99 playlists, so that the first request makes the hundredth and is accepted and the second
// meets the limit. Trying both sides shows that the limit lies at exactly 100.
TEST_F(SignedInApi, TheHundredAndFirstPlaylistIsRefused) {
  const std::string email = "hundred@example.com";
  add_user(email);
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    for (int i = 0; i < 99; ++i) {
      // The loop number is part of the stem, h0_ to h98_, so the 99 ids differ.
      co_await Pavona::Database::Playlists::insert(
          db, playlist_of(plid_of("h" + std::to_string(i) + "_"), email, PlaylistPrivacy::Public));
    }
  });
  const std::string body = R"({"title":"one more","privacy":"public"})";
  EXPECT_EQ(call("POST", "/api/v1/auth/playlists", email, body).status, 201);
  const HttpTest::Reply refused = call("POST", "/api/v1/auth/playlists", email, body);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_of(refused), "User cannot have more than 100 playlists.");
  // The refused request stored nothing: 99 seeded and one created.
  EXPECT_EQ(playlists_of(email).size(), 100u);
}

// --- listing --------------------------------------------------------------------------------------

TEST_F(SignedInApi, TheListHoldsTheUsersPlaylistsOnly) {
  // Begins with a user who has no playlists, whose answer must be an empty array. Then it seeds
  // two playlists for the user and a public one for somebody else, which must stay out of the list
  // although anyone may read it.
  const std::string email = "lister@example.com";
  add_user(email);
  const HttpTest::Reply none = call("GET", "/api/v1/auth/playlists", email);
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.header("Content-Type"), "application/json");
  EXPECT_EQ(none.body, "[]");

  const std::string full = plid_of("listfull");
  const std::string empty = plid_of("listempty");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Playlists::insert(db, playlist_of(full, email, PlaylistPrivacy::Private));
    // Keys 1000 to 1119: twenty entries more than the list shows of one playlist, so that its cut
    // can be seen.
    for (int i = 0; i < 120; ++i) co_await Pavona::Database::PlaylistEntries::add(db, entry_of(full, 1000 + i));
    co_await Pavona::Database::Playlists::insert(db, playlist_of(empty, email, PlaylistPrivacy::Public));
    co_await Pavona::Database::Playlists::insert(
        db, playlist_of(plid_of("otherusers"), "other@example.com", PlaylistPrivacy::Public));
  });
  const json::value list = json::parse(call("GET", "/api/v1/auth/playlists", email).body);
  ASSERT_EQ(list.as_array().size(), 2u);
  for (const json::value& playlist : list.as_array()) {
    const std::string id(Json::as_string(playlist, "playlistId"));
    // The playlists are told apart by id, so the test does not depend on the order in which the
    // server lists them.
    ASSERT_TRUE(id == full || id == empty) << id;
    EXPECT_EQ(Json::as_string(playlist, "type"), "pavonaPlaylist");
    const json::array& videos = Json::as_array(playlist, "videos");
    if (id == empty) {
      EXPECT_TRUE(videos.empty());
      continue;
    }
    // Of the 120 entries the first hundred are listed in the order they were added: entry1000 at
    // position 0 and entry1099 at position 99.
    ASSERT_EQ(videos.size(), 100u);
    EXPECT_EQ(Json::as_string(videos[0], "videoId"), "entry1000");
    EXPECT_EQ(Json::as_string(videos[99], "videoId"), "entry1099");
  }
}

// --- whose playlist -------------------------------------------------------------------------------

struct OwnerCase {
  std::string name;
  std::optional<PlaylistPrivacy> privacy;  // of the other user's playlist; none: no playlist
  std::string method;
  // Empty for a request on the playlist itself, "/videos" to add an entry, "/videos/2A" to remove
  // one.
  std::string suffix;  // after the playlist's path
  std::string body;
  int status;
  std::string error;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class OwnerCheck : public SignedInApi, public testing::WithParamInterface<OwnerCase> {};

// The stranger has an account and a valid session, so the refusal is about who owns the playlist
// and not about signing in.
TEST_P(OwnerCheck, OnlyTheOwnerChangesAPlaylist) {
  const OwnerCase& c = GetParam();
  const std::string owner = "owner-" + c.name + "@example.com";
  const std::string stranger = "stranger-" + c.name + "@example.com";
  add_user(owner);
  add_user(stranger);
  const std::string plid = plid_of(c.name + "_");
  if (c.privacy) {
    with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
      co_await Pavona::Database::Playlists::insert(db, playlist_of(plid, owner, *c.privacy));
      // Key 0x2A is the "2A" in the path of the remove case. The entry exists, so that refusal
      // cannot come from a missing index.
      co_await Pavona::Database::PlaylistEntries::add(db, entry_of(plid, 0x2A));
    });
  }
  // Empty in the cases without a playlist. The comparison at the end then demands that it is still
  // empty, so the request has not created one.
  const std::optional<Pavona::PavonaPlaylist> before = stored_playlist(plid);
  const HttpTest::Reply reply = call(c.method, "/api/v1/auth/playlists/" + plid + c.suffix, stranger, c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body, R"({"error":")" + c.error + R"("})");
  EXPECT_EQ(stored_playlist(plid), before);
}

// Crosses four kinds of change with four states of the playlist, sixteen cases in all. A private
// playlist is answered exactly as a missing one, 404 with the same message, so a stranger does not
// learn that it exists. Unlisted and public ones can be read by anyone with the address, and a
// change to them is answered with 403.
std::vector<OwnerCase> owner_cases() {
  struct Change {
    std::string name, method, suffix, body;
  };
  // The add case names a video the platform refuses. The answer is still the one about the
  // playlist and not "Video unavailable", so ownership is settled first.
  const std::vector<Change> changes = {
      {"patch", "PATCH", "", R"({"title":"taken"})"},
      {"delete", "DELETE", "", ""},
      {"add", "POST", "/videos", R"({"videoId":"goneVideo01"})"},
      {"remove", "DELETE", "/videos/2A", ""},
  };
  std::vector<OwnerCase> cases;
  for (const Change& change : changes) {
    cases.push_back({change.name + "_private", PlaylistPrivacy::Private, change.method, change.suffix, change.body, 404,
                     "Playlist does not exist."});
    cases.push_back({change.name + "_unlisted", PlaylistPrivacy::Unlisted, change.method, change.suffix, change.body,
                     403, "Invalid user"});
    cases.push_back({change.name + "_public", PlaylistPrivacy::Public, change.method, change.suffix, change.body, 403,
                     "Invalid user"});
    cases.push_back({change.name + "_missing", std::nullopt, change.method, change.suffix, change.body, 404,
                     "Playlist does not exist."});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Changes, OwnerCheck, testing::ValuesIn(owner_cases()),
                         [](const testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

// The owner's request comes first and must succeed, which shows that the playlist is stored and
// readable. The 404 for the second user is then due to its privacy, and its message is the one for
// a playlist that does not exist.
TEST_F(SignedInApi, AnotherUsersPrivatePlaylistIsNotShownUnderAuth) {
  add_user("secretive@example.com");
  add_user("curious@example.com");
  const std::string plid = plid_of("secret");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Playlists::insert(db,
                                                 playlist_of(plid, "secretive@example.com", PlaylistPrivacy::Private));
  });
  EXPECT_EQ(call("GET", "/api/v1/auth/playlists/" + plid, "secretive@example.com").status, 200);
  const HttpTest::Reply hidden = call("GET", "/api/v1/auth/playlists/" + plid, "curious@example.com");
  EXPECT_EQ(hidden.status, 404);
  EXPECT_EQ(error_of(hidden), "Playlist does not exist.");
}

// --- changing a playlist --------------------------------------------------------------------------

TEST_F(SignedInApi, APatchChangesTheUpdatedTimeOnlyWhenAValueChanges) {
  const std::string email = "patcher@example.com";
  add_user(email);
  const std::string plid = plid_of("patched");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Playlists::insert(db, playlist_of(plid, email, PlaylistPrivacy::Public));
  });
  // The state every unchanged patch is compared with. Its updated time is the fixed one from
  // playlist_of, so any touch of the row's time shows.
  const Pavona::PavonaPlaylist seeded = *stored_playlist(plid);
  const std::string path = "/api/v1/auth/playlists/" + plid;

  // The same values, written out or left null: nothing changes, not even the time.
  for (const std::string body : {R"({"title":"Seeded","privacy":"public","description":"seeded description"})",
                                 R"({"title":null})", R"({"title":"Se<ed>ed","privacy":null,"description":null})"}) {
    // The last body writes the title as "Se<ed>ed", which cleans to "Seeded". Values are therefore
    // compared after cleaning, and a patch that differs only by what cleaning removes counts as no
    // change.
    const HttpTest::Reply same = call("PATCH", path, email, body);
    EXPECT_EQ(same.status, 204) << body << ": " << same.body;
    EXPECT_EQ(same.body, "");
    EXPECT_EQ(stored_playlist(plid), seeded) << body;
  }

  // A null title means leave it as it is. The title key is present all the same: a patch without
  // it fails, as the case patch_without_title further down shows. Privacy and description may be
  // left out.
  const HttpTest::Reply described = call("PATCH", path, email, R"({"title":null,"description":"line\r\nnext"})");
  EXPECT_EQ(described.status, 204) << described.body;
  const Pavona::PavonaPlaylist after = *stored_playlist(plid);
  // The carriage return is dropped and the line feed kept.
  EXPECT_EQ(after.description, "line\nnext");
  EXPECT_EQ(after.title, "Seeded");
  EXPECT_EQ(after.privacy, PlaylistPrivacy::Public);
  // The description differed, so the time has moved on from the seeded moment.
  EXPECT_GT(after.updated, seeded.updated);

  // Changes title and privacy together, with the title cleaned and the privacy read without regard
  // to case, as when a playlist is created. The description is not named and stays as the patch
  // before it left it.
  EXPECT_EQ(call("PATCH", path, email, R"({"title":"<New>","privacy":"PRIVATE"})").status, 204);
  const Pavona::PavonaPlaylist renamed = *stored_playlist(plid);
  EXPECT_EQ(renamed.title, "New");
  EXPECT_EQ(renamed.privacy, PlaylistPrivacy::Private);
  EXPECT_EQ(renamed.description, "line\nnext");
}

TEST_F(SignedInApi, DeletingAPlaylistRemovesItsEntries) {
  const std::string email = "deleter@example.com";
  add_user(email);
  const std::string plid = plid_of("deleted");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Playlists::insert(db, playlist_of(plid, email, PlaylistPrivacy::Public));
    for (int i = 0; i < 3; ++i) co_await Pavona::Database::PlaylistEntries::add(db, entry_of(plid, i));
  });
  const HttpTest::Reply reply = call("DELETE", "/api/v1/auth/playlists/" + plid, email);
  EXPECT_EQ(reply.status, 204) << reply.body;
  EXPECT_EQ(reply.body, "");
  EXPECT_FALSE(stored_playlist(plid));
  std::vector<Pavona::PlaylistVideo> left;
  // The playlist row that listed the entries is gone, so they are asked for by the keys 0, 1 and 2
  // they were seeded with. Entries left behind without their playlist would show up here.
  const std::vector<std::int64_t> keys = {0, 1, 2};
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    left = co_await Pavona::Database::PlaylistVideos::select(db, plid, keys, 100, 0);
  });
  EXPECT_TRUE(left.empty());
  const HttpTest::Reply gone = call("GET", "/api/v1/auth/playlists/" + plid, email);
  // Even the former owner gets the ordinary answer for a playlist that does not exist.
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(error_of(gone), "Playlist does not exist.");
}

// --- entries ----------------------------------------------------------------------------------------

TEST_F(SignedInApi, AnAddedEntryIsAddressedByItsLocation) {
  // Adding an entry asks the platform for the video's details, so the test needs a recording the
  // platform plays. The title, author and channel in the answer are compared with that recording.
  const std::optional<PlayableVideo> video = playable_video();
  if (!video) GTEST_SKIP() << "no recorded playable video";
  const std::string email = "adder@example.com";
  add_user(email);
  const std::string plid = plid_of("added");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Playlists::insert(db, playlist_of(plid, email, PlaylistPrivacy::Private));
  });
  const std::string path = "/api/v1/auth/playlists/" + plid + "/videos";
  const std::string body = R"({"videoId":")" + video->id + R"("})";

  std::vector<std::string> keys;
  // Adds the same video twice. Both are accepted as entries of their own, at positions 0 and 1 and
  // with different keys, so a video id does not identify an entry.
  for (int position = 0; position < 2; ++position) {
    const HttpTest::Reply reply = call("POST", path, email, body);
    ASSERT_EQ(reply.status, 201) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    const std::string location = reply.header("Location").value_or("");
    std::smatch match;
    // The last part of the location is the entry's key in upper-case hexadecimal. The answer's
    // indexId must be the same text, so a client can build the address from either.
    ASSERT_TRUE(std::regex_match(location, match, std::regex(kBase + path + "/([0-9A-F]+)"))) << location;
    const json::value entry = json::parse(reply.body);
    EXPECT_EQ(Json::as_string(entry, "indexId"), match[1].str());
    EXPECT_EQ(Json::as_int64(entry, "index"), position);
    EXPECT_EQ(Json::as_string(entry, "videoId"), video->id);
    EXPECT_EQ(Json::as_string(entry, "title"), video->title);
    EXPECT_EQ(Json::as_string(entry, "author"), video->author);
    EXPECT_EQ(Json::as_string(entry, "authorId"), video->ucid);
    keys.push_back(match[1].str());
  }
  EXPECT_NE(keys[0], keys[1]);
  const Pavona::PavonaPlaylist stored = *stored_playlist(plid);
  ASSERT_EQ(stored.index.size(), 2u);
  EXPECT_EQ(stored.video_count, 2);
  for (std::size_t i = 0; i < 2; ++i) {
    // The playlist's index holds the keys as numbers in the order the entries were added, so
    // reading the hexadecimal text back must give the same values.
    EXPECT_EQ(stored.index[i], static_cast<std::int64_t>(std::stoull(keys[i], nullptr, 16)));
    // A key with the highest of its 64 bits set would turn negative in the signed column value;
    // the keys the server makes stay below that.
    EXPECT_GE(stored.index[i], 0);
  }
  const json::value listed = json::parse(call("GET", "/api/v1/auth/playlists/" + plid, email).body);
  EXPECT_EQ(Json::as_array(listed, "videos").size(), 2u);

  const HttpTest::Reply removed = call("DELETE", path + "/" + keys[0], email);
  EXPECT_EQ(removed.status, 204) << removed.body;
  EXPECT_EQ(removed.body, "");
  // A second removal is an error here, unlike the second removal of a history id further down,
  // which is answered with 204.
  const HttpTest::Reply again = call("DELETE", path + "/" + keys[0], email);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(error_of(again), "Playlist does not contain index");
  const Pavona::PavonaPlaylist left = *stored_playlist(plid);
  // The other entry holds the same video and is still there: removal goes by key and not by video
  // id.
  EXPECT_EQ(left.index, std::vector<std::int64_t>{stored.index[1]});
  EXPECT_EQ(left.video_count, 1);
}

struct AddRefusal {
  std::string name;
  std::string body;
  int status;
  std::string error;
};

void PrintTo(const AddRefusal& c, std::ostream* out) { *out << c.name; }

class AddRefused : public SignedInApi, public testing::WithParamInterface<AddRefusal> {};

// Each case posts to an empty playlist of the user's own, so that neither ownership nor the limit
// on entries can cause the refusal. Afterwards the playlist must still be empty.
TEST_P(AddRefused, NothingIsAdded) {
  const AddRefusal& c = GetParam();
  const std::string email = "refused-" + c.name + "@example.com";
  add_user(email);
  const std::string plid = plid_of(c.name + "-");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Playlists::insert(db, playlist_of(plid, email, PlaylistPrivacy::Public));
  });
  const HttpTest::Reply reply = call("POST", "/api/v1/auth/playlists/" + plid + "/videos", email, c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  // Compared after decoding, because one of the messages holds quotes that the raw body has to
  // escape.
  EXPECT_EQ(error_of(reply), c.error);
  EXPECT_FALSE(reply.header("Location"));
  EXPECT_TRUE(stored_playlist(plid)->index.empty());
}

// Three kinds of failure with statuses of their own: a null id is refused as invalid, a video that
// does not exist gives 404, and another refusal by the platform gives 500 with the platform's text
// unchanged, markup characters included.
INSTANTIATE_TEST_SUITE_P(Videos, AddRefused,
                         testing::Values(AddRefusal{"null", R"({"videoId":null})", 403, "Invalid videoId"},
                                         AddRefusal{"gone", R"({"videoId":"goneVideo01"})", 404, "Video unavailable"},
                                         AddRefusal{"refused", R"({"videoId":"refusedVid1"})", 500,
                                                    R"(Blocked in <b>your</b> country & "elsewhere")"}),
                         [](const testing::TestParamInfo<AddRefusal>& info) { return info.param.name; });

TEST_F(SignedInApi, AFullPlaylistTakesNoMoreEntries) {
  const std::string email = "filler@example.com";
  add_user(email);
  const std::string plid = plid_of("full");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Playlists::insert(db, playlist_of(plid, email, PlaylistPrivacy::Public));
    // Keys 0 to 499 bring the playlist exactly to its limit, so that the request below is for the
    // 501st entry.
    for (int i = 0; i < 500; ++i) co_await Pavona::Database::PlaylistEntries::add(db, entry_of(plid, i));
  });
  const HttpTest::Reply reply =
      call("POST", "/api/v1/auth/playlists/" + plid + "/videos", email, R"({"videoId":"goneVideo01"})");
  // The video posted is one the platform refuses with "Video unavailable". The answer about the
  // limit shows that a full playlist is noticed before that refusal can matter.
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(error_of(reply), "Playlist cannot have more than 500 videos");
  EXPECT_EQ(stored_playlist(plid)->index.size(), 500u);
}

// --- preferences ------------------------------------------------------------------------------------

TEST_F(SignedInApi, PostedPreferencesReplaceTheStoredOnesWhole) {
  const std::string email = "prefs@example.com";
  // Three values away from their defaults. The post below names one of them, and the other two
  // show what happens to keys it leaves out.
  add_user(email, [](Pavona::User& user) {
    user.preferences.locale = "de";
    user.preferences.max_results = 7;
    user.preferences.dark_mode = "light";
  });
  const HttpTest::Reply before = call("GET", "/api/v1/auth/preferences", email);
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(before.header("Content-Type"), "application/json");
  // Compared as text: the answer is the stored preferences in their own JSON form, byte for byte.
  EXPECT_EQ(before.body, stored_user(email).preferences.to_json());

  const HttpTest::Reply posted = call("POST", "/api/v1/auth/preferences", email, R"({"dark_mode":"dark"})");
  EXPECT_EQ(posted.status, 204) << posted.body;
  EXPECT_EQ(posted.body, "");
  // Starts from the defaults and not from the stored values. The seeded locale and page size must
  // be gone, so a post that names one key resets the others.
  Pavona::Users::Preferences want = defaults();
  want.dark_mode = "dark";
  EXPECT_EQ(stored_user(email).preferences, want);
  EXPECT_EQ(call("GET", "/api/v1/auth/preferences", email).body, want.to_json());
}

// The answer is 204 although nothing was taken over, so a client cannot tell from the status that
// its preferences were dropped. The test therefore looks at the stored account after each body.
TEST_F(SignedInApi, PreferencesThatCannotBeReadKeepTheStoredOnes) {
  const std::string email = "badprefs@example.com";
  add_user(email, [](Pavona::User& user) { user.preferences.max_results = 9; });
  const Pavona::Users::Preferences kept = stored_user(email).preferences;
  // Text that is not JSON, a value of the wrong type, an array in place of an object, and a number
  // far beyond the range of an integer. One bad value is enough to drop the whole body.
  for (const std::string body : {"not json", R"({"max_results":"many"})", R"([1,2])", R"({"volume":1e40})"}) {
    const HttpTest::Reply reply = call("POST", "/api/v1/auth/preferences", email, body);
    EXPECT_EQ(reply.status, 204) << body << ": " << reply.body;
    EXPECT_EQ(stored_user(email).preferences, kept) << body;
  }
  // No body at all reads as an empty object: every key takes its default.
  EXPECT_EQ(call("POST", "/api/v1/auth/preferences", email).status, 204);
  EXPECT_EQ(stored_user(email).preferences, defaults());
}

// --- history ----------------------------------------------------------------------------------------

struct HistoryPage {
  std::string name;
  std::string query;
  // In the order of the answer, newest first, which is the reverse of the stored order.
  std::vector<std::string> want;
};

void PrintTo(const HistoryPage& c, std::ostream* out) { *out << c.name; }

class HistoryPaging : public SignedInApi, public testing::WithParamInterface<HistoryPage> {};

// Watched oldest first: aaaaaaaaaaa, bbbbbbbbbbb, ccccccccccc; the user's page size is 2.
TEST_P(HistoryPaging, AnswersNewestFirst) {
  const HistoryPage& c = GetParam();
  const std::string email = "history-" + c.name + "@example.com";
  add_user(email, [](Pavona::User& user) {
    user.watched = {"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"};
    user.preferences.max_results = 2;
  });
  const HttpTest::Reply reply = call("GET", "/api/v1/auth/history" + c.query, email);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  std::string want = "[";
  // Writes the expected JSON by hand: once the text is longer than its opening bracket a comma
  // goes before the next id. For kC and kB this gives ["ccccccccccc","bbbbbbbbbbb"]. Comparing
  // text checks order and spacing too, and an empty list gives "[]".
  for (const std::string& id : c.want) want += (want.size() > 1 ? ",\"" : "\"") + id + "\"";
  EXPECT_EQ(reply.body, want + "]");
}

// With two on a page, page 1 holds kC and kB, page 2 holds kA, and a page past the end is empty
// without being an error. Values that are not numbers fall back to the user's page size and to
// page 1; %2B2 decodes to "+2" and counts as 2. A size or page of zero or below gives an empty
// list. The feed differs there: its page 0 is the first page.
INSTANTIATE_TEST_SUITE_P(
    Queries, HistoryPaging,
    testing::Values(HistoryPage{"first", "?max_results=2&page=1", {kC, kB}},
                    HistoryPage{"second", "?max_results=2&page=2", {kA}},
                    HistoryPage{"third", "?max_results=2&page=3", {}}, HistoryPage{"preference", "", {kC, kB}},
                    HistoryPage{"preference-second", "?page=2", {kA}},
                    HistoryPage{"not-a-number", "?max_results=many&page=x", {kC, kB}},
                    HistoryPage{"signed-page", "?page=%2B2", {kA}},
                    HistoryPage{"large", "?max_results=5000", {kC, kB, kA}}, HistoryPage{"zero", "?max_results=0", {}},
                    HistoryPage{"negative-size", "?max_results=-4", {}}, HistoryPage{"page-zero", "?page=0", {}},
                    HistoryPage{"page-negative", "?page=-3", {}}),
    [](const testing::TestParamInfo<HistoryPage>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST_F(SignedInApi, AHistoryPageHoldsAtMostFifteenHundred) {
  const std::string email = "longhistory@example.com";
  add_user(email, [](Pavona::User& user) {
    for (int i = 0; i < 1600; ++i) {
      std::string id = std::to_string(i);
      // Pads with v to eleven characters, the length of a video id: 0 becomes ten v and "0", 1599
      // becomes seven v and "1599".
      user.watched.push_back(std::string(11 - id.size(), 'v') + id);
    }
  });
  // Asks for 5000 of 1600 stored ids. The size is lowered to 1500 and not refused. Newest first
  // that runs from number 1599 down to 1599 - 1499 = 100, which are the two ends checked below.
  const json::value page = json::parse(call("GET", "/api/v1/auth/history?max_results=5000", email).body);
  ASSERT_EQ(page.as_array().size(), 1500u);
  EXPECT_EQ(page.as_array().front().as_string(), "vvvvvvv1599");
  EXPECT_EQ(page.as_array().back().as_string(), "vvvvvvvv100");
}

struct HistoryChange {
  std::string name;
  std::string method;
  std::string id;
  // The user's own preference for keeping a watch history; false must give a 409 whatever the id
  // looks like.
  bool keeps_history;
  int status;
  std::string error;
};

void PrintTo(const HistoryChange& c, std::ostream* out) { *out << c.name; }

class HistoryRefusal : public SignedInApi, public testing::WithParamInterface<HistoryChange> {};

// The stored history is kA alone. A removal of kA let through by mistake would empty it and a mark
// of kB would lengthen it, so comparing the list catches both.
TEST_P(HistoryRefusal, LeavesTheHistoryAlone) {
  const HistoryChange& c = GetParam();
  const std::string email = "refusal-" + c.name + "@example.com";
  add_user(email, [&](Pavona::User& user) {
    user.watched = {kA};
    user.preferences.watch_history = c.keeps_history;
  });
  const HttpTest::Reply reply = call(c.method, "/api/v1/auth/history/" + c.id, email);
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body, R"({"error":")" + c.error + R"("})");
  EXPECT_EQ(stored_user(email).watched, std::vector<std::string>{kA});
}

const std::string kDisabled = "Watch history is disabled in preferences.";

// The case disabled_bad_id has an invalid id and still gets 409, so the preference is looked at
// before the id. The others keep a history and fail on the id: too short, too long, or holding a
// character that is not allowed. An encoded slash reaches the endpoint as part of the id; five
// letters, the slash and five letters make eleven characters, so it is the character that is
// refused and not the length.
INSTANTIATE_TEST_SUITE_P(
    Ids, HistoryRefusal,
    testing::Values(HistoryChange{"disabled_mark", "POST", kB, false, 409, kDisabled},
                    HistoryChange{"disabled_unmark", "DELETE", kA, false, 409, kDisabled},
                    HistoryChange{"disabled_bad_id", "POST", "abc", false, 409, kDisabled},
                    HistoryChange{"short", "POST", "abc", true, 400, "Invalid video id."},
                    HistoryChange{"twelve", "POST", "aaaaaaaaaaaa", true, 400, "Invalid video id."},
                    HistoryChange{"twelve_unmark", "DELETE", kA + "x", true, 400, "Invalid video id."},
                    HistoryChange{"bad_character", "POST", "aaaaaaaaa%21a", true, 400, "Invalid video id."},
                    HistoryChange{"encoded_slash", "POST", "aaaaa%2Faaaaa", true, 400, "Invalid video id."},
                    HistoryChange{"quote", "DELETE", "aaaa%27aaaaaa", true, 400, "Invalid video id."}),
    [](const testing::TestParamInfo<HistoryChange>& info) { return info.param.name; });

TEST_F(SignedInApi, MarkingMovesAnIdToTheNewestEnd) {
  const std::string email = "marker@example.com";
  add_user(email, [](Pavona::User& user) { user.watched = {kA, kB, kC}; });
  // Reads through the API, which answers newest first. The checks on stored_user in this test see
  // the stored order, oldest first.
  auto history = [&] { return call("GET", "/api/v1/auth/history", email).body; };

  const HttpTest::Reply marked = call("POST", "/api/v1/auth/history/" + kA, email);
  EXPECT_EQ(marked.status, 204);
  EXPECT_EQ(marked.body, "");
  // kA was the oldest. Marking it again moves it to the end of the stored list, giving kB, kC, kA,
  // and does not add a second copy; read backwards that is kA, kC, kB.
  EXPECT_EQ(history(), R"(["aaaaaaaaaaa","ccccccccccc","bbbbbbbbbbb"])");
  // Eleven characters with a dash and an underscore, both allowed in ids.
  EXPECT_EQ(call("POST", "/api/v1/auth/history/a-b_c123XYZ", email).status, 204);
  EXPECT_EQ(stored_user(email).watched, (std::vector<std::string>{kB, kC, kA, "a-b_c123XYZ"}));
  EXPECT_EQ(call("DELETE", "/api/v1/auth/history/" + kC, email).status, 204);
  // The id is already gone; removing it again is answered as a success and changes nothing.
  EXPECT_EQ(call("DELETE", "/api/v1/auth/history/" + kC, email).status, 204);
  EXPECT_EQ(stored_user(email).watched, (std::vector<std::string>{kB, kA, "a-b_c123XYZ"}));
  EXPECT_EQ(call("DELETE", "/api/v1/auth/history", email).status, 204);
  EXPECT_EQ(history(), "[]");
}

TEST_F(SignedInApi, ClearingWorksWhileTheHistoryIsOff) {
  const std::string email = "clearer@example.com";
  add_user(email, [](Pavona::User& user) {
    user.watched = {kA, kB};
    user.preferences.watch_history = false;
  });
  // Marking or removing a single id is refused with 409 while the history is off. Clearing the
  // whole list is not, so a user who turned it off can still get rid of what was kept before.
  const HttpTest::Reply cleared = call("DELETE", "/api/v1/auth/history", email);
  EXPECT_EQ(cleared.status, 204);
  EXPECT_EQ(cleared.body, "");
  EXPECT_TRUE(stored_user(email).watched.empty());
}

// --- feed ---------------------------------------------------------------------------------------------

Pavona::ChannelVideo upload(const std::string& id, const std::string& ucid, int day, const std::string& title) {
  Pavona::ChannelVideo video;
  video.id = id;
  video.title = title;
  // The day is the only thing that orders uploads in time: day 3 is 259,200 seconds after the
  // base. Tests compare ids and not times.
  video.published = Pavona::Time(std::chrono::seconds(1'700'000'000 + day * 86'400));
  video.updated = video.published;
  video.ucid = ucid;
  // Built from the channel id, so sorting by channel name gives the same order as sorting by id:
  // UCfeedA before UCfeedB.
  video.author = "Author of " + ucid;
  video.length_seconds = 61;
  return video;
}

// The account's feed view, as the feed refresh job makes it.
Task<void> make_feed_view(Pavona::Pg::Pool& db, const std::string& email) {
  // A materialized view keeps the rows its query found when it was created. Videos inserted
  // afterwards would not appear without a refresh, so callers seed the uploads first.
  co_await db.execute_script("CREATE MATERIALIZED VIEW " + Pavona::feed_view_name(email) + " AS " +
                             Pavona::feed_view_query(email));
}

// Keeps the order of the answer, which is what the feed cases compare.
std::vector<std::string> ids_in(const json::value& list) {
  std::vector<std::string> ids;
  for (const json::value& video : list.as_array()) ids.emplace_back(Json::as_string(video, "videoId"));
  return ids;
}

TEST_F(SignedInApi, AnEmptyFeedNamesBothLists) {
  const std::string email = "emptyfeed@example.com";
  add_user(email);
  // The test creates the view itself, since add_user stores just the account and its session.
  with_db([&](Pavona::Pg::Pool& db) { return make_feed_view(db, email); });
  const HttpTest::Reply reply = call("GET", "/api/v1/auth/feed", email);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  // Both members are there when there is nothing in them, and notifications come first.
  EXPECT_EQ(reply.body, R"({"notifications":[],"videos":[]})");
}

struct FeedCase {
  std::string name;
  std::string query;
  // Read by from_json on top of default preferences, so "{}" means a user who changed nothing and
  // a case names only the keys it is about.
  std::string preferences;  // JSON over the defaults
  std::vector<std::string> notifications;
  std::vector<std::string> videos;
};

void PrintTo(const FeedCase& c, std::ostream* out) { *out << c.name; }

class Feed : public SignedInApi, public testing::WithParamInterface<FeedCase> {};

// Two subscribed channels: UCfeedA uploaded a1 (day 1, "Zebra"), a2 (day 3, "apple"),
// a3 (day 5, "Mango"); UCfeedB uploaded b1 (day 2, "Kiwi"), b2 (day 4, "Banana"). An
// unsubscribed channel uploaded c1 (day 6). a2 is pending as a notification; a3 was watched.
TEST_P(Feed, SplitsAndOrdersTheUploads) {
  // Seeds a user and six uploads, builds the user's view and asks for the feed. The answer splits
  // the uploads into pending notifications and other videos, and a case names the ids and order
  // expected in each. The upload of the channel the user does not follow must turn up in neither.
  const FeedCase& c = GetParam();
  const std::string email = "feed-" + c.name + "@example.com";
  add_user(email, [&](Pavona::User& user) {
    user.subscriptions = {"UCfeedA", "UCfeedB"};
    user.notifications = {"feedvideoa2"};
    user.watched = {"feedvideoa3"};
    user.preferences = Pavona::Users::Preferences::from_json(c.preferences, Pavona::Users::Preferences{});
  });
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    for (const Pavona::ChannelVideo& video :
         {upload("feedvideoa1", "UCfeedA", 1, "Zebra"), upload("feedvideoa2", "UCfeedA", 3, "apple"),
          upload("feedvideoa3", "UCfeedA", 5, "Mango"), upload("feedvideob1", "UCfeedB", 2, "Kiwi"),
          upload("feedvideob2", "UCfeedB", 4, "Banana"), upload("feedvideoc1", "UCfeedC", 6, "Other")}) {
      // Every case of the suite inserts the same six videos into the shared database, so from the
      // second case on the rows are already there.
      co_await Pavona::Database::ChannelVideos::insert(db, video);
    }
    // Has to come after the uploads, because the view holds what existed when it was made.
    co_await make_feed_view(db, email);
  });
  const HttpTest::Reply reply = call("GET", "/api/v1/auth/feed" + c.query, email);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json::value feed = json::parse(reply.body);
  ASSERT_EQ(feed.as_object().size(), 2u);
  // A search backwards from position 0 can match there alone, so this tests that the body begins
  // with this text.
  EXPECT_EQ(reply.body.rfind(R"({"notifications":)", 0), 0u);
  EXPECT_EQ(ids_in(feed.at("notifications")), c.notifications);
  // A notification takes a place on its page before the split. Newest first the five uploads are
  // a3, b2, a2, b1, a1; two to a page gives a3 and b2, then a2 and b1, then a1. Page 2 therefore
  // shows a2 as a notification and b1 as its one video, and pages 1 and 3 have no notifications.
  EXPECT_EQ(ids_in(feed.at("videos")), c.videos);
  for (const json::value& video : feed.at("videos").as_array()) EXPECT_EQ(Json::as_string(video, "type"), "shortVideo");
}

const std::string kA1 = "feedvideoa1", kA2 = "feedvideoa2", kA3 = "feedvideoa3", kB1 = "feedvideob1",
                  kB2 = "feedvideob2";

// unseen_only drops the watched a3. latest_only keeps one upload for each channel, a3 and b2, so
// a2 is missing; with both, a2 becomes the newest unseen of its channel and returns. The
// alphabetical order goes by title: Banana, Kiwi, Mango, Zebra. By channel name the uploads of one
// channel stay together, newest first. With notifications_only the pending a2 is shown and the
// list of videos is empty.
INSTANTIATE_TEST_SUITE_P(
    Preferences, Feed,
    testing::Values(
        FeedCase{"newest_first", "", "{}", {kA2}, {kA3, kB2, kB1, kA1}},
        FeedCase{"paged", "?max_results=2&page=2", "{}", {kA2}, {kB1}},
        FeedCase{"preference_page_size", "?page=3", R"({"max_results":2})", {}, {kA1}},
        FeedCase{"page_zero_is_first", "?max_results=2&page=0", "{}", {}, {kA3, kB2}},
        FeedCase{"unseen", "", R"({"unseen_only":true})", {kA2}, {kB2, kB1, kA1}},
        FeedCase{"latest", "", R"({"latest_only":true})", {}, {kA3, kB2}},
        FeedCase{"latest_unseen", "", R"({"latest_only":true,"unseen_only":true})", {kA2}, {kB2}},
        FeedCase{"alphabetically", "", R"({"sort":"alphabetically"})", {kA2}, {kB2, kB1, kA3, kA1}},
        FeedCase{"alphabetically_reverse", "", R"({"sort":"alphabetically - reverse"})", {kA2}, {kA1, kA3, kB1, kB2}},
        FeedCase{"oldest_first", "", R"({"sort":"published - reverse"})", {kA2}, {kA1, kB1, kB2, kA3}},
        FeedCase{"channel_name", "", R"({"sort":"channel name"})", {kA2}, {kA3, kA1, kB2, kB1}},
        FeedCase{"notifications_only", "", R"({"notifications_only":true})", {kA2}, {}}),
    [](const testing::TestParamInfo<FeedCase>& info) { return info.param.name; });

// --- subscriptions ----------------------------------------------------------------------------------

TEST_F(SignedInApi, TheSubscriptionListNamesTheStoredChannels) {
  const std::string email = "lists@example.com";
  add_user(email);
  EXPECT_EQ(call("GET", "/api/v1/auth/subscriptions", email).body, "[]");

  const std::string other = "listsmore@example.com";
  // Three subscriptions, of which the middle one gets no channel row below.
  add_user(other, [](Pavona::User& user) { user.subscriptions = {"UClistedone", "UCnotstored", "UClistedtwo"}; });
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    // The quotes in the name check that it is escaped in the answer and comes back whole.
    co_await Pavona::Database::Channels::insert(db, channel("UClistedone", "One \"quoted\""));
    co_await Pavona::Database::Channels::insert(db, channel("UClistedtwo", "Two"));
  });
  const HttpTest::Reply reply = call("GET", "/api/v1/auth/subscriptions", other);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  const json::value list = json::parse(reply.body);
  // Two of the three: the subscription without a stored channel is left out and is no error.
  ASSERT_EQ(list.as_array().size(), 2u) << reply.body;
  std::vector<std::string> seen;
  for (const json::value& entry : list.as_array()) {
    ASSERT_EQ(entry.as_object().size(), 2u);
    // The author comes first in each entry.
    EXPECT_EQ(json::serialize(entry).rfind(R"({"author":)", 0), 0u);
    seen.push_back(std::string(Json::as_string(entry, "authorId")) + "=" +
                   std::string(Json::as_string(entry, "author")));
  }
  // Sorted here so that the check does not rest on the order in which the server lists the
  // channels.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"UClistedone=One \"quoted\"", "UClistedtwo=Two"}));
}

TEST_F(SignedInApi, SubscribingTwiceChangesNothing) {
  const std::string email = "twice@example.com";
  add_user(email, [](Pavona::User& user) { user.subscriptions = {"UCalreadythere"}; });
  // The channel is not stored in the database, so a look-up of it would have to reach the
  // platform. The count of requests taken here shows at the end that none was made.
  const std::size_t asked = platform->requests().size();
  const HttpTest::Reply reply = call("POST", "/api/v1/auth/subscriptions/UCalreadythere", email);
  EXPECT_EQ(reply.status, 204);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  const Pavona::User stored = stored_user(email);
  EXPECT_EQ(stored.subscriptions, std::vector<std::string>{"UCalreadythere"});
  // Subscribing again has no effect on the feed, so the flag keeps the false that add_user stored.
  EXPECT_EQ(stored.feed_needs_update, false);
  EXPECT_EQ(platform->requests().size(), asked);
}

TEST_F(SignedInApi, SubscribingStoresAKnownChannel) {
  const std::string email = "subscriber@example.com";
  add_user(email, [](Pavona::User& user) { user.subscriptions = {"UCfirst"}; });
  // The channel is stored with the current time, which lets the server take it from the database
  // without asking the platform.
  with_db([&](Pavona::Pg::Pool& db) {
    return Pavona::Database::Channels::insert(db, channel("UCfreshlystored", "Fresh"));
  });
  const HttpTest::Reply reply = call("POST", "/api/v1/auth/subscriptions/UCfreshlystored", email);
  EXPECT_EQ(reply.status, 204) << reply.body;
  const Pavona::User stored = stored_user(email);
  // The new channel goes to the end of the list, and the flag below tells that the feed no longer
  // matches the subscriptions.
  EXPECT_EQ(stored.subscriptions, (std::vector<std::string>{"UCfirst", "UCfreshlystored"}));
  EXPECT_EQ(stored.feed_needs_update, true);
}

TEST_F(SignedInApi, UnsubscribingAlwaysMarksTheFeed) {
  const std::string email = "leaver@example.com";
  add_user(email, [](Pavona::User& user) { user.subscriptions = {"UCkept", "UCleft"}; });
  // The user does not follow this channel. The answer is a success, the list stays as it was, and
  // the flag is set all the same. Subscribing to a channel already followed differs: it leaves the
  // flag alone.
  const HttpTest::Reply unknown = call("DELETE", "/api/v1/auth/subscriptions/UCnever", email);
  EXPECT_EQ(unknown.status, 204);
  EXPECT_EQ(unknown.body, "");
  EXPECT_EQ(stored_user(email).feed_needs_update, true);
  EXPECT_EQ(stored_user(email).subscriptions, (std::vector<std::string>{"UCkept", "UCleft"}));
  EXPECT_EQ(call("DELETE", "/api/v1/auth/subscriptions/UCleft", email).status, 204);
  EXPECT_EQ(stored_user(email).subscriptions, std::vector<std::string>{"UCkept"});
}

// --- export and import ------------------------------------------------------------------------------

TEST_F(SignedInApi, AnExportImportedIntoAFreshAccountExportsTheSame) {
  const std::optional<PlayableVideo> video = playable_video();
  if (!video) GTEST_SKIP() << "the recordings hold no video the platform plays";
  const std::string from = "exporter@example.com";
  const std::string to = "importer@example.com";
  add_user(from, [](Pavona::User& user) {
    // All that an export carries is set to something other than the default, so an import that
    // skipped a part would leave a visible difference.
    user.subscriptions = {"UCexportedone", "UCexportedtwo"};
    user.watched = {kA, kB, kC};
    user.preferences.locale = "de";
    user.preferences.max_results = 7;
    user.preferences.dark_mode = "dark";
  });
  add_user(to);
  const std::string plid = plid_of("exported");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Channels::insert(db, channel("UCexportedone", "One"));
    co_await Pavona::Database::Channels::insert(db, channel("UCexportedtwo", "Two"));
    co_await Pavona::Database::Playlists::insert(db, playlist_of(plid, from, PlaylistPrivacy::Unlisted));
    Pavona::PlaylistVideo entry = entry_of(plid, 1);
    // An export lists a playlist's videos by id alone, so the import must get their details anew.
    // The made-up id of entry_of would not do; this one is of a video the platform plays.
    entry.id = video->id;
    co_await Pavona::Database::PlaylistEntries::add(db, entry);
  });

  const HttpTest::Reply exported = call("GET", "/api/v1/auth/export/pavona", from);
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_EQ(exported.header("Content-Type"), "application/json");
  const json::value document = json::parse(exported.body);
  // The export keeps the history in its stored order, oldest first, unlike the history endpoint.
  EXPECT_EQ(json::serialize(document.at("watch_history")), R"(["aaaaaaaaaaa","bbbbbbbbbbb","ccccccccccc"])");
  EXPECT_EQ(json::serialize(document.at("playlists").at(0).at("videos")), "[\"" + video->id + "\"]");

  // The body is the exported text as it came, so export and import are tested as a pair.
  const HttpTest::Reply imported = call("POST", "/api/v1/auth/import/pavona", to, exported.body);
  EXPECT_EQ(imported.status, 204) << imported.body;
  EXPECT_EQ(imported.body, "");
  // The import keeps the channels in the order their look-ups end, so the subscriptions are
  // compared as sets; everything else must come back as it went.
  const auto subscriptions_sorted = [](json::value document) {
    // The document is a by-value parameter, so the sort works on a copy and the caller's value
    // keeps its order.
    json::array& subscriptions = document.at("subscriptions").as_array();
    std::sort(subscriptions.begin(), subscriptions.end(),
              [](const json::value& a, const json::value& b) { return a.as_string() < b.as_string(); });
    return document;
  };
  // The second account's own export must equal the first one's, which compares every part of the
  // document at once.
  EXPECT_EQ(subscriptions_sorted(json::parse(call("GET", "/api/v1/auth/export/pavona", to).body)),
            subscriptions_sorted(document));
  // Reads the account as well, because a value missing from both exports would pass the comparison
  // above unnoticed.
  Pavona::User stored = stored_user(to);
  std::sort(stored.subscriptions.begin(), stored.subscriptions.end());
  EXPECT_EQ(stored.subscriptions, (std::vector<std::string>{"UCexportedone", "UCexportedtwo"}));
  EXPECT_EQ(stored.watched, (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(stored.preferences, stored_user(from).preferences);
}

TEST_F(SignedInApi, AnImportThatCannotBeReadChangesNothingAndAnswers204) {
  const std::string email = "badimport@example.com";
  add_user(email, [](Pavona::User& user) { user.watched = {kA}; });
  // An empty body, text that is not JSON, and a history holding a number where an id belongs. Like
  // preferences that cannot be read, these are answered as successes, so the stored account is the
  // evidence that nothing was taken over.
  for (const std::string& body : {std::string(), std::string("not json"), std::string(R"({"watch_history":[1]})")}) {
    const HttpTest::Reply reply = call("POST", "/api/v1/auth/import/pavona", email, body);
    EXPECT_EQ(reply.status, 204) << body;
    EXPECT_EQ(reply.body, "") << body;
  }
  const Pavona::User stored = stored_user(email);
  EXPECT_EQ(stored.watched, std::vector<std::string>{kA});
  EXPECT_TRUE(playlists_of(email).empty());
}

TEST_F(SignedInApi, AnImportedChannelThePlatformDoesNotKnowIsDropped) {
  const std::string email = "unknownchannel@example.com";
  add_user(email, [](Pavona::User& user) { user.subscriptions = {"UCexportedone"}; });
  with_db(
      [&](Pavona::Pg::Pool& db) { return Pavona::Database::Channels::insert(db, channel("UCexportedone", "One")); });
  // The one channel named is stored nowhere and the platform does not know it. The look-up fails,
  // and the import still ends as a success without that channel.
  const HttpTest::Reply reply =
      call("POST", "/api/v1/auth/import/pavona", email, R"({"subscriptions":["UCnotontheplatform0000000"]})");
  EXPECT_EQ(reply.status, 204) << reply.body;
  // The import adds to the subscriptions that are there and does not replace them.
  EXPECT_EQ(stored_user(email).subscriptions, std::vector<std::string>{"UCexportedone"});
  EXPECT_EQ(call("GET", "/api/v1/auth/subscriptions", email).status, 200);
}

TEST_F(SignedInApi, AnImportLongerThanOrdinaryBodiesIsRead) {
  const std::string email = "longimport@example.com";
  add_user(email);
  // 10,000 ids make a document of about 140 kB.
  std::vector<std::string> history;
  std::string body = R"({"watch_history":[)";
  for (int i = 0; i < 10'000; ++i) {
    // One v, ten digits and the closing null byte fill the twelve characters exactly.
    char id[12];
    std::snprintf(id, sizeof id, "v%010d", i);
    history.emplace_back(id);
    body += (i ? ",\"" : "\"") + history.back() + "\"";
  }
  body += "]}";
  // Guards the test itself: with quotes and comma an id takes 14 bytes, so 10,000 of them come to
  // about 140,000 bytes, above the 131,072 asked for here. With fewer ids the test could pass
  // without sending a long body.
  ASSERT_GT(body.size(), 128u * 1024);
  const HttpTest::Reply reply = call("POST", "/api/v1/auth/import/pavona", email, body);
  EXPECT_EQ(reply.status, 204) << reply.body;
  // All ids must be there and in order, so a body cut short on the way would show.
  EXPECT_EQ(stored_user(email).watched, history);
}

// A history mark acknowledged while an import of the server's own format runs is kept: the
// import merges its history into the list as stored when it writes, not as it was when the
// import began. The import's channel look-ups keep it running while the mark is made.
TEST_F(SignedInApi, AHistoryMarkMadeDuringAnImportIsKept) {
  const std::string email = "markduringimport@example.com";
  add_user(email, [](Pavona::User& user) { user.watched = {kA}; });
  // The import brings one history id and a thousand subscriptions. The id is what must be merged;
  // the subscriptions are there to take time.
  std::string body = R"({"watch_history":[")" + kB + R"("],"subscriptions":[)";
  for (int i = 0; i < 1000; ++i) {
    // Twelve letters and twelve digits make the 24 characters of each id, with one more for the
    // closing null byte.
    char id[25];
    std::snprintf(id, sizeof id, "UCslowimport%012d", i);
    body += (i ? ",\"" : "\"") + std::string(id) + "\"";
  }
  body += "]}";
  int imported_status = 0;
  // Starts as true, so the test fails at the assertion below if the coroutine never gets as far as
  // setting it.
  bool import_ended_first = true;
  int marked_status = 0;
  const std::size_t asked_before = platform->requests().size();
  TestSupport::run([&]() -> Task<void> {
    auto importer = co_await HttpTest::Client::tcp(server->port());
    co_await importer->send("POST /api/v1/auth/import/pavona HTTP/1.1\r\nHost: localhost\r\nCookie: SID=session-" +
                            email + "\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Set by the spawned task and polled by this one. It must outlive that task, which holds a
    // reference to it.
    std::atomic<bool> import_ended = false;
    // The task reads the import's reply while this coroutine goes on to make the mark. Its state
    // is passed as parameters and not captured: the closure is a temporary that is gone after this
    // statement, and captures would go with it while the task still runs.
    Pavona::Core::spawn(
        [](HttpTest::Client& client, int& status, std::atomic<bool>& ended) -> Task<void> {
          const HttpTest::Reply reply = co_await client.read_reply();
          // Written before the flag, so whoever sees the flag set can read the status.
          status = reply.status;
          ended = true;
        }(*importer, imported_status, import_ended),
        "import reply");
    // Once the import has begun its look-ups, the mark.
    for (int i = 0; i < 2000 && platform->requests().size() == asked_before; ++i)
      co_await Pavona::Core::sleep(std::chrono::milliseconds(5));
    // The wait above lasts at most 2000 times 5 ms, or 10 seconds, and ends once the platform has
    // been asked something new, which means the look-ups are under way. The mark needs a
    // connection of its own, as the first one is still waiting for its reply.
    auto marker = co_await HttpTest::Client::tcp(server->port());
    co_await marker->send("POST /api/v1/auth/history/" + kC + " HTTP/1.1\r\nHost: localhost\r\nCookie: SID=session-" +
                          email + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    marked_status = (co_await marker->read_reply()).status;
    // Taken straight after the reply to the mark. If the import had already ended, the two did not
    // overlap and the result would prove nothing.
    import_ended_first = import_ended;
    // Waits up to 60 seconds for the import. This keeps the client and the flag alive for the
    // spawned task, and lets the import write its result before the account is read.
    for (int i = 0; i < 12000 && !import_ended; ++i) co_await Pavona::Core::sleep(std::chrono::milliseconds(5));
  });
  ASSERT_FALSE(import_ended_first) << "the import ended before the mark was made";
  EXPECT_EQ(marked_status, 204);
  EXPECT_EQ(imported_status, 204);
  // kA was stored, kC was marked meanwhile, and the import then put kB at the end. Had the import
  // written back the list it saw at its start, kC would be lost and the result would be kA, kB.
  EXPECT_EQ(stored_user(email).watched, (std::vector<std::string>{kA, kC, kB}));
}

// The server's default limit is 5,000 channels and videos an import may fetch.
TEST_F(SignedInApi, AnImportPastTheFetchLimitIsRefusedWithItsMessage) {
  const std::string email = "hugeimport@example.com";
  add_user(email, [](Pavona::User& user) { user.watched = {kA}; });
  std::string body = R"({"watch_history":[")" + kB + R"("],"subscriptions":[)";
  // The condition includes 5000, so the body names 5001 channels, one more than the limit.
  for (int i = 0; i <= 5000; ++i) {
    char id[25];
    std::snprintf(id, sizeof id, "UCfetchlimit%012d", i);
    body += (i ? ",\"" : "\"") + std::string(id) + "\"";
  }
  body += "]}";
  const std::size_t asked_before = platform->requests().size();
  const HttpTest::Reply reply = call("POST", "/api/v1/auth/import/pavona", email, body);
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(error_of(reply),
            "This import would fetch 5001 channels and videos; an import may fetch at most 5000 (import_fetch_limit)");
  // The count is made before anything is fetched: the platform has not been asked once.
  EXPECT_EQ(platform->requests().size(), asked_before);
  const Pavona::User stored = stored_user(email);
  // The refusal covers the whole import. The history id in the same body needs no fetching, and
  // the message counts the channels alone, but kB is not merged either.
  EXPECT_EQ(stored.watched, std::vector<std::string>{kA});
  EXPECT_TRUE(stored.subscriptions.empty());
}

// --- authentication ---------------------------------------------------------------------------------

// A client without a usable session announces an import of 8 MiB and sends its first bytes
// only: the refusal comes on the request's head, and the server closes the connection instead
// of waiting for, or holding, the rest.
TEST_F(SignedInApi, AnImportWithoutASessionIsRefusedBeforeItsBodyIsRead) {
  // No credentials, a cookie for a session that is not stored, and a token that is readable JSON
  // but names an unknown session and carries no signature.
  for (const std::string& credentials :
       {std::string(), std::string("Cookie: SID=session-nobody@example.com\r\n"),
        std::string("Authorization: Bearer %7B%22session%22%3A%22v1%3Anone%22%7D\r\n")}) {
    HttpTest::Reply reply;
    // Replaced when the connection has been read to its end, so a run that breaks off before that
    // leaves a text the last check rejects.
    std::string rest = "(open)";
    TestSupport::run([&]() -> Task<void> {
      auto client = co_await HttpTest::Client::tcp(server->port());
      // Written out by hand because send would announce the true length and ask for the connection
      // to be closed. Here the announced 8,388,608 bytes do not follow, and the close in the reply
      // is the server's own decision.
      co_await client->send("POST /api/v1/auth/import/pavona HTTP/1.1\r\nHost: localhost\r\n" + credentials +
                            "Content-Type: application/json\r\nContent-Length: 8388608\r\n\r\n{\"watch_history\":[");
      reply = co_await client->read_reply();
      // Returns when the server closes its side. An empty rest means that nothing was sent after
      // the refusal.
      rest = co_await client->read_to_end();
    });
    EXPECT_EQ(reply.status, 403) << credentials;
    EXPECT_EQ(reply.header("Connection"), "close") << credentials;
    EXPECT_TRUE(error_of(reply).size() > 0) << credentials << reply.body;
    EXPECT_EQ(rest, "") << credentials;
  }
}

TEST_F(SignedInApi, ATokenReachesOnlyTheEndpointsOfItsScopes) {
  const std::string email = "tokenholder@example.com";
  add_user(email, [](Pavona::User& user) { user.watched = {kA}; });
  // A scope joins a method to a path below the signed-in API. The first covers the history itself,
  // the second what lies under it, and the third the paths that begin with playlists; each holds
  // for its own method.
  const std::vector<std::string> scopes = {"GET:history", "POST:history/*", "GET:playlists*"};

  const HttpTest::Reply read = call_with_token("GET", "/api/v1/auth/history", email, scopes);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, R"(["aaaaaaaaaaa"])");
  EXPECT_EQ(call_with_token("POST", "/api/v1/auth/history/" + kB, email, scopes).status, 204);
  EXPECT_EQ(call_with_token("GET", "/api/v1/auth/playlists", email, scopes).body, "[]");

  // The path is allowed for GET, but no scope names DELETE.
  const HttpTest::Reply cleared = call_with_token("DELETE", "/api/v1/auth/history", email, scopes);
  EXPECT_EQ(cleared.status, 403);
  EXPECT_EQ(error_of(cleared), "Invalid scope");
  // The playlists scope is for reading, so creating one is refused although the body is valid.
  const HttpTest::Reply created =
      call_with_token("POST", "/api/v1/auth/playlists", email, scopes, R"({"title":"t","privacy":"public"})");
  EXPECT_EQ(created.status, 403);
  EXPECT_EQ(error_of(created), "Invalid scope");
  // kB comes from the allowed mark. Both ids are still there, so the refused clearing did not run,
  // and the check below shows the same for the refused playlist.
  EXPECT_EQ(stored_user(email).watched, (std::vector<std::string>{kA, kB}));
  EXPECT_TRUE(playlists_of(email).empty());
}

struct Escape {
  std::string name;
  std::string method;
  std::string path;  // "<plid>" stands for the user's playlist
  std::string body;
  std::string content_type = "application/json";
};

void PrintTo(const Escape& c, std::ostream* out) { *out << c.name; }

class EscapedFailure : public SignedInApi, public testing::WithParamInterface<Escape> {};

// Failures that no endpoint answers itself end, under the signed-in API, as the
// authentication handler's 403 JSON error; nothing is changed.
TEST_P(EscapedFailure, Answers403AndChangesNothing) {
  const Escape& c = GetParam();
  const std::string email = "escape-" + c.name + "@example.com";
  add_user(email);
  const std::string plid = plid_of(c.name + "~");
  with_db([&](Pavona::Pg::Pool& db) -> Task<void> {
    co_await Pavona::Database::Playlists::insert(db, playlist_of(plid, email, PlaylistPrivacy::Public));
    co_await Pavona::Database::PlaylistEntries::add(db, entry_of(plid, 7));
  });
  const Pavona::PavonaPlaylist before = *stored_playlist(plid);
  std::string path = c.path;
  // Six is the length of the placeholder. Paths without it are sent as they stand.
  if (const std::size_t at = path.find("<plid>"); at != std::string::npos) path.replace(at, 6, plid);

  const HttpTest::Reply reply = call(c.method, path, email, c.body, c.content_type);
  EXPECT_EQ(reply.status, 403) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  const json::value answer = json::parse(reply.body);
  // The messages differ from case to case, so it is enough that there is one and that it is text.
  EXPECT_TRUE(answer.at("error").is_string()) << reply.body;
  // From here on the checks cover each thing the cases try to change: the playlist and its entry,
  // the number of playlists, the subscriptions and the feed flag.
  EXPECT_EQ(stored_playlist(plid), before);
  EXPECT_EQ(playlists_of(email).size(), 1u);
  EXPECT_TRUE(stored_user(email).subscriptions.empty());
  EXPECT_EQ(stored_user(email).feed_needs_update, false);
}

// A title that is a number ends here with 403, where a null one gets the endpoint's own 400. The
// keys are not hexadecimal or need more than 64 bits. In history_page_overflow both numbers are
// acceptable alone, but the start of that page, 2147483646 times 1500, does not fit in 32 bits.
// The last case names a channel that is not stored and that the platform cannot supply; the
// subscriptions must stay empty and the feed unmarked.
INSTANTIATE_TEST_SUITE_P(
    Requests, EscapedFailure,
    testing::Values(Escape{"title_number", "POST", "/api/v1/auth/playlists", R"({"title":5,"privacy":"public"})"},
                    Escape{"privacy_list", "POST", "/api/v1/auth/playlists", R"({"title":"t","privacy":["public"]})"},
                    Escape{"broken_json", "POST", "/api/v1/auth/playlists", R"({"title":"t",)"},
                    Escape{"patch_without_title", "PATCH", "/api/v1/auth/playlists/<plid>", R"({"privacy":"private"})"},
                    Escape{"patch_unknown_privacy", "PATCH", "/api/v1/auth/playlists/<plid>",
                           R"({"title":"t","privacy":"hidden"})"},
                    Escape{"patch_description_number", "PATCH", "/api/v1/auth/playlists/<plid>",
                           R"({"title":"t","description":1})"},
                    Escape{"add_without_video", "POST", "/api/v1/auth/playlists/<plid>/videos", R"({})"},
                    Escape{"add_video_number", "POST", "/api/v1/auth/playlists/<plid>/videos", R"({"videoId":12})"},
                    Escape{"entry_not_hex", "DELETE", "/api/v1/auth/playlists/<plid>/videos/xyz", ""},
                    Escape{"entry_too_long", "DELETE", "/api/v1/auth/playlists/<plid>/videos/1FFFFFFFFFFFFFFFFF", ""},
                    Escape{"history_page_overflow", "GET", "/api/v1/auth/history?page=2147483647&max_results=1500", ""},
                    Escape{"unfetchable_channel", "POST", "/api/v1/auth/subscriptions/UCnosuchchannelanywhere", ""}),
    [](const testing::TestParamInfo<Escape>& info) { return info.param.name; });

TEST_F(SignedInApi, AnEntryKeyThatIsNoNumberIsNamedInTheError) {
  const std::string email = "badkey@example.com";
  add_user(email);
  // The playlist was never stored, yet the answer is about the key and not a 404, so the key is
  // read before the playlist is looked for.
  const HttpTest::Reply reply = call("DELETE", "/api/v1/auth/playlists/" + plid_of("badkey") + "/videos/xyz", email);
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(error_of(reply), "Invalid Int64: \"xyz\"");
  // A byte that is no UTF-8 is named as U+FFFD: the error stays JSON.
  const HttpTest::Reply raw = call("DELETE", "/api/v1/auth/playlists/" + plid_of("badkey") + "/videos/%FF", email);
  EXPECT_EQ(raw.status, 403);
  EXPECT_EQ(error_of(raw), "Invalid Int64: \"\xEF\xBF\xBD\"");
}

TEST_F(SignedInApi, EveryEndpointRefusesAnUnknownSession) {
  // The list is written out by hand, so an endpoint added to the signed-in API is checked here
  // only once its method and path are put in.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/v1/auth/preferences"},
           {"POST", "/api/v1/auth/preferences"},
           {"GET", "/api/v1/auth/export/pavona"},
           {"POST", "/api/v1/auth/import/pavona"},
           {"GET", "/api/v1/auth/history"},
           {"POST", "/api/v1/auth/history/" + kA},
           {"DELETE", "/api/v1/auth/history/" + kA},
           {"DELETE", "/api/v1/auth/history"},
           {"GET", "/api/v1/auth/feed"},
           {"GET", "/api/v1/auth/subscriptions"},
           {"POST", "/api/v1/auth/subscriptions/UCx"},
           {"DELETE", "/api/v1/auth/subscriptions/UCx"},
           {"GET", "/api/v1/auth/playlists"},
           {"POST", "/api/v1/auth/playlists"},
           {"GET", "/api/v1/auth/playlists/" + plid_of("x")},
           {"PATCH", "/api/v1/auth/playlists/" + plid_of("x")},
           {"DELETE", "/api/v1/auth/playlists/" + plid_of("x")},
           {"POST", "/api/v1/auth/playlists/" + plid_of("x") + "/videos"},
           {"DELETE", "/api/v1/auth/playlists/" + plid_of("x") + "/videos/1"}}) {
    // No test adds this address, so the cookie names a session that does not exist. The playlists
    // in the paths do not exist and the posts have empty bodies, and still the answer is the same
    // throughout: the session is judged before the rest of the request.
    const HttpTest::Reply reply = call(method, path, "nobody@example.com");
    EXPECT_EQ(reply.status, 403) << method << " " << path;
    EXPECT_EQ(reply.body, R"({"error":"Request must be authenticated"})") << method << " " << path;
  }
}

}  // namespace
