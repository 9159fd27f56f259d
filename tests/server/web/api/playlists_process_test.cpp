// GET /api/v1/playlists/:plid and /api/v1/mixes/:rdid from the server program, in front of
// the fake platform serving the recorded playlists and mixes for the server's own requests,
// with the server's own playlists seeded in its database. Expectations for the recorded
// playlists and mixes come from the recordings; offsets, look-back, the private-playlist rule,
// the mix's second reading and the hostile-content table run on hand-made data (marked so).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/json/writer.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/playlists/mix.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/playlists/handmade_playlists.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/run.hpp"

namespace {

namespace json = boost::json;
using Pavona::Core::Task;
using TestSupport::PlatformExchange;

// --- hand-made data ----------------------------------------------------------------------------

const std::string kOwner = "owner@example.com";
// A second seeded user who owns none of the playlists below. Its session separates "logged in"
// from "is the owner" in the private-playlist cases.
const std::string kStranger = "stranger@example.com";
// The PVPL prefix marks the server's own playlists here. With 250 entries, a 100-entry answer can
// start at the front, in the middle, or at 150 and end exactly on the last entry, 249.
const std::string kPublic = "PVPLpublicpublicpublicpublicpublic";       // 250 entries
const std::string kPrivate = "PVPLprivateprivateprivateprivatepri";     // 3 entries
const std::string kUnlisted = "PVPLunlistedunlistedunlistedunliste";    // 1 entry
const std::string kEmpty = "PVPLemptyemptyemptyemptyemptyemptye";       // none
const std::string kHostile = "PVPLhostilehostilehostilehostilehos";     // markup everywhere
// These entries are seeded with an empty author, which the panel test needs to see a null index
// and a null next video.
const std::string kAuthorless = "PVPLauthorlessauthorlessauthorlessa";  // entries without author

// Built to break out of several contexts at once: it closes the heading, opens a script, ends both
// double-quoted and single-quoted attributes and adds a tag with a handler. The trailing &amp; is
// already an entity, so correct escaping has to turn it into &amp;amp; rather than leave it as it
// is.
const std::string kHostileText = R"(</h3><script>alert(1)</script>"'><img src=x onerror=alert(2)>&amp;)";

// Ties a zero-based position to a video id, so position 25 is pub25. Both the seeding and the
// expectations go through it, which lets a test work out the expected id from an offset alone.
std::string video_at(int position) { return "pub" + std::to_string(position); }

// Fixes the owner to kOwner, so the cookie made for that address is the one the private-playlist
// cases expect to be let in.
Pavona::PavonaPlaylist own(const std::string& id, const std::string& title, Pavona::PlaylistPrivacy privacy) {
  return PlaylistsTest::own_playlist(id, title, privacy, kOwner);
}

using PlaylistsTest::playlist_entry;

// The url is taken by value because a coroutine's by-value parameter lives in its frame. A
// reference to the caller's temporary could dangle once the coroutine suspends.
Task<void> seed(std::string url) {
  // Named before the co_await: g++ 12 mishandles a braced temporary inside one.
  std::vector<std::string> users = {kOwner, kStranger};
  // The vector is handed over here and must not be read afterwards. Both users go in before the
  // playlists that name one of them as owner.
  co_await PlaylistsTest::seed_users(url, std::move(users));
  Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(url);
  // A playlist row is inserted before its entries, here and for the playlists below, since each
  // entry names its playlist by id.
  co_await Pavona::Database::Playlists::insert(pool, own(kPublic, "Public", Pavona::PlaylistPrivacy::Public));
  // Keys that do not follow the order: the index list decides.
  for (int i = 0; i < 250; ++i) {
    // Entry i gets key 5000 - i, so keys fall while positions rise: pub0 has key 5000 and pub249
    // has key 4751. An answer sorted by key would come out reversed and fail the order checks.
    co_await Pavona::Database::PlaylistEntries::add(pool, playlist_entry(kPublic, 5000 - i, video_at(i)));
  }
  co_await Pavona::Database::Playlists::insert(pool, own(kPrivate, "Private", Pavona::PlaylistPrivacy::Private));
  // Three entries at positions 0 to 2. The panel test looks for index=2 on the last of them.
  for (int i = 0; i < 3; ++i)
    co_await Pavona::Database::PlaylistEntries::add(pool, playlist_entry(kPrivate, i, "priv" + std::to_string(i)));
  co_await Pavona::Database::Playlists::insert(pool, own(kUnlisted, "Unlisted", Pavona::PlaylistPrivacy::Unlisted));
  co_await Pavona::Database::PlaylistEntries::add(pool, playlist_entry(kUnlisted, 1, "unl"));
  // No entries are added on purpose: an existing but empty playlist has to answer with an empty
  // list and not with an error.
  co_await Pavona::Database::Playlists::insert(pool, own(kEmpty, "Empty", Pavona::PlaylistPrivacy::Public));
  co_await Pavona::Database::Playlists::insert(pool, own(kHostile, kHostileText, Pavona::PlaylistPrivacy::Public));
  // The hostile text goes into the entry's own text fields as well as the playlist title, so a
  // panel that escapes just one of them is caught.
  co_await Pavona::Database::PlaylistEntries::add(pool,
                                                  playlist_entry(kHostile, 1, "hostile1", kHostileText, kHostileText));
  co_await Pavona::Database::PlaylistEntries::add(pool,
                                                  playlist_entry(kHostile, 2, "hostile2", kHostileText, kHostileText));
  co_await Pavona::Database::Playlists::insert(pool, own(kAuthorless, "Nobody", Pavona::PlaylistPrivacy::Public));
  for (int i = 0; i < 3; ++i) {
    // The last argument is the empty author. The entries exist and are in order, so a null next
    // video in the panel cannot be blamed on an empty list.
    co_await Pavona::Database::PlaylistEntries::add(pool,
                                                    playlist_entry(kAuthorless, i, "anon" + std::to_string(i), ""));
  }
}

using PlaylistsTest::panel_entry;
using PlaylistsTest::watch_data;

// The part after RD is not one of the videos in this mix's pages, so asking from s0 means asking
// from a video other than the one the id names.
const std::string kMix = "RDmixhandmade1";
// Its answer has the watch-next results but nothing inside them. Compare kOtherShape, whose answer
// lacks the contents altogether; the two lead to different statuses.
const std::string kNoPanel = "RDnopanelnopa";
const std::string kOtherShape = "RDMMothershape";
const std::string kHostileMix = "RDhostilemixx";

// Builds the platform's watch-next answers, one for each pair of mix id and video asked. A mix is
// read by following the last entry of one answer into the next request, so the last entry of a
// page has to be the video of another page here, or the platform has no answer for it.
std::vector<PlatformExchange> handmade_mixes() {
  // An empty video stands for the mix asked by its id alone; otherwise the video is the entry the
  // reading continues from.
  auto page = [](const std::string& rdid, const std::string& video, const std::string& data) {
    return PlaylistsTest::handmade_mix_next(rdid, video, data);
  };
  std::vector<PlatformExchange> pages;
  // Asked from "s0": the first reading is s0..L; the second at x1 lists s0 after it.
  pages.push_back(page(kMix, "s0", watch_data({panel_entry("s0", 0), panel_entry("x1", 1), panel_entry("L", 2)})));
  // Continues from L, the last entry of the page above, and repeats L before adding y1. As y1 is
  // listed nowhere else, its absence from the final answer shows that the second reading replaced
  // the first one.
  pages.push_back(page(kMix, "L", watch_data({panel_entry("L", 2), panel_entry("y1", 3)})));
  pages.push_back(page(
      kMix, "x1", watch_data({panel_entry("x1", 1), panel_entry("s0", 0), panel_entry("q", 2), panel_entry("Lz", 3)})));
  // Lists q again after the x1 page already had it, so a reading that does not drop duplicates
  // would answer q twice.
  pages.push_back(page(kMix, "Lz", watch_data({panel_entry("Lz", 3), panel_entry("r", 4), panel_entry("q", 2)})));
  pages.push_back(page(kNoPanel, "", R"({"contents":{"twoColumnWatchNextResults":{"results":{}}}})"));
  pages.push_back(page(kOtherShape, "", R"({"responseContext":{},"onResponseReceivedEndpoints":[]})"));
  // The first entry's id is the part of the mix id after RD. The last argument puts the hostile
  // text in the mix's own title too.
  pages.push_back(page(
      kHostileMix, "",
      watch_data({panel_entry("hostilemixx", 0, kHostileText), panel_entry("h2", 1, kHostileText)}, kHostileText)));
  // Repeats h2 alone, so continuing from the last entry brings nothing new and the mix stays at
  // two entries.
  pages.push_back(page(kHostileMix, "h2", watch_data({panel_entry("h2", 1, kHostileText)}, kHostileText)));
  return pages;
}

// A recorded playlist of more entries than one page holds, with its recorded entries in order.
struct LongPlaylist {
  // Borrowed, not owned: it points at the recording, which has to outlive this object.
  const PlaylistsTest::RecordedPlaylist* recorded;
  std::vector<std::string> ids;
  // An entry past the first page that has one after it: where the watch page's panel is asked.
  std::size_t past_first_page() const { return Pavona::kPlaylistPage + (ids.size() - Pavona::kPlaylistPage) / 2; }
};

// Joins the entry ids of a recording's pages in page order, so an index into ids is the entry's
// zero-based position in the whole playlist.
std::vector<LongPlaylist> long_playlists() {
  std::vector<LongPlaylist> found;
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists()) {
    LongPlaylist playlist{&recorded, {}};
    for (const PlatformExchange* page : recorded.pages) {
      for (const std::string& id : PlaylistsTest::recorded_entry_ids(page->response.body)) playlist.ids.push_back(id);
    }
    if (playlist.ids.size() > Pavona::kPlaylistPage + 1) found.push_back(std::move(playlist));
  }
  return found;
}

// The look-back puts the server's first page at an offset no recorded page starts at: the
// second page (look-back from entry 101) and the panel past the first page.
std::vector<PlatformExchange> served_long_pages() {
  // Both starts are the asked position minus the look-back of 50 and must match what the
  // long-playlist test requests. With a page of 100 and 300 entries, page 2 starts at 100 - 50 =
  // 50; the panel is asked at 100 + 200 / 2 = 200 and so starts at 150. Changing the look-back or
  // the asked entry means changing these too.
  std::vector<PlatformExchange> served;
  for (const LongPlaylist& playlist : long_playlists()) {
    for (const std::int64_t start : {static_cast<std::int64_t>(Pavona::kPlaylistPage - 50),
                                     static_cast<std::int64_t>(playlist.past_first_page() - 50)}) {
      for (PlatformExchange& page : PlaylistsTest::served_playlist_pages_from(*playlist.recorded, start))
        served.push_back(std::move(page));
    }
  }
  return served;
}

// Merges recorded and hand-made exchanges into one platform. A request that matches none of them
// gets a 404 from it, which the unrecorded-mix test relies on.
std::vector<PlatformExchange> served() {
  std::vector<PlatformExchange> all = PlaylistsTest::served_playlists(PlaylistsTest::recorded_playlists());
  for (PlatformExchange& e : served_long_pages()) all.push_back(std::move(e));
  for (PlatformExchange& e : PlaylistsTest::served_mix_pages(PlaylistsTest::recorded_mix_pages()))
    all.push_back(std::move(e));
  for (PlatformExchange& e : handmade_mixes()) all.push_back(std::move(e));
  return all;
}

// The platform and the server are started once per suite and shared by its tests. Tests therefore
// only read from the server, and one that counts platform requests has to allow for those made by
// earlier tests.
class PlaylistEndpoints : public testing::Test {
 protected:
  // The order matters: the server's environment comes from the running platform, and the seeding
  // needs the url of the database that the ready server brings with it. The parameterized suites
  // derived from this class inherit this function, so each of them gets a fresh platform, server
  // and seeding.
  static void SetUpTestSuite() {
    platform = new ContentTest::RecordedPlatform(served());
    server = new StartupTest::ReadyServer(platform->fake().environment());
    TestSupport::run([]() { return seed(server->database().url()); });
  }
  // The server goes first because it talks to the platform. The pointers are cleared because the
  // next suite built on this class uses the same static members.
  static void TearDownTestSuite() {
    delete server;
    delete platform;
    server = nullptr;
    platform = nullptr;
  }
  static HttpTest::Reply get(const std::string& target, const std::string& headers = {}) {
    return server->ask("GET", target, headers);
  }
  // For requests expected to succeed. The checks are EXPECT and not ASSERT, since ASSERT cannot be
  // used in a function that returns a value; the body is parsed even after a wrong status, and
  // text that is not JSON makes the parse throw, which fails the test.
  static json::value get_json(const std::string& target, const std::string& headers = {}) {
    const HttpTest::Reply reply = get(target, headers);
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    return json::parse(reply.body);
  }

  static inline ContentTest::RecordedPlatform* platform = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
};

// Keeps the answer's order and its duplicates, so comparing the result with an expected list
// checks both.
std::vector<std::string> video_ids(const json::value& answer) {
  std::vector<std::string> ids;
  for (const json::value& video : answer.at("videos").as_array())
    ids.push_back(std::string(video.at("videoId").as_string()));
  return ids;
}

// Gives the session id the form session-<address>, which must match the sessions seeded for the
// users. The line break at the end completes the header line.
std::string cookie_of(const std::string& email) { return "Cookie: SID=session-" + email + "\r\n"; }

// --- recorded playlists and mixes ---------------------------------------------------------------

TEST_F(PlaylistEndpoints, EveryRecordedPlaylistAnswersItsEntryPages) {
  // Counts the playlists that were really compared, so a run without usable recordings is reported
  // as skipped and not as passed.
  std::size_t answered = 0;
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists()) {
    SCOPED_TRACE(recorded.header->case_name + " " + recorded.id);
    const HttpTest::Reply reply = get("/api/v1/playlists/" + recorded.id);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    const json::value answer = json::parse(reply.body);
    // A recording without a sidebar has no playlist to describe, so a 404 whose object holds
    // nothing but the error is the right answer and the entry checks are left out.
    if (!PlaylistsTest::has_sidebar(*recorded.header)) {
      EXPECT_EQ(reply.status, 404) << reply.body;
      EXPECT_EQ(answer.as_object().size(), 1u) << reply.body;
      EXPECT_TRUE(answer.at("error").is_string());
      continue;
    }
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(answer.at("type"), "playlist");
    EXPECT_EQ(answer.at("playlistId").as_string(), recorded.id);
    EXPECT_EQ(answer.at("title").as_string(), PlaylistsTest::recorded_title(*recorded.header));
    EXPECT_EQ(answer.at("author").as_string(), PlaylistsTest::recorded_owner(*recorded.header));
    EXPECT_EQ(answer.at("authorThumbnails").as_array().size(), 6u);
    std::vector<std::string> want;
    for (const TestSupport::PlatformExchange* page : recorded.pages) {
      // The size is tested before a page is added, so the expectation is made of whole recorded
      // pages. With pages of 100, the second brings it to 200 and a third is not taken.
      if (want.size() >= 200) break;
      for (const std::string& id : PlaylistsTest::recorded_entry_ids(page->response.body)) want.push_back(id);
    }
    EXPECT_EQ(video_ids(answer), want);
    ++answered;
  }
  if (answered == 0) GTEST_SKIP() << "no recorded playlist";
}

// A recorded playlist asked at its 31st entry: the page starts with the look-back before it
// (at the first entry), and the panel's next entry is the 32nd.
TEST_F(PlaylistEndpoints, ARecordedPlaylistIsPlacedOnTheAskedVideo) {
  std::size_t placed = 0;
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists()) {
    if (recorded.pages.empty()) continue;
    const std::vector<std::string> ids = PlaylistsTest::recorded_entry_ids(recorded.pages.front()->response.body);
    // The test asks at ids[30] and expects ids[31] next, so it needs 32 entries. A look-back of 50
    // from position 30 would pass the start and stops at entry 0, which is why ids[0] has to be in
    // the panel.
    if (ids.size() < 32) continue;
    SCOPED_TRACE(recorded.header->case_name + " " + recorded.id);
    const json::value panel =
        get_json("/api/v1/playlists/" + recorded.id + "?continuation=" + ids[30] + "&format=html");
    EXPECT_EQ(panel.at("nextVideo").as_string(), ids[31]);
    const std::string html(panel.at("playlistHtml").as_string());
    EXPECT_NE(html.find("id=\"" + ids[0] + "\""), std::string::npos);
    ++placed;
  }
  if (placed == 0) GTEST_SKIP() << "no recorded playlist page of 32 entries";
}

// A recorded playlist longer than a page: its second page lists the entries from the 101st on
// after a look-back of 50, in the recorded order, to the last one; asked at an entry past the
// first page, the panel lists that entry and names the one after it.
TEST_F(PlaylistEndpoints, ALongRecordedPlaylistAnswersPastItsFirstPage) {
  const std::vector<LongPlaylist> playlists = long_playlists();
  if (playlists.empty()) GTEST_SKIP() << "no recorded playlist of more than one page";
  for (const LongPlaylist& playlist : playlists) {
    const std::string& id = playlist.recorded->id;
    SCOPED_TRACE(id);
    const std::size_t first = Pavona::kPlaylistPage - 50;
    // The listing is cut short by the end of the playlist, so a shorter one is expected to end at
    // its last entry.
    const std::size_t end = std::min(playlist.ids.size(), first + Pavona::kPlaylistListing);
    const json::value second = get_json("/api/v1/playlists/" + id + "?page=2");
    EXPECT_EQ(video_ids(second), std::vector<std::string>(playlist.ids.begin() + static_cast<std::ptrdiff_t>(first),
                                                          playlist.ids.begin() + static_cast<std::ptrdiff_t>(end)));
    const json::array& videos = second.at("videos").as_array();
    // The index is the position in the whole playlist and not in the answer: the first video of
    // page 2 has index 50.
    for (std::size_t i = 0; i < videos.size(); ++i)
      EXPECT_EQ(videos[i].at("index").as_int64(), static_cast<std::int64_t>(first + i));

    const std::size_t at = playlist.past_first_page();
    // Position and video are both given and agree. The panel's own index names the following
    // entry, at + 1, while the link of the asked entry keeps its own position.
    const json::value panel = get_json("/api/v1/playlists/" + id + "?index=" + std::to_string(at) +
                                       "&continuation=" + playlist.ids[at] + "&format=html");
    EXPECT_EQ(panel.at("nextVideo").as_string(), playlist.ids[at + 1]);
    EXPECT_EQ(panel.at("index").as_int64(), static_cast<std::int64_t>(at + 1));
    const std::string html(panel.at("playlistHtml").as_string());
    EXPECT_NE(html.find("id=\"" + playlist.ids[at] + "\""), std::string::npos);
    EXPECT_NE(html.find("&amp;index=" + std::to_string(at) + "\""), std::string::npos);
  }
}

TEST_F(PlaylistEndpoints, EveryRecordedMixAnswersBothPages) {
  std::size_t answered = 0;
  for (const PlaylistsTest::RecordedMixPage& page : PlaylistsTest::recorded_mix_pages()) {
    // Named alone, the mix is read from the platform's first answer for it.
    if (!page.opening) continue;
    // Empty when the recordings do not allow the full list to be put together; such a mix is
    // passed over.
    const std::optional<std::vector<std::string>> recorded = PlaylistsTest::recorded_mix_ids(page, "");
    if (!recorded) continue;
    SCOPED_TRACE(page.page->case_name + " " + page.rdid);
    const std::vector<std::string>& want = *recorded;
    const json::value answer = get_json("/api/v1/mixes/" + page.rdid);
    EXPECT_EQ(answer.at("title").as_string(), PlaylistsTest::recorded_mix_title(page));
    EXPECT_EQ(answer.at("mixId").as_string(), page.rdid);
    EXPECT_EQ(video_ids(answer), want);

    const json::value panel = get_json("/api/v1/mixes/" + page.rdid + "?format=html&listen=true");
    const std::string html(panel.at("playlistHtml").as_string());
    std::size_t listens = 0;
    // Counts the links that carry the listen flag by searching again from just past each hit. The
    // total has to equal the number of entries, so a single link without the flag fails the test.
    for (std::size_t at = html.find("&amp;listen=1"); at != std::string::npos; at = html.find("&amp;listen=1", at + 1))
      ++listens;
    EXPECT_EQ(listens, want.size());
    // No video was asked for, so the panel offers the mix's first entry as the next one.
    EXPECT_EQ(panel.at("nextVideo").as_string(), want.front());
    ++answered;
  }
  if (answered == 0) GTEST_SKIP() << "no recorded mix with both pages recorded";
}

// --- offsets and look-back on the server's own playlists -----------------------------------------

struct PageCase {
  const char* name;
  // Appended to the playlist's path as it stands, so it includes the question mark and any
  // percent-encoding.
  std::string query;
  std::optional<int> first;  // position of the first entry; none: no entries
  std::size_t count;
};

class OwnPages : public PlaylistEndpoints, public testing::WithParamInterface<PageCase> {};

TEST_P(OwnPages, StartWithTheLookBack) {
  const PageCase& c = GetParam();
  const json::value answer = get_json("/api/v1/playlists/" + kPublic + c.query);
  const json::array& videos = answer.at("videos").as_array();
  // ASSERT stops here on a wrong count, before the loop reports a mismatch for each entry.
  ASSERT_EQ(videos.size(), c.count) << c.query;
  if (!c.first) return;
  for (std::size_t i = 0; i < videos.size(); ++i) {
    // Position and id are checked separately: a right index on the wrong video, or the reverse,
    // would slip past either check alone.
    EXPECT_EQ(videos[i].at("index").as_int64(), *c.first + static_cast<int>(i));
    EXPECT_EQ(videos[i].at("videoId").as_string(), video_at(*c.first + static_cast<int>(i)));
  }
}

// The start is the offset minus 50: index 120 gives 70, page 2 gives 100 - 50 = 50, page 3 gives
// 200 - 50 = 150. A look-back that passes the start stops at 0, as for index 20, but an offset
// that is itself negative (page 0, index -5) answers no entries. An unreadable index falls back to
// the page. A video found in the playlist wins over the index, so pub75 gives 25; an unknown one
// leaves the start at 0.
INSTANTIATE_TEST_SUITE_P(Playlist, OwnPages,
                         testing::Values(PageCase{"first", "", 0, 100}, PageCase{"index_120", "?index=120", 70, 100},
                                         PageCase{"index_20", "?index=20", 0, 100},
                                         PageCase{"index_spaced", "?index=%207%20", 0, 100},
                                         PageCase{"page_2", "?page=2", 50, 100},
                                         PageCase{"page_0", "?page=0", std::nullopt, 0},
                                         PageCase{"page_3_bad_index", "?index=abc&page=3", 150, 100},
                                         PageCase{"index_negative", "?index=-5", std::nullopt, 0},
                                         PageCase{"index_beyond", "?index=400", std::nullopt, 0},
                                         PageCase{"at_video", "?index=0&continuation=pub75", 25, 100},
                                         PageCase{"at_unknown_video", "?continuation=nosuchvideo", 0, 100}),
                         [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistEndpoints, OwnPlaylistObject) {
  const json::value answer = get_json("/api/v1/playlists/" + kPublic);
  const std::vector<std::string> keys = {
      "type",        "title",           "playlistId", "author",    "authorId", "authorUrl", "authorThumbnails",
      "description", "descriptionHtml", "videoCount", "viewCount", "updated",  "isListed",  "videos"};
  std::vector<std::string> got;
  // The object iterates in insertion order, so this comparison pins the order of the fields as
  // well as their names.
  for (const auto& member : answer.as_object()) got.push_back(std::string(member.key()));
  EXPECT_EQ(got, keys);
  EXPECT_EQ(answer.at("type"), "pavonaPlaylist");
  EXPECT_EQ(answer.at("author").as_string(), kOwner);
  EXPECT_TRUE(answer.at("authorId").is_null());
  EXPECT_EQ(answer.at("descriptionHtml"), "about &lt;this&gt;");
  EXPECT_EQ(answer.at("description"), "about <this>");
  // The count covers the whole playlist, although this answer lists just 100 of its entries.
  EXPECT_EQ(answer.at("videoCount"), 250);
  // The time is set while seeding, so only a lower bound can be checked.
  EXPECT_EQ(answer.at("updated").as_int64() > 1'600'000'000, true);
  EXPECT_EQ(answer.at("isListed"), true);
  EXPECT_EQ(answer.at("videos").as_array()[0].at("indexId"), "1388");  // key 5000 in hexadecimal
  EXPECT_EQ(get_json("/api/v1/playlists/" + kUnlisted).at("isListed"), false);
  EXPECT_TRUE(get_json("/api/v1/playlists/" + kEmpty).at("videos").as_array().empty());
}

// --- who may see a private playlist, and the lookup's failures ------------------------------------

struct AccessCase {
  const char* name;
  std::string target;
  std::string headers;
  int status;
  std::string body;  // exact, or "" for a 200 answer
  // Left empty, it demands that the answer has no Location header.
  std::optional<std::string> location = std::nullopt;
};

class Access : public PlaylistEndpoints, public testing::WithParamInterface<AccessCase> {};

TEST_P(Access, AnswersAsTheRuleSays) {
  const AccessCase& c = GetParam();
  const HttpTest::Reply reply = get(c.target, c.headers);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  EXPECT_EQ(reply.header("Location"), c.location);
  // An empty body in a case means "not compared" except for a redirect, whose body really has to
  // be empty.
  if (!c.body.empty() || c.status == 302) {
    EXPECT_EQ(reply.body, c.body);
  }
  if (c.status != 302) {
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
  }
}

// Shared by the missing and the private cases, so the answer does not reveal that a private
// playlist exists.
const std::string kNoPlaylist = R"({"error":"Playlist does not exist."})";

// The stranger has a valid session and still gets the same 404 as an anonymous caller; unlisted
// playlists open to anyone with the id. An id starting with RD is redirected to the mixes without
// being looked up as a playlist, and the query is dropped. The encoded line break would otherwise
// end up in the Location header, hence the 400.
INSTANTIATE_TEST_SUITE_P(
    Playlist, Access,
    testing::Values(
        AccessCase{"private_anonymous", "/api/v1/playlists/" + kPrivate, "", 404, kNoPlaylist},
        AccessCase{"private_stranger", "/api/v1/playlists/" + kPrivate, cookie_of(kStranger), 404, kNoPlaylist},
        AccessCase{"private_owner", "/api/v1/playlists/" + kPrivate, cookie_of(kOwner), 200, ""},
        AccessCase{"unlisted_anonymous", "/api/v1/playlists/" + kUnlisted, "", 200, ""},
        AccessCase{"missing_own", "/api/v1/playlists/PVPLnothere", "", 404, kNoPlaylist},
        AccessCase{"pv_alone", "/api/v1/playlists/PV", "", 404, kNoPlaylist},
        AccessCase{"mix_redirect", "/api/v1/playlists/RDabcdefghijk?index=3", "", 302, "",
                   std::optional<std::string>("/api/v1/mixes/RDabcdefghijk")},
        AccessCase{"rd_alone", "/api/v1/playlists/RD", "", 302, "", std::optional<std::string>("/api/v1/mixes/RD")},
        AccessCase{"rd_with_line_break", "/api/v1/playlists/RD%0D%0ALocation:x", "", 400,
                   R"({"error":"Invalid playlist ID"})"}),
    [](const testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

// --- panels -------------------------------------------------------------------------------------

TEST_F(PlaylistEndpoints, ThePanelNamesTheEntryAfterTheAskedOne) {
  // The video wins over index=0: pub75 is at position 75, the list starts at 75 - 50 = 25 with
  // pub25, and both the next video and the index point at 76.
  const json::value at_video = get_json("/api/v1/playlists/" + kPublic + "?index=0&continuation=pub75&format=html");
  EXPECT_EQ(at_video.at("nextVideo").as_string(), video_at(76));
  EXPECT_EQ(at_video.at("index"), 76);
  const std::string html(at_video.at("playlistHtml").as_string());
  EXPECT_TRUE(
      html.starts_with("<h3>\n  <a href=\"/playlist?list=" + kPublic + "\" dir=\"auto\">\n    Public\n  </a>\n</h3>"));
  EXPECT_NE(html.find("<li class=\"pure-menu-item\" id=\"pub25\">\n    <a href=\"/watch?v=pub25&amp;list=" + kPublic +
                      "&amp;index=25\">"),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"length\">2:05</p>"), std::string::npos);
  EXPECT_TRUE(html.ends_with("  </ol>\n</div>\n<hr>"));
  // Without the listen parameter no link may carry the flag; the cases below turn it on.
  EXPECT_EQ(html.find("listen"), std::string::npos);

  const json::value nobody = get_json("/api/v1/playlists/" + kAuthorless + "?format=html");
  EXPECT_TRUE(nobody.at("index").is_null());
  EXPECT_TRUE(nobody.at("nextVideo").is_null());

  // Both spellings come out as listen=1 in the links. The playlist is private, so the owner's
  // cookie is needed to get a panel at all.
  for (const char* listen : {"1", "true"}) {
    const json::value panel =
        get_json("/api/v1/playlists/" + kPrivate + "?format=html&listen=" + listen, cookie_of(kOwner));
    const std::string text(panel.at("playlistHtml").as_string());
    EXPECT_NE(text.find("&amp;index=2&amp;listen=1\""), std::string::npos) << listen;
  }
  // Any other word does not switch listening on, and the request still succeeds.
  const json::value yes = get_json("/api/v1/playlists/" + kPrivate + "?format=html&listen=yes", cookie_of(kOwner));
  EXPECT_EQ(std::string(yes.at("playlistHtml").as_string()).find("listen"), std::string::npos);
}

// Markup in titles, authors and the playlist's own title comes out as text in every panel.
TEST_F(PlaylistEndpoints, HostileTextInPanelsIsInert) {
  const std::vector<std::string> targets = {"/api/v1/playlists/" + kHostile + "?format=html",
                                            "/api/v1/mixes/" + kHostileMix + "?format=html"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const std::string html(get_json(target).at("playlistHtml").as_string());
    // Pieces that can appear only if some character was left unescaped. The last one catches the
    // text's own trailing entity passed through untouched at the end of a line.
    for (const char* raw : {"<script", "<img src=x", "\"'>", "onerror=alert(2)>", "&amp;\n"}) {
      EXPECT_EQ(html.find(raw), std::string::npos) << raw << " in " << html;
    }
    // The whole text in its escaped form has to be present, so a panel that simply drops or strips
    // the text does not pass.
    EXPECT_NE(
        html.find("&lt;/h3&gt;&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&gt;&lt;img src=x onerror=alert(2)&gt;"
                  "&amp;amp;"),
        std::string::npos)
        << html;
  }
  // The JSON form carries the text unchanged: escaping is the page's business.
  EXPECT_EQ(get_json("/api/v1/playlists/" + kHostile).at("title").as_string(), kHostileText);
}

// --- the mix's readings ---------------------------------------------------------------------------

TEST_F(PlaylistEndpoints, AMixFromAnotherVideoIsReadAgainFromItsSecondEntry) {
  // The platform's log also holds the requests of earlier tests, so this test looks only at what
  // comes after this point.
  const std::size_t before = platform->fake().requests().size();
  const json::value answer = get_json("/api/v1/mixes/" + kMix + "?continuation=s0");
  // The second reading is x1, s0, q, Lz and then r. The answer starts at the asked s0, so x1
  // before it is dropped, and the repeated q from the last page is left out.
  EXPECT_EQ(video_ids(answer), (std::vector<std::string>{"s0", "q", "Lz", "r"}));
  const std::vector<TestSupport::RequestLogEntry> requests = platform->fake().requests();
  // Has to stop the test on a mismatch, as the list of requests compared next is built from this
  // range.
  ASSERT_EQ(requests.size() - before, 4u);
  std::vector<std::string> asked;
  for (std::size_t i = before; i < requests.size(); ++i) asked.push_back(requests[i].key.value);
  EXPECT_EQ(asked, (std::vector<std::string>{"s0\n" + kMix, "L\n" + kMix, "x1\n" + kMix, "Lz\n" + kMix}));

  const json::value& first = answer.at("videos").as_array()[0];
  std::vector<std::string> keys;
  for (const auto& member : first.as_object()) keys.push_back(std::string(member.key()));
  // In field order again. Unlike the entries of an own playlist, a mix entry has no indexId.
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "videoId", "author", "authorId", "authorUrl", "videoThumbnails",
                                            "index", "lengthSeconds"}));
  EXPECT_EQ(first.at("authorUrl"), "/channel/UCa");
  EXPECT_EQ(first.at("lengthSeconds"), 181);
}

TEST_F(PlaylistEndpoints, AMixWithoutPanelAnswersTheInfoError) {
  const HttpTest::Reply reply = get("/api/v1/mixes/" + kNoPanel);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, R"({"error":"Could not create mix."})");
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  // No recording: the platform answers the mix's watch-next with 404, which the platform client
  // raises in its own words, answered as any error of the mix's (500). An answer without the
  // watch-next results is the platform's failure.
  const HttpTest::Reply refused = get("/api/v1/mixes/RDnotrecorded1");
  // The platform's 404 appears only in the message; it is not passed on as the status of this
  // answer.
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.header("Content-Type"), "application/json");
  EXPECT_EQ(refused.body, R"({"error":"Error: non 200 status code. Youtube API returned status code 404."})");
  const HttpTest::Reply other = get("/api/v1/mixes/" + kOtherShape);
  EXPECT_EQ(other.status, 502);
  EXPECT_EQ(other.header("Content-Type"), "application/json");
  const std::string error(json::parse(other.body).at("error").as_string());
  // The message must not carry the wording of the failed JSON lookup, such as the name of the
  // absent field.
  EXPECT_EQ(error.find("Missing"), std::string::npos) << error;
  EXPECT_EQ(error.find("contents"), std::string::npos) << error;
}

}  // namespace
