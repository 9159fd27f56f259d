// The playlist and mix pages of the server program in front of the fake platform serving the
// recorded playlists and mixes for the server's own requests, with the server's own playlists
// seeded in its database. What a recorded page lists comes from the recordings; paging, the
// private-playlist rule, the owner's controls and the hostile-content table run on hand-made
// data (marked so).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/json/writer.hpp"
#include "lib/percent/percent.hpp"
#include "lib/xml/document.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/playlists/mix.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/layout/card_options.hpp"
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
const std::string kStranger = "stranger@example.com";
// The comments on these ids state how many entries seed() gives each list. The tables below rest
// on them: at 100 entries a page, 250 make three pages (100, 100 and 50), 3 make one and none make
// zero pages.
const std::string kPublic = "PVPLpublicpublicpublicpublicpublic";    // 250 entries
const std::string kPrivate = "PVPLprivateprivateprivateprivatepri";  // 3 entries
const std::string kEmpty = "PVPLemptyemptyemptyemptyemptyemptye";    // none
const std::string kHostile = "PVPLhostilehostilehostilehostilehos";  // markup everywhere
const std::string kThumbs = "PVPLthumbsthumbsthumbsthumbsthumbs";    // index list out of key order

// Each part breaks a different spot if it is written out raw: the closing tag ends a heading, the
// two quotes end an attribute of either quoting style, and the trailing entity shows missing
// escaping, since it would be read back as a bare ampersand. The tests compare the parsed text
// with this whole string, so both too little and too much escaping fail.
const std::string kHostileText = R"(</h3><script>alert(1)</script>"'><img src=x onerror=alert(2)>&amp;)";

// Names a video after its position in the list, so that an expected page can be computed: position
// 100 is "pub100", the first entry of page 2.
std::string video_at(int position) { return "pub" + std::to_string(position); }

// Every playlist made here belongs to kOwner. That is what lets the same page be asked for as the
// owner, as a stranger and without a session.
Pavona::PavonaPlaylist own(const std::string& id, const std::string& title, Pavona::PlaylistPrivacy privacy) {
  return PlaylistsTest::own_playlist(id, title, privacy, kOwner);
}

using PlaylistsTest::playlist_entry;

// The first recorded platform playlist that shows a playlist: saved in the playlists table.
std::optional<std::string> saved_platform_playlist() {
  // seed() and the recorded playlist test both call this and must get the same answer: the first
  // stores a row under the id, the second expects the delete link for that id alone. With no
  // suitable recording it gives nothing and no row is stored.
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists())
    if (PlaylistsTest::has_sidebar(*recorded.header)) return recorded.id;
  return std::nullopt;
}

// The url is taken by value because a coroutine keeps its by-value parameters in its frame; a
// reference could outlive the caller's string across the suspensions.
Task<void> seed(std::string url) {
  // Named before the co_await: g++ 12 mishandles a braced temporary inside one.
  std::vector<std::string> users = {kOwner, kStranger};
  co_await PlaylistsTest::seed_users(url, std::move(users));
  Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(url);
  // Entry 0 gets key 5000 and entry 249 gets key 4751, so a listing sorted by key would come out
  // reversed, and the tests that expect "pub0" first would fail.
  co_await Pavona::Database::Playlists::insert(pool, own(kPublic, "Public", Pavona::PlaylistPrivacy::Public));
  // Keys that do not follow the order: the index list decides.
  for (int i = 0; i < 250; ++i)
    co_await Pavona::Database::PlaylistEntries::add(pool, playlist_entry(kPublic, 5000 - i, video_at(i)));
  co_await Pavona::Database::Playlists::insert(pool, own(kPrivate, "Private", Pavona::PlaylistPrivacy::Private));
  for (int i = 0; i < 3; ++i)
    co_await Pavona::Database::PlaylistEntries::add(pool, playlist_entry(kPrivate, i, "priv" + std::to_string(i)));
  co_await Pavona::Database::Playlists::insert(pool, own(kEmpty, "Empty", Pavona::PlaylistPrivacy::Public));
  Pavona::PavonaPlaylist hostile = own(kHostile, kHostileText, Pavona::PlaylistPrivacy::Public);
  hostile.description = kHostileText;
  co_await Pavona::Database::Playlists::insert(pool, hostile);
  // Two entries carry the hostile text in both optional text arguments. The tests look for it in
  // the card titles and channel names, and count two authors.
  co_await Pavona::Database::PlaylistEntries::add(pool,
                                                  playlist_entry(kHostile, 1, "hostile1", kHostileText, kHostileText));
  co_await Pavona::Database::PlaylistEntries::add(pool,
                                                  playlist_entry(kHostile, 2, "hostile2", kHostileText, kHostileText));
  co_await Pavona::Database::Playlists::insert(pool, own(kThumbs, "Thumbs", Pavona::PlaylistPrivacy::Public));
  // The entry added first has the larger key. The card test wants "thumbfirst1", so picking the
  // smallest key would choose the wrong thumbnail.
  co_await Pavona::Database::PlaylistEntries::add(pool, playlist_entry(kThumbs, 9, "thumbfirst1"));
  co_await Pavona::Database::PlaylistEntries::add(pool, playlist_entry(kThumbs, 3, "thumbsecond"));
  // The row has its own title and no entries, yet the recorded playlist test still expects the
  // recorded title and videos at this id. The stored copy may change only the link that offers to
  // subscribe or to delete.
  if (const std::optional<std::string> saved = saved_platform_playlist()) {
    Pavona::PavonaPlaylist copy = own(*saved, "Saved copy", Pavona::PlaylistPrivacy::Public);
    co_await Pavona::Database::Playlists::insert(pool, copy);
  }
}

using PlaylistsTest::panel_entry;
using PlaylistsTest::watch_data;

const std::string kNoPanel = "RDnopanelnopa";
const std::string kOtherShape = "RDMMothershape";
const std::string kHostileMix = "RDhostilemixx";
// A mix id as a visitor may type it: markup in the `list` value, fetched around "hm1".
const std::string kHostileMixId = "RD\"><script>alert(3)</script>";
// A list that is no mix id: the platform makes a mix of it all the same.
const std::string kPlaylistAsMix = "PLplaylistasmix";

// A mix with a panel gets one answer for its start or first video and another for the last video
// of that panel, holding this video alone. The second answer must add nothing: the page of
// kPlaylistAsMix is expected to list pm1 and pm2 once each.
std::vector<PlatformExchange> handmade_mixes() {
  auto page = [](const std::string& rdid, const std::string& video, const std::string& data) {
    return PlaylistsTest::handmade_mix_next(rdid, video, data);
  };
  std::vector<PlatformExchange> pages;
  // These two answers fail in different ways. The first has the watch-next structure but no panel
  // and must give 500; the second lacks "contents" altogether and must give 502.
  pages.push_back(page(kNoPanel, "", R"({"contents":{"twoColumnWatchNextResults":{"results":{}}}})"));
  pages.push_back(page(kOtherShape, "", R"({"responseContext":{},"onResponseReceivedEndpoints":[]})"));
  pages.push_back(page(
      kHostileMix, "",
      watch_data({panel_entry("hostilemixx", 0, kHostileText), panel_entry("h2", 1, kHostileText)}, kHostileText)));
  pages.push_back(page(kHostileMix, "h2", watch_data({panel_entry("h2", 1, kHostileText)}, kHostileText)));
  // The server is expected to refuse this id with 400 before asking. With a working answer at
  // hand, a server that let the id through would show a normal mix, and the test would see 200
  // instead of an unrelated platform failure.
  pages.push_back(page(kHostileMixId, "hm1", watch_data({panel_entry("hm1", 0), panel_entry("hm2", 1)}, "Plain")));
  pages.push_back(page(kHostileMixId, "hm2", watch_data({panel_entry("hm2", 1)}, "Plain")));
  pages.push_back(page(kPlaylistAsMix, "", watch_data({panel_entry("pm1", 0), panel_entry("pm2", 1)}, "As a mix")));
  pages.push_back(page(kPlaylistAsMix, "pm2", watch_data({panel_entry("pm2", 1)}, "As a mix")));
  return pages;
}

// Joins the recorded playlists, the recorded mixes and the hand-made mixes into the one list the
// fake platform answers from. The range-for keeps each returned vector alive for its whole loop,
// so its elements can be moved out.
std::vector<PlatformExchange> served() {
  std::vector<PlatformExchange> all = PlaylistsTest::served_playlists(PlaylistsTest::recorded_playlists());
  for (PlatformExchange& e : PlaylistsTest::served_mix_pages(PlaylistsTest::recorded_mix_pages()))
    all.push_back(std::move(e));
  for (PlatformExchange& e : handmade_mixes()) all.push_back(std::move(e));
  return all;
}

// Gives a complete header line with its line end, ready to pass as the headers of get(). The tests
// expect the server to take the value as the session of that user, so its form has to agree with
// what seed_users() stores.
std::string cookie_of(const std::string& email) { return "Cookie: SID=session-" + email + "\r\n"; }

// The parameterised classes below derive from this one and use the same static pointers.
// GoogleTest runs the suite set-up and tear-down around each suite, so each starts with a newly
// seeded server, while the tests within a suite share one and should leave its data as they found
// it.
class PlaylistPages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the server's environment comes from the fake platform, and seeding needs
    // the database url of the running server.
    platform = new ContentTest::RecordedPlatform(served());
    server = new StartupTest::ReadyServer(platform->fake().environment());
    TestSupport::run([]() { return seed(server->database().url()); });
  }
  static void TearDownTestSuite() {
    // The server goes first because its environment points at the fake platform, which has to
    // outlast it. The pointers are cleared so that the next suite does not start with dangling
    // ones.
    delete server;
    delete platform;
    server = nullptr;
    platform = nullptr;
  }
  // Hands back the reply whatever its status, for the tests that look at redirects and refusals;
  // page() is for those that need a 200.
  static HttpTest::Reply get(const std::string& target, const std::string& headers = {}) {
    return server->ask("GET", target, headers);
  }
  static Xml::Document page(const std::string& target, const std::string& headers = {}) {
    const HttpTest::Reply reply = get(target, headers);
    // Both checks are non-fatal, so an error page is still parsed and returned. When a test
    // reports missing elements, the status failure printed first is the one to read.
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.body.substr(0, 3000);
    // "text/html" is nine characters long; cutting there ignores a charset that may follow.
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
    return Xml::Document::parse_html(reply.body);
  }

  static inline ContentTest::RecordedPlatform* platform = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
};

// The video each card of the page's grid links to, "<no link>" for a card without one.
std::vector<std::string> card_videos(const Xml::Document& doc) {
  std::vector<std::string> ids;
  // The class attributes are compared as whole strings, so a class added to or reordered in the
  // card markup makes this find no cards at all.
  for (const Xml::Node& card : doc.xpath_nodes("//div[@class='pure-u-1 pure-u-md-1-4']/div[@class='h-box']")) {
    const std::string href = card.xpath_string("string(.//div[@class='video-card-row']/a/@href)");
    // A card without a watch link keeps its place in the list as a marker, so that a missing link
    // shows up as a wrong entry and the later positions do not shift.
    if (!href.starts_with("/watch?")) {
      ids.emplace_back("<no link>");
      continue;
    }
    // Skips the seven characters of "/watch?" and reads the rest as a query:
    // "/watch?v=pub0&list=x" gives "pub0". A watch link without a video gives an empty string.
    ids.emplace_back(Pavona::Web::QueryParams::parse(href.substr(7)).get("v").value_or(""));
  }
  return ids;
}

// The end is exclusive: 200 to 250 gives the fifty videos of the last page, and 0 to 0 gives none,
// as pages 0 and -4 expect.
std::vector<std::string> own_videos(int from, int to) {
  std::vector<std::string> ids;
  for (int i = from; i < to; ++i) ids.push_back(video_at(i));
  return ids;
}

// Keeps the order of the document, which the tests compare as well. An element without the
// attribute adds an empty string, so the count still equals the number of elements found.
std::vector<std::string> hrefs(const Xml::Document& doc, const std::string& xpath) {
  std::vector<std::string> out;
  for (const Xml::Node& node : doc.xpath_nodes(xpath)) out.push_back(node.attribute("href").value_or(""));
  return out;
}

// --- recorded playlists and mixes ---------------------------------------------------------------

TEST_F(PlaylistPages, EveryRecordedPlaylistPageListsItsEntries) {
  // Counts the playlists that were really checked. Without any, the loop would prove nothing, so
  // the test reports itself as skipped instead of passed.
  std::size_t shown = 0;
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists()) {
    SCOPED_TRACE(recorded.header->case_name + " " + recorded.id);
    const std::string target = "/playlist?list=" + recorded.id;
    // A recording without a sidebar shows no playlist. Either error status will do, but the answer
    // must still be an HTML page.
    if (!PlaylistsTest::has_sidebar(*recorded.header)) {
      const HttpTest::Reply reply = get(target);
      EXPECT_TRUE(reply.status == 404 || reply.status == 500) << reply.status;
      EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
      continue;
    }
    // Joins the entries of all recorded answers into one list, the reference for both the first
    // and the second page.
    std::vector<std::string> recorded_ids;
    for (const TestSupport::PlatformExchange* entries : recorded.pages) {
      for (const std::string& id : PlaylistsTest::recorded_entry_ids(entries->response.body))
        recorded_ids.push_back(id);
    }
    // Pages of 200, cut where the listing stops: at the first page of entries that ends at or
    // after 200 more.
    const Xml::Document first = page(target);
    const std::vector<std::string> listed = card_videos(first);
    // This must stay a fatal check: the std::equal below takes only the start of the second range
    // and would read past the end of recorded_ids if the page listed more.
    ASSERT_LE(listed.size(), recorded_ids.size());
    // Together with the check above, a recording of 150 entries must be listed in full, while one
    // of 500 must show at least 200 and may show more.
    EXPECT_GE(listed.size(), std::min<std::size_t>(200, recorded_ids.size()));
    EXPECT_TRUE(std::equal(listed.begin(), listed.end(), recorded_ids.begin()));
    EXPECT_EQ(first.xpath_string("string(//div[@class='flex-left']/h3)"),
              PlaylistsTest::recorded_title(*recorded.header));
    EXPECT_EQ(first.xpath_string("string(//title)"), PlaylistsTest::recorded_title(*recorded.header) + " - Pavona");
    const std::string owner = PlaylistsTest::recorded_owner(*recorded.header);
    if (!owner.empty()) {
      EXPECT_EQ(first.xpath_string("string(//div[@class='pure-u-1-1']/b/a)"), owner);
    }
    EXPECT_EQ(first.xpath_nodes("//div[@class='pure-u-2-3']/a[@rel='noreferrer noopener']").size(), 1u);
    EXPECT_EQ(first.xpath_string("string(//link[@type='application/rss+xml']/@href)"), "/feed/playlist/" + recorded.id);
    // One bar above and one below the grid.
    EXPECT_EQ(first.xpath_nodes("//div[@class='page-nav-container flexible']").size(), 2u);
    const std::vector<std::string> controls = hrefs(first, "//div[@class='flex-right button-container']/div/a");
    // Fatal because the two links are then read by index. A platform playlist has just these two,
    // against the four an owner gets on an own list.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0],
              (recorded.id == saved_platform_playlist() ? "/delete_playlist?list=" : "/subscribe_playlist?list=") +
                  recorded.id);
    EXPECT_EQ(controls[1], "/feed/playlist/" + recorded.id);
    EXPECT_TRUE(first.xpath_nodes("//script[@id='playlist_data']").empty());
    EXPECT_TRUE(first.xpath_nodes("//button[@data-onclick='remove_playlist_item']").empty());

    // The page links a page after it when the playlist, as its header counts its videos, holds
    // more than a page of 200 (its recording may stop sooner).
    if (const std::optional<std::int64_t> count = PlaylistsTest::recorded_video_count(*recorded.header)) {
      // The limit is inclusive: 200 videos still fit on one page and expect no link, 201 expect
      // one.
      EXPECT_EQ(first.xpath_nodes("//div[contains(@class,'page-next-container')]//a").empty(), *count <= 200)
          << *count << " videos";
    }
    if (recorded_ids.size() > listed.size() && listed.size() >= 200) {
      const std::vector<std::string> second = card_videos(page(target + "&page=2"));
      ASSERT_FALSE(second.empty());
      // The first page holds at least 200 entries here, so this also keeps the comparison below,
      // which starts at position 200, inside recorded_ids.
      ASSERT_LE(listed.size() + second.size(), recorded_ids.size());
      // The second page starts at entry 200 even when the first one ran past it. If the first
      // lists 250, entries 200 to 249 are expected on both.
      EXPECT_TRUE(std::equal(second.begin(), second.end(), recorded_ids.begin() + 200));
    }
    ++shown;
  }
  if (shown == 0) GTEST_SKIP() << "no recorded playlist";
}

TEST_F(PlaylistPages, EveryRecordedMixPageListsItsEntries) {
  std::size_t shown = 0;
  for (const PlaylistsTest::RecordedMixPage& mix_page : PlaylistsTest::recorded_mix_pages()) {
    // A mix's first recorded answer is read with the mix alone, any other at its video.
    const bool alone = mix_page.opening;
    // The empty string asks for the reading of a mix opened without a video, and no value for the
    // reading at the page's own video. Where the recordings do not hold what that reading needs,
    // the result is empty and the page is left out.
    const std::optional<std::vector<std::string>> recorded =
        PlaylistsTest::recorded_mix_ids(mix_page, alone ? std::optional<std::string>("") : std::nullopt);
    if (!recorded) continue;
    SCOPED_TRACE(mix_page.page->case_name + " " + mix_page.rdid + " at " + mix_page.video_id);
    const std::vector<std::string>& want = *recorded;
    std::string target = "/mix?list=" + Percent::form_encode(mix_page.rdid);
    // The continuation is sent only for a page read at its video; an opening page has to work with
    // the list id alone.
    if (!alone) target += "&continuation=" + Percent::form_encode(mix_page.video_id);
    const Xml::Document doc = page(target);
    EXPECT_EQ(card_videos(doc), want);
    const std::string title = PlaylistsTest::recorded_mix_title(mix_page);
    EXPECT_EQ(doc.xpath_string("string(//div[@class='pure-u-2-3']/h3)"), title);
    EXPECT_EQ(doc.xpath_string("string(//title)"), title + " - Pavona");
    EXPECT_EQ(doc.xpath_string("string(//div[@class='pure-u-1-3']/h3/a/@href)"), "/feed/playlist/" + mix_page.rdid);
    // Each card's link must carry the mix id as its list, so that the watch page is opened with
    // the mix and not with the bare video.
    for (const std::string& href : hrefs(doc, "//div[@class='video-card-row']/a"))
      EXPECT_NE(href.find("&list=" + mix_page.rdid), std::string::npos) << href;
    // A single page: no navigation, no pagination data.
    EXPECT_TRUE(doc.xpath_nodes("//div[@class='page-nav-container flexible']").empty());
    EXPECT_TRUE(doc.xpath_nodes("//script[@id='pagination-data']").empty());
    EXPECT_TRUE(doc.xpath_nodes("//link[@type='application/rss+xml']").empty());
    ++shown;
  }
  if (shown == 0) GTEST_SKIP() << "no recorded mix with both readings recorded";
}

// --- redirects ----------------------------------------------------------------------------------

struct RedirectCase {
  // Becomes part of the test's name, so it must be unique within its table and hold only letters,
  // digits and underscores. The same goes for the other case tables.
  const char* name;
  std::string target;
  std::string location;
  std::string headers = {};
};

class Redirects : public PlaylistPages, public testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirects, GoWhereTheRequestBelongs) {
  const RedirectCase& c = GetParam();
  const HttpTest::Reply reply = get(c.target, c.headers);
  EXPECT_EQ(reply.status, 302) << reply.body.substr(0, 2000);
  // The header is optional, so a reply without a Location fails here instead of comparing as an
  // empty string.
  EXPECT_EQ(reply.header("Location"), c.location);
  EXPECT_EQ(reply.body, "");
}

// The page targets follow from the seeded counts: 250 entries end at page 3, so page 4 goes back
// to 3; 3 entries end at page 1; an empty list has zero pages, so even the default page goes to 0.
// A mix id moves to the mix page and loses its page number.
INSTANTIATE_TEST_SUITE_P(Pages, Redirects,
                         testing::Values(RedirectCase{"playlist_without_list", "/playlist?page=2", "/"},
                                         RedirectCase{"mix_id", "/playlist?list=RDxyz&page=3", "/mix?list=RDxyz"},
                                         RedirectCase{"beyond_last_own_page", "/playlist?list=" + kPublic + "&page=4",
                                                      "/playlist?list=" + kPublic + "&page=3"},
                                         RedirectCase{"empty_without_page", "/playlist?list=" + kEmpty,
                                                      "/playlist?list=" + kEmpty + "&page=0"},
                                         RedirectCase{"private_owner_beyond", "/playlist?list=" + kPrivate + "&page=2",
                                                      "/playlist?list=" + kPrivate + "&page=1", cookie_of(kOwner)},
                                         RedirectCase{"mix_without_list", "/mix?continuation=abc", "/"}),
                         [](const testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

// --- pages of an own playlist -------------------------------------------------------------------

struct PageCase {
  const char* name;
  std::string page;
  int first;  // position of the first entry shown
  int count;
  std::vector<std::string> navigation;  // the pages the upper bar links to
};

class OwnPages : public PlaylistPages, public testing::WithParamInterface<PageCase> {};

TEST_P(OwnPages, ShowTheirEntries) {
  const PageCase& c = GetParam();
  // An empty page in the table leaves the parameter out altogether, which is how the default page
  // is tested.
  const Xml::Document doc = page("/playlist?list=" + kPublic + (c.page.empty() ? "" : "&page=" + c.page));
  EXPECT_EQ(card_videos(doc), own_videos(c.first, c.first + c.count));
  std::vector<std::string> pages;
  for (const std::string& href : hrefs(doc, "(//div[@class='page-nav-container flexible'])[1]//a")) {
    // A link without a page parameter becomes "?", which no row of the table expects, so it cannot
    // pass unnoticed.
    pages.emplace_back(Pavona::Web::QueryParams::parse(href.substr(href.find('?') + 1)).get("page").value_or("?"));
  }
  EXPECT_EQ(pages, c.navigation);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='flex-left']/h3)"), "Public");
}

// Blanks and a plus sign around a number are accepted; the plus is written %2B because a bare one
// would be read as a blank. Text and numbers beyond 32 bits fall back to page 1. Zero and negative
// pages are not redirected: they show no entries and link only to the next page, so -4 links to
// -3.
INSTANTIATE_TEST_SUITE_P(
    Public, OwnPages,
    testing::Values(PageCase{"default", "", 0, 100, {"2"}}, PageCase{"second", "2", 100, 100, {"1", "3"}},
                    PageCase{"last", "3", 200, 50, {"2"}}, PageCase{"blanks_around", "%203%20", 200, 50, {"2"}},
                    PageCase{"signed", "%2B2", 100, 100, {"1", "3"}}, PageCase{"not_a_number", "abc", 0, 100, {"2"}},
                    PageCase{"beyond_32_bits", "4294967297", 0, 100, {"2"}}, PageCase{"zero", "0", 0, 0, {"1"}},
                    PageCase{"negative", "-4", 0, 0, {"-3"}}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistPages, TheLowestPageOverflowsIntoTheLoadingError) {
  // This is the lowest 32-bit integer, so stepping one page back from it no longer fits, whereas
  // -4 in the table above stays in range. get() is used because page() expects a 200.
  const HttpTest::Reply reply = get("/playlist?list=" + kPublic + "&page=-2147483648");
  EXPECT_EQ(reply.status, 500);
  const Xml::Document doc = Xml::Document::parse_html(reply.body);
  const std::string text = doc.xpath_string("string(//body)");
  EXPECT_NE(text.find("Error encountered while retrieving playlist videos."), std::string::npos) << reply.body;
  // The parsed text would hold this tag only if a line break in the message had been escaped and
  // so shown to the visitor as characters.
  EXPECT_EQ(text.find("<br>"), std::string::npos);
}

// --- who sees what of an own playlist -----------------------------------------------------------

struct AccessCase {
  const char* name;
  std::string target;
  std::string headers;
  int status;
  std::string message;  // the error page's text
};

class Access : public PlaylistPages, public testing::WithParamInterface<AccessCase> {};

TEST_P(Access, RefusesWithTheErrorPage) {
  const AccessCase& c = GetParam();
  const HttpTest::Reply reply = get(c.target, c.headers);
  EXPECT_EQ(reply.status, c.status);
  // A refusal must not turn into a redirect, whose target could tell the number of pages of a
  // private list.
  EXPECT_EQ(reply.header("Location"), std::nullopt);
  EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
  const Xml::Document doc = Xml::Document::parse_html(reply.body);
  EXPECT_NE(doc.xpath_string("string(//body)").find(c.message), std::string::npos) << reply.body.substr(0, 3000);
  // No card may appear beside the message, or the entries would show in spite of the refusal.
  EXPECT_TRUE(doc.xpath_nodes("//div[@class='pure-u-1 pure-u-md-1-4']").empty());
}

// A signed-in stranger is treated like a visitor without a session. The statuses keep the causes
// apart: 403 for a private list, 404 for an own id that is not stored, 500 for a mix without a
// panel and 502 for an answer the server cannot read.
INSTANTIATE_TEST_SUITE_P(
    Playlist, Access,
    testing::Values(AccessCase{"private_anonymous", "/playlist?list=" + kPrivate, "", 403, "This playlist is private."},
                    AccessCase{"private_stranger", "/playlist?list=" + kPrivate, cookie_of(kStranger), 403,
                               "This playlist is private."},
                    // Refused before the page count could show in a redirect.
                    AccessCase{"private_beyond_last_page", "/playlist?list=" + kPrivate + "&page=9", "", 403,
                               "This playlist is private."},
                    AccessCase{"unknown_own", "/playlist?list=PVPLnothere", "", 404, "Playlist does not exist."},
                    AccessCase{"mix_without_panel", "/mix?list=" + kNoPanel, "", 500, "Could not create mix."},
                    // A watch-next answer of a shape the server does not read is the platform's.
                    AccessCase{"mix_of_another_shape", "/mix?list=" + kOtherShape, "", 502,
                               "The video platform answered with an error."}),
    [](const testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistPages, TheOwnerGetsTheControlsOfAPrivatePlaylist) {
  const Xml::Document doc = page("/playlist?list=" + kPrivate, cookie_of(kOwner));
  // The links are compared in page order. Adding and editing are there for the owner only; the
  // test below expects the other two alone.
  EXPECT_EQ(hrefs(doc, "//div[@class='flex-right button-container']/div[@class='pure-u']/a"),
            (std::vector<std::string>{"/add_playlist_items?list=" + kPrivate, "/edit_playlist?list=" + kPrivate,
                                      "/delete_playlist?list=" + kPrivate, "/feed/playlist/" + kPrivate}));
  EXPECT_EQ(card_videos(doc), (std::vector<std::string>{"priv0", "priv1", "priv2"}));
  const std::vector<Xml::Node> removes = doc.xpath_nodes("//button[@data-onclick='remove_playlist_item']");
  ASSERT_EQ(removes.size(), 3u);
  for (const Xml::Node& button : removes) EXPECT_EQ(button.attribute("data-plid"), kPrivate);
  const json::value data = json::parse(doc.xpath_string("string(//script[@id='playlist_data'])"));
  // The form token, the two outcome texts of adding, and the count after each removal.
  EXPECT_EQ(data.as_object().size(), 4u);
  // Three entries give a list that starts with the present count and ends at "0 videos", the text
  // once all are removed.
  EXPECT_EQ(data.at("counts").as_array().front(), "3 videos");
  EXPECT_EQ(data.at("counts").as_array().back(), "0 videos");
  EXPECT_TRUE(data.at("csrf_token").is_string());
  EXPECT_FALSE(data.at("csrf_token").as_string().empty());
  // Only the start of the address is fixed, since the value after "v=" is not part of what is
  // tested.
  EXPECT_EQ(doc.xpath_nodes("//script[starts-with(@src, '/js/playlist_widget.js?v=')]").size(), 1u);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='pure-u-1-1']/b/a/@href)"), "/feed/playlists");
  EXPECT_EQ(doc.xpath_string("string(//div[@class='pure-u-1-1']/b/a)"), kOwner);
  EXPECT_EQ(doc.xpath_nodes("//div[@class='pure-u-1-1']/b/i[@class='icon ion-ios-lock']").size(), 1u);
  // own() sets no description, so this text comes from own_playlist(). Its angle brackets must
  // come back as text and not as an element.
  EXPECT_EQ(doc.xpath_string("string(//div[@id='descriptionWrapper'])"), "about <this>");
}

TEST_F(PlaylistPages, OthersSeeTheUnsubscribeLinkAndNoRemoveButtons) {
  // The empty string is a visitor without a session, the cookie a user who is signed in but does
  // not own the list. Both must get the same page.
  for (const std::string& headers : {std::string{}, cookie_of(kStranger)}) {
    SCOPED_TRACE(headers);
    const Xml::Document doc = page("/playlist?list=" + kPublic, headers);
    EXPECT_EQ(hrefs(doc, "//div[@class='flex-right button-container']/div[@class='pure-u']/a"),
              (std::vector<std::string>{"/delete_playlist?list=" + kPublic, "/feed/playlist/" + kPublic}));
    EXPECT_TRUE(doc.xpath_nodes("//button[@data-onclick='remove_playlist_item']").empty());
    EXPECT_TRUE(doc.xpath_nodes("//script[@id='playlist_data']").empty());
    EXPECT_TRUE(doc.xpath_nodes("//script[contains(@src, 'playlist_widget')]").empty());
    // For others the owner's name is plain text. The link to "/feed/playlists" is part of the
    // owner's own view.
    EXPECT_TRUE(doc.xpath_nodes("//div[@class='pure-u-1-1']/b/a").empty());
    EXPECT_NE(doc.xpath_string("string(//div[@class='pure-u-1-1']/b)").find(kOwner), std::string::npos);
    EXPECT_EQ(doc.xpath_nodes("//div[@class='pure-u-1-1']/b/i[@class='icon ion-md-globe']").size(), 1u);
  }
}

TEST_F(PlaylistPages, AnEmptyPlaylistShowsItsHeaderAndNoEntries) {
  // The page has to be given: without it the request is redirected to page 0, and page() accepts
  // only a 200.
  const Xml::Document doc = page("/playlist?list=" + kEmpty + "&page=0");
  EXPECT_EQ(doc.xpath_string("string(//div[@class='flex-left']/h3)"), "Empty");
  EXPECT_TRUE(card_videos(doc).empty());
  // The grid between the two bars is there, empty.
  EXPECT_EQ(doc.xpath_nodes("//div[@class='h-box'][div[@class='page-nav-container flexible']]"
                            "/following-sibling::div[1][@class='pure-g'][not(node())]")
                .size(),
            1u);
}

// --- the local playlist card's thumbnail --------------------------------------------------------

TEST_F(PlaylistPages, ALocalPlaylistCardShowsItsFirstEntry) {
  TestSupport::run([]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    for (const auto& [id, want] :
         std::vector<std::pair<std::string, std::string>>{{kThumbs, "/vi/thumbfirst1/mqdefault.jpg"},
                                                          {kPublic, "/vi/" + video_at(0) + "/mqdefault.jpg"},
                                                          {kEmpty, "/vi/-----------/mqdefault.jpg"}}) {
      const std::optional<Pavona::PavonaPlaylist> stored = co_await Pavona::Database::Playlists::select(pool, id);
      // A fatal assertion contains a plain return, which a coroutine does not allow, so the check
      // is non-fatal and the next line skips the playlist by hand.
      EXPECT_TRUE(stored.has_value()) << id;
      if (!stored) continue;
      const Pavona::Frontend::LocalPlaylistCard card = co_await Pavona::Frontend::local_playlist_card(pool, *stored);
      // The empty playlist has no first entry, and its card is expected to use a video id of
      // eleven dashes.
      EXPECT_EQ(card.thumbnail, want) << id;
      // Compares addresses, not contents: the card refers to the playlist it was given and holds
      // no copy, so that playlist must outlive the card.
      EXPECT_EQ(&card.playlist, &*stored);
    }
  });
}

// --- hostile content ----------------------------------------------------------------------------

struct HostileCase {
  const char* name;
  std::string target;
  std::string title;  // the text the page's heading must show
};

class Hostile : public PlaylistPages, public testing::WithParamInterface<HostileCase> {};

// Markup from the database, the platform or the request comes out as text: no element, no
// attribute and no script of it reaches the page.
TEST_P(Hostile, TextStaysText) {
  const HostileCase& c = GetParam();
  // The owner's view is asked for because it adds the remove buttons and the data script, further
  // places where the text could break out.
  const HttpTest::Reply reply = get(c.target, cookie_of(kOwner));
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000);
  const Xml::Document doc = Xml::Document::parse_html(reply.body);
  EXPECT_TRUE(doc.xpath_nodes("//img[@src='x']").empty());
  EXPECT_TRUE(doc.xpath_nodes("//*[@onerror]").empty());
  EXPECT_TRUE(doc.xpath_nodes("//script[contains(., 'alert(')]").empty());
  // The two pages set their heading in different boxes, a playlist in "flex-left" and a mix in
  // "pure-u-2-3"; the expression takes whichever is there.
  EXPECT_EQ(doc.xpath_string("string(//div[@class='flex-left' or @class='pure-u-2-3']/h3)"), c.title);
  EXPECT_EQ(doc.xpath_string("string(//title)"), c.title + " - Pavona");
  for (const Xml::Node& card : doc.xpath_nodes("//div[@class='pure-u-1 pure-u-md-1-4']")) {
    const std::string shown = card.xpath_string("string(.//div[@class='video-card-row']/a/p)");
    if (c.title == kHostileText) {
      EXPECT_EQ(shown, kHostileText);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, Hostile,
                         testing::Values(HostileCase{"own_playlist", "/playlist?list=" + kHostile, kHostileText},
                                         HostileCase{"mix", "/mix?list=" + kHostileMix, kHostileText}),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistPages, AHostileDescriptionAndAuthorStayText) {
  const Xml::Document doc = page("/playlist?list=" + kHostile);
  EXPECT_EQ(doc.xpath_string("string(//div[@id='descriptionWrapper'])"), kHostileText);
  // Equal text alone would not rule out an element around part of it, so the description must also
  // have no child elements.
  EXPECT_EQ(doc.xpath_nodes("//div[@id='descriptionWrapper']/*").size(), 0u);
  const std::vector<Xml::Node> authors = doc.xpath_nodes("//p[@class='channel-name']");
  ASSERT_EQ(authors.size(), 2u);
  for (const Xml::Node& author : authors) EXPECT_EQ(author.text(), kHostileText);
}

// A list id that is none (markup, blanks, line breaks) is refused before the platform is asked,
// whether the page would have gone on to the mix or to a page of the list.
TEST_F(PlaylistPages, AListIdThatIsNoneIsRefused) {
  // The three targets take different paths: the mix page itself, a list that starts like a mix id
  // and would be redirected there, with a line break no Location header can carry, and an own id
  // with extra characters whose page 9 would be redirected to its last page.
  for (const std::string& target :
       {"/mix?list=" + Percent::form_encode(kHostileMixId) + "&continuation=hm1",
        std::string("/playlist?list=RD%3Cx%20y.z%3E%0D%0A"), "/playlist?list=" + kPublic + ".%3C&page=9"}) {
    const HttpTest::Reply reply = get(target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_EQ(reply.header("Location"), std::nullopt) << target;
  }
}

// The mix page does not insist on the "RD" start of a mix id: any well-formed list id is passed
// on, and the answer is shown under the title the platform gives.
TEST_F(PlaylistPages, AListThatIsNoMixIdIsShownAsAMix) {
  const Xml::Document doc = page("/mix?list=" + kPlaylistAsMix);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='pure-u-2-3']/h3)"), "As a mix");
  EXPECT_EQ(card_videos(doc), (std::vector<std::string>{"pm1", "pm2"}));
  EXPECT_EQ(doc.xpath_string("string(//div[@class='pure-u-1-3']/h3/a/@href)"), "/feed/playlist/" + kPlaylistAsMix);
}

struct MalformedMixCase {
  const char* name;
  std::string list;  // as it stands in the query
};

class MalformedMix : public PlaylistPages, public testing::WithParamInterface<MalformedMixCase> {};

// A value no list could have is refused before the platform is asked.
TEST_P(MalformedMix, IsRefused) {
  // The value is appended without encoding, so the table can hold escapes that form_encode() would
  // change.
  const HttpTest::Reply reply = get("/mix?list=" + GetParam().list);
  EXPECT_EQ(reply.status, 400) << reply.body.substr(0, 2000);
  EXPECT_NE(reply.body.find("Invalid parameters."), std::string::npos) << reply.body.substr(0, 2000);
}

// An empty value is refused, whereas a missing parameter redirects to the start page, as the
// redirect table shows. The long id has 129 characters, and the bytes FF and FE do not occur in
// UTF-8.
INSTANTIATE_TEST_SUITE_P(Pages, MalformedMix,
                         testing::Values(MalformedMixCase{"empty", ""},
                                         MalformedMixCase{"longer_than_a_list", "RD" + std::string(127, 'a')},
                                         MalformedMixCase{"not_utf8", "RD%FF%FE"}),
                         [](const testing::TestParamInfo<MalformedMixCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
