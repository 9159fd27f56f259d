/*
 * Moves account data from one account to another, or in from a NewPipe archive, and checks what
 * ends up stored. Each fixture test has its own database object, opened and migrated by the first
 * use of pool(), and a platform that answers with 404, so an import finds just the seeded channels
 * and the stored videos. Test data is written straight through the Db functions, the import or
 * merge runs inside TestSupport::run, and stored() and playlists_of() read the result back. Limits
 * and drip_ must be set before the import that depends on them.
 */
#include "server/content/transfer/import.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/channels/channel_refresh.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/database/videos.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/transfer/export.hpp"
#include "server/content/transfer/newpipe_database.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/content/videos/video_memory.hpp"
#include "tests/server/content/transfer/newpipe_fixture.hpp"
#include "tests/server/content/transfer/zip_builder.hpp"
#include "tests/support/loop_turns.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

namespace {

using namespace BackendTest;
using Pavona::PavonaPlaylist;
using Pavona::PlaylistPrivacy;
using Pavona::PlaylistVideo;
using Pavona::User;
using Pavona::Core::Task;
namespace Pg = Pavona::Pg;
namespace Db = Pavona::Database;
namespace Import = Pavona::Users::Import;
using Strings = std::vector<std::string>;

// Channels the server has (fresh rows); any other channel is unknown to the platform.
const Strings kKnownChannels = {"UCaaaaaaaaaaaaaaaaaaaaaa", "UCbbbbbbbbbbbbbbbbbbbbbb", "UCcccccccccccccccccccccc"};
// Has the same form as the known ids but no row in the database, so looking it up goes to the
// platform and ends in a 404.
constexpr const char* kUnknownChannel = "UCzzzzzzzzzzzzzzzzzzzzzz";

// Takes a copy, so the caller's list keeps its order. It is for subscription lists, whose order
// depends on which channel look-up ended first.
Strings sorted(Strings values) {
  std::sort(values.begin(), values.end());
  return values;
}

// The `n`th of channels the platform does not know.
std::string unfound_channel(int n) {
  // The number is padded to 15 digits, which after the nine letters of the prefix makes 24
  // characters, as long as a known id: 7 becomes fourteen zeros and a 7.
  const std::string digits = std::to_string(n);
  return "UCunfound" + std::string(15 - digits.size(), '0') + digits;
}

// Base of the database tests here. The parameterised fixtures below inherit from it so that they
// share its helpers and its 404 platform.
class AccountTransfer : public Fixture {
 protected:
  // The reply is built anew for each request and reads drip_ at that moment, so a test can still
  // slow the platform down after the fixture is constructed.
  AccountTransfer() {
    start_platform([this](const Recorded&) {
      Reply reply{answer("", "", 404)};
      reply.drip = drip_;
      return reply;
    });
    set_limit(500);
  }

  // Starts from a fresh Config, so a call replaces both limits: set_limit(5) also puts the fetch
  // limit back to its default. The key is set again each time because the fresh Config would
  // otherwise drop it.
  void set_limit(int limit, int fetch_limit = Pavona::Config{}.import_fetch_limit) {
    Pavona::Config config;
    config.playlist_length_limit = limit;
    config.import_fetch_limit = fetch_limit;
    config.hmac_key = "transfer key";
    configure(std::move(config));
  }

  // Opens the pool on the first call and hands out the same one afterwards. That first call can
  // come from inside a coroutine that another TestSupport::run is driving, as in store_video(), so
  // the two runs then nest. The pool outlives the run that opened it.
  Pg::Pool& pool() {
    if (!pool_) {
      pool_ = std::make_unique<Pg::Pool>(TestSupport::run([this]() -> Task<Pg::Pool> {
        Pg::Pool pool = co_await Pg::Pool::open(database_.url());
        // Takes the migrator's messages, which would otherwise mix with the test output.
        std::ostringstream quiet;
        Db::Migrator migrator(pool, Db::MIGRATION_CLASSES(), quiet);
        co_await migrator.migrate();
        // The current time makes these rows fresh, so an import accepts the channels without a
        // request; tests that count requests rely on it. The author takes the third letter of the
        // id: UCaaa... becomes "Channel a".
        for (const std::string& ucid : kKnownChannels) {
          Pavona::PavonaChannel channel;
          channel.id = ucid;
          channel.author = "Channel " + ucid.substr(2, 1);
          channel.updated = Pavona::current_time();
          co_await Db::Channels::insert(pool, channel);
        }
        co_return pool;
      }));
    }
    return *pool_;
  }

  // A stored video document, fresh enough to be reused without asking the platform.
  void store_video(const std::string& id, const std::string& title, bool live = false) {
    boost::json::object info = Json::parse_object(R"({"version":3,"author":"Someone","ucid":"UCaaaaaaaaaaaaaaaaaaaaaa",
      "lengthSeconds":212,"published":"2024-05-06T00:00:00Z"})");
    info["title"] = title;
    // The type decides live_now of a playlist entry made from this video, which the export test
    // checks for the one live video.
    info["videoType"] = live ? "Livestream" : "Video";
    const Pavona::Video video{id, info, Pavona::current_time()};
    TestSupport::run([&]() -> Task<void> { co_await Db::Videos::insert(pool(), video); });
  }

  User add_account(const std::string& email, Strings subscriptions, Strings watched,
                   const std::string& preferences = "{}") {
    // Writes the row directly, without the checks an import makes, so an account can be subscribed
    // to a channel the platform does not know. The returned User is the object built here; use
    // stored() for the account as the database gives it back.
    User user;
    user.updated = Pavona::current_time();
    user.email = email;
    user.subscriptions = std::move(subscriptions);
    user.watched = std::move(watched);
    user.preferences = Pavona::Users::Preferences::from_json(preferences);
    user.token = email + "-token";
    // Starts as false, so a true read after an import was set by that import.
    user.feed_needs_update = false;
    TestSupport::run([&]() -> Task<void> { co_await Db::Users::insert(pool(), user); });
    return user;
  }

  // Reads the account again. The User passed to an import is not updated by it, so results have to
  // be checked on this one.
  User stored(const std::string& email) {
    return TestSupport::run([&]() -> Task<User> {
      User user = co_await Db::Users::select_existing(pool(), email);
      co_return user;
    });
  }

  // Creates the playlist first and then sets its description, since create_playlist takes none.
  // The returned object is the one from the creation: it has the id, but neither the new
  // description nor the entries added after it.
  PavonaPlaylist add_playlist(const User& user, const std::string& title, const std::string& description,
                              PlaylistPrivacy privacy, const Strings& videos) {
    return TestSupport::run([&]() -> Task<PavonaPlaylist> {
      PavonaPlaylist playlist = co_await Pavona::create_playlist(pool(), title, privacy, user);
      co_await Db::Playlists::update_description(pool(), description, playlist.id);
      std::int64_t index = 1000;
      for (const std::string& id : videos) {
        PlaylistVideo entry;
        // Differs on purpose from the title store_video() gives the same id, so a test can tell an
        // entry copied from here from one filled from the video.
        entry.title = "entry " + id;
        entry.id = id;
        entry.plid = playlist.id;
        // Indexes run 1000, 1001 and so on in the order of the list, so a repeated video id still
        // gets an index of its own.
        entry.index = index++;
        co_await Db::PlaylistEntries::add(pool(), entry);
      }
      co_return playlist;
    });
  }

  // A playlist row together with its entries, which are read by a second query.
  struct StoredPlaylist {
    PavonaPlaylist playlist;
    std::vector<PlaylistVideo> entries;
  };

  // Returns the playlists an account created, each with its entries. Tests compare by position, so
  // they depend on select_created giving two accounts' playlists in a matching order.
  std::vector<StoredPlaylist> playlists_of(const std::string& email) {
    return TestSupport::run([&]() -> Task<std::vector<StoredPlaylist>> {
      std::vector<StoredPlaylist> out;
      std::vector<PavonaPlaylist> playlists = co_await Db::Playlists::select_created(pool(), email);
      for (PavonaPlaylist& playlist : playlists) {
        // The count of 10000 is far above the length of the playlists made here, so one query
        // reads them whole. The playlist's id and index are needed for it, which is why the
        // playlist is moved into the result afterwards.
        std::vector<PlaylistVideo> entries =
            co_await Db::PlaylistVideos::select(pool(), playlist.id, playlist.index, 10000, 0);
        out.push_back({std::move(playlist), std::move(entries)});
      }
      co_return out;
    });
  }

  // Keeps order and repeats, so comparing two results also checks that a video listed twice stays
  // listed twice.
  static Strings ids_of(const std::vector<PlaylistVideo>& entries) {
    Strings ids;
    for (const PlaylistVideo& entry : entries) ids.push_back(entry.id);
    return ids;
  }

  std::string export_of(const User& user) {
    return TestSupport::run([&]() -> Task<std::string> {
      std::string document = co_await Pavona::Users::Export::to_pavona(pool(), user);
      co_return document;
    });
  }

  // Exceptions of the import come out of TestSupport::run to the caller; the tests for refused
  // documents catch them around this call.
  void import_document(const User& user, std::string body) {
    TestSupport::run([&]() -> Task<void> {
      co_await Import::from_pavona(platform_pool(), pool(), videos_, notices_, user, std::move(body));
    });
  }

  // The result is false when the archive holds no newpipe.db; a damaged archive or database throws
  // instead.
  bool import_newpipe(const User& user, std::string body) {
    return TestSupport::run([&]() -> Task<bool> {
      const bool imported = co_await Import::from_newpipe(platform_pool(), pool(), notices_, user, std::move(body));
      co_return imported;
    });
  }

  // Declared before pool_, so that the pool is destroyed first and does not outlive the database
  // it is connected to.
  TestSupport::TestDatabase database_;
  std::unique_ptr<Pg::Pool> pool_;
  // The memory of the videos the imported playlists read.
  Pavona::Videos::VideoMemory videos_;
  // The new videos of the channels an import subscribes to.
  Pavona::Process::NotificationQueue notices_{Pavona::Process::kNotificationQueueCapacity};
  // How slowly the platform writes its answers, a byte at a time.
  std::chrono::milliseconds drip_{0};
};

// ---- export, then import into a fresh account ----

TEST_F(AccountTransfer, ExportThenImportIntoAFreshAccountLosesNothing) {
  // The playlists below name stored videos, so filling their entries does not depend on the
  // platform, which would answer 404.
  for (const char* id : {"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc", "ddddddddddd"})
    store_video(id, "Video " + std::string(id));
  store_video("lllllllllll", "On air", true);
  add_account("alice@example.com", {kKnownChannels[0], kKnownChannels[1], kUnknownChannel},
              {"ddddddddddd", "aaaaaaaaaaa"},
              R"({"locale":"de","dark_mode":"dark","volume":30,"speed":1.5,"region":"FR"})");
  // Read back from the database, so the later comparisons set one stored account against another
  // and not against the values typed in above.
  const User alice = stored("alice@example.com");
  // The three playlists cover different risks: markup, quotes and a line break in a description, a
  // playlist with no entries, and the same video listed twice.
  const PavonaPlaylist first = add_playlist(alice, "First", "<i>kept</i> & \"quoted\"\r\nline",
                                            PlaylistPrivacy::Unlisted, {"bbbbbbbbbbb", "aaaaaaaaaaa", "lllllllllll"});
  add_playlist(alice, "Second", "", PlaylistPrivacy::Private, {});
  add_playlist(alice, "Third", "plain", PlaylistPrivacy::Public, {"ccccccccccc", "ccccccccccc"});

  const std::string document = export_of(alice);
  // Compact, members in their order, the description read back as the text it was.
  EXPECT_TRUE(document.starts_with(R"({"subscriptions":["UCaaaaaaaaaaaaaaaaaaaaaa","UCbbbbbbbbbbbbbbbbbbbbbb",)"
                                   R"("UCzzzzzzzzzzzzzzzzzzzzzz"],"watch_history":["ddddddddddd","aaaaaaaaaaa"],)"
                                   R"("preferences":{)"))
      << document;
  EXPECT_NE(document.find(R"({"title":"First","description":"<i>kept</i> & \"quoted\"\r\nline","privacy":"Unlisted",)"
                          R"("videos":["bbbbbbbbbbb","aaaaaaaaaaa","lllllllllll"]})"),
            std::string::npos)
      << document;
  // The line break in the description is written as an escape, so a raw newline would mean the
  // document is no longer compact.
  EXPECT_EQ(document.find('\n'), std::string::npos);

  const User bob = add_account("bob@example.com", {}, {});
  import_document(bob, document);

  const User imported = stored("bob@example.com");
  // The third subscription is lost here, as its look-up ends in a 404, and the import goes on
  // without it.
  EXPECT_EQ(sorted(imported.subscriptions), sorted({kKnownChannels[0], kKnownChannels[1]}));
  EXPECT_EQ(imported.watched, alice.watched);
  EXPECT_EQ(imported.preferences, alice.preferences);
  EXPECT_EQ(imported.feed_needs_update, true);

  const std::vector<StoredPlaylist> theirs = playlists_of("alice@example.com");
  const std::vector<StoredPlaylist> ours = playlists_of("bob@example.com");
  // Stops the test on a mismatch, because the loop indexes both lists by the same position.
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(theirs[i].playlist.title);
    EXPECT_EQ(ours[i].playlist.title, theirs[i].playlist.title);
    EXPECT_EQ(ours[i].playlist.privacy, theirs[i].playlist.privacy);
    EXPECT_EQ(ours[i].playlist.author, "bob@example.com");
    // The copy is a playlist of its own, so importing into the same server must not take over the
    // id of the exported one.
    EXPECT_NE(ours[i].playlist.id, theirs[i].playlist.id);
    EXPECT_EQ(ids_of(ours[i].entries), ids_of(theirs[i].entries));
    // The count is kept on the playlist row, apart from the entries, so it has to be checked
    // separately. It counts the repeated video twice: 2 for the third playlist.
    EXPECT_EQ(ours[i].playlist.video_count, static_cast<std::int32_t>(theirs[i].entries.size()));
    for (const PlaylistVideo& entry : ours[i].entries) {
      EXPECT_GE(entry.index, 0);
      // Each new index is compared with each exported one, not just with the one at the same
      // position, so an index reused elsewhere in the playlist is found too.
      for (const PlaylistVideo& original : theirs[i].entries) EXPECT_NE(entry.index, original.index);
    }
  }
  // The carriage return is gone; the italic tag is still text.
  EXPECT_EQ(ours[0].playlist.description, "<i>kept</i> & \"quoted\"\nline");
  // Entries are filled from the videos.
  const PlaylistVideo& entry = ours[0].entries.at(0);
  // The exported account's entry was titled "entry bbbbbbbbbbb" and the document holds ids alone,
  // so this title can come only from the stored video.
  EXPECT_EQ(entry.title, "Video bbbbbbbbbbb");
  EXPECT_EQ(entry.author, "Someone");
  EXPECT_EQ(entry.ucid, "UCaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(entry.length_seconds, 212);
  EXPECT_EQ(entry.plid, ours[0].playlist.id);
  EXPECT_FALSE(entry.live_now);
  EXPECT_TRUE(ours[0].entries.at(2).live_now);

  // Exported again, bob's account reads as alice's did, but for the channel nobody found
  // (channels are listed in the order their look-ups ended).
  boost::json::object again = Json::parse_object(export_of(stored("bob@example.com")));
  // Both exports are parsed again so that the parts can be compared one by one; the subscriptions
  // differ and would make a comparison of the whole text fail.
  boost::json::object before = Json::parse_object(export_of(alice));
  EXPECT_EQ(again["watch_history"], before["watch_history"]);
  EXPECT_EQ(again["preferences"], before["preferences"]);
  // Carriage returns are not imported.
  std::string before_playlists = boost::json::serialize(before["playlists"]);
  // In the serialized text a carriage return is the two characters backslash and r, so two are
  // erased for each one found. What is left can be compared with the second export as text,
  // descriptions and entry order included.
  for (std::size_t at; (at = before_playlists.find("\\r")) != std::string::npos;) before_playlists.erase(at, 2);
  EXPECT_EQ(boost::json::serialize(again["playlists"]), before_playlists);
  EXPECT_EQ(again["subscriptions"].as_array().size(), 2u);
}

// ---- import of documents into an account that has data ----

struct DocumentCase {
  const char* label;
  std::string body;
  // The complete list expected afterwards, including what the account already had.
  Strings want_subscriptions;  // compared as sets: channels are looked up at once
  Strings want_history;
  std::string want_locale;
  // A part of the message is enough to match.
  std::string error;  // empty: none
};

class ImportsDocuments : public AccountTransfer, public testing::WithParamInterface<DocumentCase> {};

// The account starts with one channel, a three-entry history and the locale fr, so each case shows
// both what changed and what was left alone. The account is read after the catch, which shows what
// a failed import had already stored.
TEST_P(ImportsDocuments, ChangingOnlyWhatTheDocumentHolds) {
  const User user = add_account("carol@example.com", {kKnownChannels[0]}, {"a", "b", "c"}, R"({"locale":"fr"})");
  std::string error;
  try {
    import_document(user, GetParam().body);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // An empty expected text is found in any message, so this check alone would let an unexpected
  // error through; the next one compares whether there was an error at all.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_EQ(error.empty(), GetParam().error.empty()) << error;
  const User after = stored("carol@example.com");
  EXPECT_EQ(sorted(after.subscriptions), sorted(GetParam().want_subscriptions));
  EXPECT_EQ(after.watched, GetParam().want_history);
  EXPECT_EQ(after.preferences.locale, GetParam().want_locale);
}

// The history the test gives the account; a case that expects it says the history was not touched.
const Strings kBefore = {"a", "b", "c"};

// In repeated_history_moves the stored a, b, c meets b, d, a, d. The repeated d counts at its last
// place, giving b, a, d; b and a leave their old places, so only c stays in front: c, b, a, d. The
// subscriptions case names one channel the account has, one new channel twice and one unknown, and
// gains exactly one. The document in not_json lacks its closing brace.
INSTANTIATE_TEST_SUITE_P(
    Documents, ImportsDocuments,
    testing::Values(
        DocumentCase{"empty_object", "{}", {kKnownChannels[0]}, kBefore, "fr", ""},
        DocumentCase{"only_preferences", R"({"preferences":{"locale":"de"}})", {kKnownChannels[0]}, kBefore, "de", ""},
        DocumentCase{"repeated_history_moves",
                     R"({"watch_history":["b","d","a","d"]})",
                     {kKnownChannels[0]},
                     {"c", "b", "a", "d"},
                     "fr",
                     ""},
        DocumentCase{"subscriptions_appended_once_and_checked",
                     std::string(R"({"subscriptions":[")") + kKnownChannels[1] + R"(",")" + kKnownChannels[0] +
                         R"(",")" + kUnknownChannel + R"(",")" + kKnownChannels[1] + R"("]})",
                     {kKnownChannels[0], kKnownChannels[1]},
                     kBefore,
                     "fr",
                     ""},
        // A document of the wrong shape is refused before anything is stored.
        DocumentCase{"history_of_the_wrong_type",
                     std::string(R"({"subscriptions":[")") + kKnownChannels[2] + R"("],"watch_history":"x"})",
                     {kKnownChannels[0]},
                     kBefore,
                     "fr",
                     "\"watch_history\": expected array, got string"},
        DocumentCase{"not_json", R"({"watch_history":["x"])", {kKnownChannels[0]}, kBefore, "fr", "JSON parse error"},
        // Preferences come after the history: the history stays stored.
        DocumentCase{"preferences_not_an_object",
                     R"({"watch_history":["d"],"preferences":[1]})",
                     {kKnownChannels[0]},
                     {"a", "b", "c", "d"},
                     "fr",
                     "Expected object"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- playlists and the length limit ----

struct PlaylistCase {
  const char* label;
  // Becomes playlist_length_limit; the fetch limit stays at its default.
  int limit;
  // Pasted into the document as it stands, so a case can hold values that are not strings.
  std::string videos;    // the JSON array of the one playlist element
  Strings want_entries;  // of the imported playlist
  std::string error;     // empty: none
};

class ImportsPlaylists : public AccountTransfer, public testing::WithParamInterface<PlaylistCase> {};

// The document has two playlists, the second without a "videos" member. Whether that second one
// exists afterwards shows if the import went on or stopped at the first.
TEST_P(ImportsPlaylists, UpToTheLengthLimit) {
  // Six videos are stored for a limit of five, so the sixth is missing from the playlist because
  // of the limit and not because it could not be found.
  for (const char* id : {"v0000000000", "v1111111111", "v2222222222", "v3333333333", "v4444444444", "v5555555555"})
    store_video(id, id);
  set_limit(GetParam().limit);
  const User user = add_account("dave@example.com", {}, {});
  std::string error;
  try {
    import_document(user, R"({"playlists":[{"title":"<b>L</b>","description":"","privacy":"Public","videos":)" +
                              GetParam().videos + R"(},{"title":"After","description":"","privacy":"Public"}]})");
  } catch (const Pavona::InfoException& e) {
    // Other exception types are not caught and fail the test, so the limit has to be reported as
    // an InfoException.
    error = e.what();
  }
  EXPECT_EQ(error, GetParam().error);
  const std::vector<StoredPlaylist> playlists = playlists_of("dave@example.com");
  // The first playlist exists even when the limit is passed: it is created before its entries are
  // read, and those added up to the error stay.
  ASSERT_GE(playlists.size(), 1u);
  // The angle brackets are taken out of a title and the rest is kept, so the tags leave their
  // letters and slash behind.
  EXPECT_EQ(playlists[0].playlist.title, "bL/b");
  EXPECT_EQ(ids_of(playlists[0].entries), GetParam().want_entries);
  // An error ends the import: the playlist after it is not made.
  EXPECT_EQ(playlists.size(), GetParam().error.empty() ? 2u : 1u);
}

// In skipped_entries_count the texts and the two skipped values 7 and null fill places one to
// five. The next text is sixth and raises the error, although just three entries were stored.
INSTANTIATE_TEST_SUITE_P(
    Limits, ImportsPlaylists,
    testing::Values(
        PlaylistCase{"exactly_the_limit",
                     5,
                     R"(["v0000000000","v1111111111","v2222222222","v3333333333","v4444444444"])",
                     {"v0000000000", "v1111111111", "v2222222222", "v3333333333", "v4444444444"},
                     ""},
        PlaylistCase{"one_past_the_limit",
                     5,
                     R"(["v0000000000","v1111111111","v2222222222","v3333333333","v4444444444","v5555555555"])",
                     {"v0000000000", "v1111111111", "v2222222222", "v3333333333", "v4444444444"},
                     "Playlist cannot have more than 5 videos"},
        // Entries that are not texts are skipped but take their place toward the limit.
        PlaylistCase{"skipped_entries_count",
                     5,
                     R"(["v0000000000",7,"v1111111111",null,"v2222222222","v3333333333"])",
                     {"v0000000000", "v1111111111", "v2222222222"},
                     "Playlist cannot have more than 5 videos"},
        PlaylistCase{"repeats_kept", 5, R"(["v1111111111","v1111111111"])", {"v1111111111", "v1111111111"}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// An unknown privacy is no error: the element is passed over and the one after it is still
// imported.
TEST_F(AccountTransfer, PlaylistElementsWithAnUnknownPrivacyAreSkipped) {
  const User user = add_account("erin@example.com", {}, {});
  import_document(user, R"({"playlists":[{"title":"Hidden","description":"","privacy":"Secret"},
                                         {"title":"Shown","description":"","privacy":"Private"}]})");
  const std::vector<StoredPlaylist> playlists = playlists_of("erin@example.com");
  ASSERT_EQ(playlists.size(), 1u);
  EXPECT_EQ(playlists[0].playlist.title, "Shown");
}

// ---- what an import fetches ----

struct FetchCase {
  const char* label;
  int new_channels;     // subscriptions the account lacks, none known to the platform
  // At most 4, the number of ids the test has; a larger value would make videos.at() throw.
  int playlist_videos;  // entries of the one playlist, all stored videos
  std::string error;    // empty: imported
};

// Checks the number of fetches an import may need, which is counted from the document before the
// work starts.
class LimitsFetches : public AccountTransfer, public testing::WithParamInterface<FetchCase> {};

// The account has a channel the document names again, which is not fetched; the limit is 4.
TEST_P(LimitsFetches, RefusingAnImportPastTheLimitBeforeAnythingIsFetchedOrStored) {
  const Strings videos = {"v0000000000", "v1111111111", "v2222222222", "v3333333333"};
  for (const std::string& id : videos) store_video(id, id);
  // Has to come before the import. The length limit is left high so that the fetch limit is the
  // one reached.
  set_limit(500, 4);
  const User user = add_account("ivan@example.com", {kKnownChannels[0]}, {"a"});
  // The history holds a new entry, so a document refused too late would show up as a changed
  // history. The known channel is written first, which is why each channel added in the loop
  // starts with a comma.
  std::string body = R"({"watch_history":["b"],"subscriptions":[")" + kKnownChannels[0] + "\"";
  for (int i = 0; i < GetParam().new_channels; ++i) body += ",\"" + unfound_channel(i) + "\"";
  body += R"(],"playlists":[{"title":"t","description":"","privacy":"Private","videos":[)";
  for (int i = 0; i < GetParam().playlist_videos; ++i) body += (i ? ",\"" : "\"") + videos.at(i) + "\"";
  body += "]}]}";
  std::string error;
  try {
    // Only ImportTooLarge is caught, so a refusal of another type fails the test.
    import_document(user, body);
  } catch (const Import::ImportTooLarge& e) {
    error = e.what();
  }
  EXPECT_EQ(error, GetParam().error);
  const User after = stored("ivan@example.com");
  // The stored videos count toward the limit but cause no request. With 2 channels and 2 videos
  // the import reaches the limit of 4, yet the platform is asked twice.
  if (error.empty()) {
    // One refused feed for each channel the platform does not know.
    EXPECT_EQ(platform().requests().size(), static_cast<std::size_t>(GetParam().new_channels));
    EXPECT_EQ(after.watched, (Strings{"a", "b"}));
    EXPECT_EQ(playlists_of("ivan@example.com").size(), 1u);
  } else {
    // The refusal comes before the first side effect: no request, no history entry and no
    // playlist.
    EXPECT_TRUE(platform().requests().empty());
    EXPECT_EQ(after.watched, Strings{"a"});
    EXPECT_TRUE(playlists_of("ivan@example.com").empty());
  }
  // Holds on both paths: a refused import adds nothing, and in an accepted one the new channels
  // end in a 404.
  EXPECT_EQ(after.subscriptions, Strings{kKnownChannels[0]});
}

// The sums are 2 + 2 = 4, which is accepted, and 5 + 0 and 1 + 4, which are both 5 and refused.
// The channel the account already has is not in the sum, or the first case would come to 5 as
// well.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitsFetches,
    testing::Values(FetchCase{"channels_and_videos_at_the_limit", 2, 2, ""},
                    FetchCase{"channels_past_the_limit", 5, 0,
                              "This import would fetch 5 channels and videos; an import may fetch at most 4 "
                              "(import_fetch_limit)"},
                    FetchCase{"videos_past_the_limit", 1, 4,
                              "This import would fetch 5 channels and videos; an import may fetch at most 4 "
                              "(import_fetch_limit)"}),
    [](const auto& info) { return std::string(info.param.label); });

// Thirty channels the platform refuses slowly: the import asks for every one of them, never
// for more than a few at once.
TEST_F(AccountTransfer, AnImportFetchesItsChannelsAFewAtATime) {
  // Slow answers keep requests open long enough to overlap; with instant ones the highest number
  // in flight could stay low even without a bound.
  drip_ = std::chrono::milliseconds(1);
  const User user = add_account("judy@example.com", {}, {});
  std::string body = R"({"subscriptions":[)";
  for (int i = 0; i < 30; ++i) body += (i ? ",\"" : "\"") + unfound_channel(i) + "\"";
  import_document(user, body + "]}");
  EXPECT_EQ(platform().requests().size(), 30u);
  // Makes sure the counter saw something, as a counter stuck at zero would satisfy the upper bound
  // below.
  EXPECT_GE(platform().most_in_flight(), 1);
  EXPECT_LE(platform().most_in_flight(), static_cast<int>(Pavona::kChannelBatchWidth));
  EXPECT_TRUE(stored("judy@example.com").subscriptions.empty());
}

// A document of a few MB is read away from the loop, which keeps turning meanwhile; one of the
// wrong shape still changes nothing.
TEST_F(AccountTransfer, ALargeDocumentIsReadAwayFromTheLoop) {
  // The one-entry history shows afterwards whether any part of the refused document was stored.
  const User user = add_account("kim@example.com", {}, {"a"});
  std::string body = R"({"watch_history":[)";
  // Each id takes 14 bytes with its quotes and comma, so 200,000 of them make about 2.8 MB.
  for (int i = 0; i < 200'000; ++i) body += "\"v" + std::to_string(1'000'000'000 + i) + "\",";
  // The number at the very end is the wrong type, so the error is found after the long list of
  // valid ids and not at its start.
  body += "1]}";
  // Below this size the document would not be parsed off the loop and the test would prove
  // nothing, so it stops here if the threshold is raised past the body.
  ASSERT_GE(body.size(), Pavona::Core::kOffLoopParseFrom);
  int during = 0;
  std::string error;
  TestSupport::run([&]() -> Task<void> {
    auto turns = co_await TestSupport::LoopTurns::start();
    const int before = turns->count();
    try {
      // Called directly and not through import_document(), because the import has to run on the
      // same loop whose turns are being counted.
      co_await Import::from_pavona(platform_pool(), pool(), videos_, notices_, user, body);
    } catch (const Json::TypeError& e) {
      error = e.what();
    }
    // Taken before stop(), so that turns made while stopping are not credited to the import.
    during = turns->count() - before;
    co_await turns->stop();
  });
  EXPECT_GT(during, 0) << "the loop did nothing else while the document was read";
  EXPECT_NE(error, "");
  EXPECT_EQ(stored("kim@example.com").watched, Strings{"a"});
}

// ---- merges over the stored lists ----

// The account read before the merge is stale: a channel subscribed meanwhile stays, and the
// channels the account already had are neither fetched again nor dropped.
TEST_F(AccountTransfer, ASubscriptionsMergeAppendsToTheListAsStoredWithoutFetchingItAgain) {
  // The account's channel is one the platform does not know. If the merge looked it up again the
  // 404 would show as a request, so its staying in the list proves it was left alone.
  const User before = add_account("lena@example.com", {unfound_channel(1)}, {});
  TestSupport::run([&]() -> Task<void> {
    // Happens after the account was read, so before.subscriptions lacks this channel while the
    // stored row has it.
    co_await Db::Users::subscribe_channel(pool(), kKnownChannels[1], "lena@example.com");
    Strings imported = {kKnownChannels[0], unfound_channel(1)};
    const Strings merged = co_await Import::merge_subscriptions(platform_pool(), pool(), notices_, "lena@example.com",
                                                                before.subscriptions, std::move(imported));
    // The stored order comes first and the new channel last. A merge written from the stale list
    // would have lost the middle one.
    EXPECT_EQ(merged, (Strings{unfound_channel(1), kKnownChannels[1], kKnownChannels[0]}));
  });
  EXPECT_EQ(stored("lena@example.com").subscriptions,
            (Strings{unfound_channel(1), kKnownChannels[1], kKnownChannels[0]}));
  // The imported channel that was new has a fresh row, so it needs no request either.
  EXPECT_TRUE(platform().requests().empty());
}

// A history at its bound gives up its oldest entries for the newest; an id marked meanwhile
// stays.
TEST_F(AccountTransfer, AHistoryMergeKeepsTheNewestEntriesUpToTheBound) {
  const std::size_t limit = Db::Users::kWatchHistoryLimit;
  Strings history;
  // Stops one short of the bound, leaving room for the id marked next; with it the history is
  // exactly full.
  for (std::size_t i = 0; i + 1 < limit; ++i) history.push_back("h" + std::to_string(1'000'000'000 + i));
  add_account("mona@example.com", {}, history);
  TestSupport::run([&]() -> Task<void> {
    co_await Db::Users::mark_watched(pool(), "markedxxxxx", "mona@example.com");
    // history[5] is already stored and keeps its place in this merge, so it does not appear among
    // the last three ids below. The watch_history of a Pavona document behaves differently and
    // moves repeated ids to the end.
    Strings imported = {"newaaaaaaaa", history[5], "newbbbbbbbb"};
    co_await Import::merge_watch_history(pool(), "mona@example.com", std::move(imported));
  });
  const Strings watched = stored("mona@example.com").watched;
  ASSERT_EQ(watched.size(), limit);
  // The full history gains two new ids and is two over the bound, so history[0] and history[1] are
  // dropped.
  EXPECT_EQ(watched.front(), history[2]);
  EXPECT_EQ(Strings(watched.end() - 3, watched.end()), (Strings{"markedxxxxx", "newaaaaaaaa", "newbbbbbbbb"}));

  // Marking one more drops the oldest again.
  TestSupport::run(
      [&]() -> Task<void> { co_await Db::Users::mark_watched(pool(), "lastxxxxxxx", "mona@example.com"); });
  const Strings marked = stored("mona@example.com").watched;
  ASSERT_EQ(marked.size(), limit);
  // One more id pushes out one more entry, now history[2].
  EXPECT_EQ(marked.front(), history[3]);
  EXPECT_EQ(marked.back(), "lastxxxxxxx");
}

// Only the last 2 × the bound of a long file's distinct ids can be kept, so only those are
// handed on.
TEST(HistoryToMerge, KeepsTheLastDistinctIdsOfALongFile) {
  // The list built below has kept + 11 distinct ids: the repeated one and kept + 10 numbered ones.
  const std::size_t kept = 2 * Db::Users::kWatchHistoryLimit;
  Strings imported = {"repeatxxxxx"};
  for (std::size_t i = 0; i < kept + 10; ++i) imported.push_back("v" + std::to_string(1'000'000'000 + i));
  imported.push_back("repeatxxxxx");
  const Strings merged = Import::history_to_merge(imported);
  ASSERT_EQ(merged.size(), kept);
  // An id counts at its first place, so the repeated one is the oldest of all. It goes with the
  // first ten numbered ids, eleven in total, and the list starts at imported[11]. The repeat at
  // the end adds nothing, so the last id is the one before it.
  EXPECT_EQ(merged.front(), imported[11]);
  EXPECT_EQ(merged.back(), imported[imported.size() - 2]);
}

// ---- NewPipe archives ----

std::string newpipe_archive(const Strings& streams, const Strings& subscriptions) {
  // An unrelated entry stands before the database, so the import has to find newpipe.db by its
  // name and not by its position.
  return TransferTest::zip_archive(
      {{"preferences.settings", "not read"}, {"newpipe.db", TransferTest::newpipe_database(streams, subscriptions)}});
}

// Gives each test a temporary folder of its own through TMPDIR, so that a database file left
// behind by an import can be seen.
class NewPipeImport : public AccountTransfer {
 protected:
  void SetUp() override {
    const std::string pattern = (std::filesystem::temp_directory_path() / "nimbrel-import-XXXXXX").string();
    // mkdtemp writes the final name into the buffer it is given, so it needs a writable,
    // null-terminated copy of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder_ = name.data();
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    // Every path removes the temporary database.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    // Follows the check for emptiness, which would have nothing to look at once the folder is
    // gone.
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;
};

// The links hold one video twice, one already watched and one that is no video; each new id is
// added once and the last link is passed over.
TEST_F(NewPipeImport, ImportsHistoryAndSubscriptions) {
  const User user = add_account("frank@example.com", {kKnownChannels[0]}, {"bbbbbbbbbbb", "zzzzzzzzzzz"});
  const bool imported = import_newpipe(
      user,
      newpipe_archive({"https://www.youtube.com/watch?v=aaaaaaaaaaa", "https://www.youtube.com/watch?v=bbbbbbbbbbb",
                       "https://m.youtube.com/watch?v=ccccccccccc", "http://www.youtube.com/watch?v=ddddddddddd",
                       "https://www.youtube.com/watch?v=aaaaaaaaaaa", "https://example.org/no-video"},
                      {"https://www.youtube.com/channel/" + kKnownChannels[1],
                       "https://www.youtube.com/channel/" + std::string(kUnknownChannel),
                       "https://www.youtube.com/channel/" + kKnownChannels[0], kKnownChannels[2],
                       "https://www.youtube.com/user/someone"}));
  EXPECT_TRUE(imported);
  const User after = stored("frank@example.com");
  // The old history keeps its order and places; the platform's other hosts give their ids too.
  EXPECT_EQ(after.watched, (Strings{"bbbbbbbbbbb", "zzzzzzzzzzz", "aaaaaaaaaaa", "ccccccccccc", "ddddddddddd"}));
  // A bare channel id is accepted like a channel link. The unknown channel and the user link add
  // nothing, and the channel the account had is not doubled.
  EXPECT_EQ(sorted(after.subscriptions), sorted({kKnownChannels[0], kKnownChannels[1], kKnownChannels[2]}));
  EXPECT_EQ(after.feed_needs_update, true);
}

// The entry name newpipe.zip must not be taken for newpipe.db. The missing database is reported by
// the result and not by an exception.
TEST_F(NewPipeImport, AnArchiveWithoutTheDatabaseChangesNothing) {
  const User user = add_account("gina@example.com", {kKnownChannels[0]}, {"a"});
  EXPECT_FALSE(import_newpipe(user, TransferTest::zip_archive({{"newpipe.zip", "x"}, {"settings", "y"}})));
  const User after = stored("gina@example.com");
  EXPECT_EQ(after.watched, Strings{"a"});
  EXPECT_EQ(after.subscriptions, Strings{kKnownChannels[0]});
}

struct RefusedArchiveCase {
  const char* label;
  // A function, so that an archive is built when its own case runs and not while the list of cases
  // is put together; one of them is very large when unpacked.
  std::function<std::string()> archive;
  std::string error_start;
  Strings want_history;  // what stays stored
};

class RefusesNewPipeArchives : public NewPipeImport, public testing::WithParamInterface<RefusedArchiveCase> {};

// That no temporary file is left is checked in TearDown() of the base fixture, after the archive
// was refused.
TEST_P(RefusesNewPipeArchives, WithAClearErrorAndNoTemporaryFileLeft) {
  const User user = add_account("hal@example.com", {kKnownChannels[0]}, {"a"});
  std::string error;
  try {
    import_newpipe(user, GetParam().archive());
  } catch (const std::exception& e) {
    error = e.what();
  }
  // If nothing was thrown the text is empty and does not begin with the expected start, so a
  // missing error fails here too.
  EXPECT_TRUE(error.starts_with(GetParam().error_start)) << error;
  const User after = stored("hal@example.com");
  EXPECT_EQ(after.watched, GetParam().want_history);
  EXPECT_EQ(after.subscriptions, Strings{kKnownChannels[0]});
}

// The expected history shows how far each import got: just {"a"} when the database could not be
// read, and one entry more when the failure came at the subscriptions.
INSTANTIATE_TEST_SUITE_P(
    Archives, RefusesNewPipeArchives,
    testing::Values(
        RefusedArchiveCase{"zip_bomb",
                           [] { return TransferTest::zip_of_zeros("newpipe.db", Import::kMaxNewPipeDatabaseSize + 1); },
                           "Archive entry \"newpipe.db\" is larger than 134217728 bytes",
                           {"a"}},
        RefusedArchiveCase{"broken_archive",
                           [] {
                             // A zip file keeps its directory of entries at the end, so cutting
                             // off the second half removes it.
                             std::string archive = newpipe_archive({"https://www.youtube.com/watch?v=x"}, {});
                             return archive.substr(0, archive.size() / 2);
                           },
                           "Archive is damaged: ",
                           {"a"}},
        RefusedArchiveCase{"not_a_database",
                           [] {
                             // The archive itself is sound and unpacks; the failure comes when
                             // SQLite opens 8192 bytes that lack its file header.
                             return TransferTest::zip_archive({{"newpipe.db", std::string(8192, 'x')}});
                           },
                           "NewPipe database: file is not a database",
                           {"a"}},
        // The history is read and stored before the subscriptions fail.
        RefusedArchiveCase{"no_subscriptions_table",
                           [] {
                             // The streams table is there and readable, so the one video is stored
                             // before the query for the other table fails.
                             return TransferTest::zip_archive(
                                 {{"newpipe.db",
                                   TransferTest::sqlite_file("CREATE TABLE streams (url TEXT);"
                                                             "INSERT INTO streams VALUES ("
                                                             "'https://www.youtube.com/watch?v=bbbbbbbbbbb');")}});
                           },
                           "NewPipe database: no such table: subscriptions",
                           {"a", "bbbbbbbbbbb"}},
        // Past the fetch limit the subscriptions are refused before any is fetched; the history
        // read before them stays.
        RefusedArchiveCase{"subscriptions_past_the_fetch_limit",
                           [] {
                             // The channel the account already has is not counted. The loop
                             // includes its upper end, so with the default limit of 5000 it adds
                             // 5001 new channels, the number in the message.
                             Strings channels = {kKnownChannels[0]};
                             for (int i = 0; i <= Pavona::Config{}.import_fetch_limit; ++i)
                               channels.push_back("https://www.youtube.com/channel/" + unfound_channel(i));
                             return newpipe_archive({"https://www.youtube.com/watch?v=bbbbbbbbbbb"}, channels);
                           },
                           "This import would fetch 5001 channels and videos; an import may fetch at most 5000 "
                           "(import_fetch_limit)",
                           {"a", "bbbbbbbbbbb"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
