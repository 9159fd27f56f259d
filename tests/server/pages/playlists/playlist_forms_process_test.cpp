// The playlist forms of the server program on its database, signed in with seeded sessions, in
// front of the fake platform serving the recorded playlists and searches: a playlist made,
// edited, filled from the add page, changed entry by entry and deleted, and every form refused
// without its token, for another user and past the length limit. What the add page lists and
// what a saved platform playlist holds come from the recordings; the rest runs on hand-made
// data.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/percent/percent.hpp"
#include "lib/xml/document.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/database/videos.hpp"
#include "tests/server/content/playlists/handmade_playlists.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"

namespace {

namespace json = boost::json;
using Pavona::PavonaPlaylist;
using Pavona::PlaylistPrivacy;
using Pavona::Core::Task;
using TestSupport::PlatformExchange;

// The server gets this number through its configuration in SetUpTestSuite. The expected messages
// below spell out "4 videos", so they change with it. The round trip holds three entries at once
// and needs a limit of at least three.
constexpr int kLengthLimit = 4;

const std::string kOwner = "maker@example.com";
const std::string kOther = "other@example.com";
const std::string kFull = "full@example.com";  // owns 100 playlists
// Both of the other user's playlists are seeded once and shared by the tests, several of which
// check that they are unchanged. A test that needs to alter a playlist makes its own.
const std::string kOthersPrivate = "PVPLotherprivateotherprivateotherp";
const std::string kOthersPublic = "PVPLotherpublicotherpublicotherpub";
// The text closes a legend, opens a script and holds both kinds of quote, so it would break out of
// an element or an attribute if written raw. The "&amp;" at its end must be seen as those five
// characters: a page that left the ampersand unescaped would show a bare "&".
const std::string kHostileText = R"(</legend><script>alert(1)</script>"'&amp;)";

// The first recorded platform playlist that shows a playlist.
const PlaylistsTest::RecordedPlaylist* recorded_playlist() {
  // The result points into the collection that recorded_playlists() hands out, so that collection
  // has to outlive the caller's use of it.
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists())
    if (PlaylistsTest::has_sidebar(*recorded.header)) return &recorded;
  // Null tells the caller that no recording fits; the saving test then skips itself.
  return nullptr;
}

// An absent search is handed on as an empty optional, so the playlists are still served when no
// search was recorded.
std::vector<PlatformExchange> served(const std::optional<PlaylistsTest::RecordedSearch>& search) {
  std::vector<PlatformExchange> all = PlaylistsTest::served_playlists(PlaylistsTest::recorded_playlists());
  for (PlatformExchange& e : PlaylistsTest::served_searches(search)) all.push_back(std::move(e));
  return all;
}

// What a page says, without its markup: for failure messages.
std::string text_of(const HttpTest::Reply& reply) {
  // Replies without the contents block, such as JSON errors, fall back to the raw body. The token
  // test also searches this text for its expected message, so the message has to lie within the
  // first 600 bytes.
  const Xml::Document doc = Xml::Document::parse_html(reply.body);
  std::string text = doc.xpath_string("normalize-space(//div[@id='contents'])");
  if (text.empty()) text = reply.body;
  return text.substr(0, 600);
}

// The trailing line break belongs to the value: request_bytes puts it straight between two other
// header lines, and an empty string there leaves the request well formed.
std::string cookie_of(const std::string& email) { return "Cookie: SID=session-" + email + "\r\n"; }

// Runs once for the whole suite, after the server has started, and takes its arguments by value so
// that the coroutine's frame owns them across its suspensions.
Task<void> seed(std::string url, std::vector<std::string> videos) {
  std::vector<std::string> users = {kOwner, kOther, kFull};
  co_await PlaylistsTest::seed_users(url, std::move(users));
  Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(url);
  co_await Pavona::Database::Playlists::insert(
      pool, PlaylistsTest::own_playlist(kOthersPrivate, "Secret", PlaylistPrivacy::Private, kOther));
  co_await Pavona::Database::Playlists::insert(
      pool, PlaylistsTest::own_playlist(kOthersPublic, "Shared", PlaylistPrivacy::Public, kOther));
  // The entry's key is 1. Later tests expect the shared playlist's index to be exactly {1}, which
  // shows that neither an add nor a remove by a stranger got through.
  co_await Pavona::Database::PlaylistEntries::add(pool, PlaylistsTest::playlist_entry(kOthersPublic, 1, "othervideo1"));
  // The ids run from PVPLfull0 to PVPLfull99, which puts this user exactly at the limit: the next
  // playlist is the 101st and has to be refused.
  for (int i = 0; i < 100; ++i) {
    co_await Pavona::Database::Playlists::insert(
        pool, PlaylistsTest::own_playlist("PVPLfull" + std::to_string(i), "Full", PlaylistPrivacy::Public, kFull));
  }
  // Stored fresh, so that adding them asks the platform nothing.
  for (const std::string& id : videos) {
    json::object info = json::parse(R"({"version":3,"author":"Stored author","ucid":"UCstoredstoredstoredstor",
      "lengthSeconds":95,"published":"2024-05-06T00:00:00Z","videoType":"Video"})")
                            .as_object();
    info["title"] = "Stored " + id;
    // Named before the co_await: g++ 12 mishandles a braced temporary inside one.
    const Pavona::Video video{id, std::move(info), Pavona::current_time()};
    co_await Pavona::Database::Videos::insert(pool, video);
  }
}

// One server, one database and one fake platform serve all tests of the suite, so what a test
// stores stays for the next one. The tests therefore work on playlists they create themselves, and
// the helpers go two ways: get, post, page and ajax speak to the server, while stored and
// entry_rows look into its database directly.
class PlaylistForms : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The pointer gives the value the lifetime of the suite, and the optional inside says whether
    // a search was recorded. That is why tests check *shared_search and read **shared_search.
    shared_search = new std::optional<PlaylistsTest::RecordedSearch>(PlaylistsTest::recorded_search());
    platform = new ContentTest::RecordedPlatform(served(*shared_search));
    // The server needs the platform's environment at its start, so the platform has to exist
    // first.
    server = new StartupTest::ReadyServer(platform->fake().environment(), {},
                                          "playlist_length_limit: " + std::to_string(kLengthLimit) + "\n");
    // The five ids are stored whether or not a search was recorded, so the tests can add them
    // without the platform. The parallel test counts on the numbering 01 to 05.
    std::vector<std::string> videos = {"storedvid01", "storedvid02", "storedvid03", "storedvid04", "storedvid05"};
    if (*shared_search) videos.insert(videos.end(), (*shared_search)->videos.begin(), (*shared_search)->videos.end());
    // Seeding has to wait for the server object because the database address comes from it.
    TestSupport::run([&videos]() { return seed(server->database().url(), videos); });
  }
  // The server is taken down before the platform it was pointed at. The pointers are cleared so
  // that nothing is left aiming at deleted objects if the suite is set up again in the same
  // process.
  static void TearDownTestSuite() {
    delete server;
    delete platform;
    delete shared_search;
    server = nullptr;
    platform = nullptr;
    shared_search = nullptr;
  }

  // An empty email means a visitor: no Cookie header is sent at all.
  static HttpTest::Reply get(const std::string& target, const std::string& email) {
    return server->ask("GET", target, email.empty() ? "" : cookie_of(email));
  }
  // The request is built as bytes so that the parallel test can send many without waiting for
  // replies. Content-Length counts the bytes of the encoded body, and the blank line after it ends
  // the headers even when the body is empty.
  static std::string request_bytes(const std::string& target, const std::string& email, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
           (email.empty() ? "" : cookie_of(email)) + "Content-Type: application/x-www-form-urlencoded\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Each call opens its own connection, in line with the "Connection: close" in the request. The
  // reply is filled in through the captured reference while run() drives the coroutine.
  static HttpTest::Reply post(const std::string& target, const std::string& email, const std::string& body = {}) {
    HttpTest::Reply reply;
    TestSupport::run([&]() -> Task<void> {
      auto client = co_await HttpTest::Client::tcp(server->port());
      co_await client->send(request_bytes(target, email, body));
      reply = co_await client->read_reply();
    });
    return reply;
  }
  static Xml::Document page(const std::string& target, const std::string& email) {
    const HttpTest::Reply reply = get(target, email);
    // EXPECT is used because ASSERT cannot return from a function with a result. After a wrong
    // status the caller still gets the parsed page and goes on, mostly with empty strings from it.
    EXPECT_EQ(reply.status, 200) << target << ": " << text_of(reply);
    return Xml::Document::parse_html(reply.body);
  }
  // The hidden token of the page's form that posts to the page's own path.
  static std::string form_token(const std::string& target, const std::string& email) {
    // The form is found by its path without the query: "/delete_playlist?list=PVPLx" becomes
    // "/delete_playlist". Without a question mark find gives npos, and substr keeps the whole
    // target.
    return token_in(page(target, email), target.substr(0, target.find('?')));
  }
  // XPath's string() takes the first match in the document and gives an empty string when there is
  // none, so a missing form shows up as an empty token, not as an exception.
  static std::string token_in(const Xml::Document& doc, const std::string& path) {
    return doc.xpath_string("string(" + form_of(path) + "//input[@name='csrf_token']/@value)");
  }
  // The action is matched by its beginning because the forms carry a query such as list or
  // referer. The path is placed between single quotes in the XPath, so it must not contain one
  // itself.
  static std::string form_of(const std::string& path) { return "//form[starts-with(@action, '" + path + "')]"; }
  // The session's token for the playlist actions, as the widget's data block carries it.
  static std::string ajax_token(const std::string& plid, const std::string& email) {
    // The add page is shown to the playlist's owner, so plid has to belong to email. The token
    // does not depend on that playlist, as the tests use it on others too.
    const Xml::Document doc = page("/add_playlist_items?list=" + plid, email);
    const json::value data = json::parse(doc.xpath_string("string(//script[@id='playlist_data'])"));
    // The data block holds the token already form-encoded. It is decoded here because token_field
    // encodes it again; without this step it would reach the server encoded twice.
    return Percent::form_decode(data.at("csrf_token").as_string());
  }
  static std::string token_field(const std::string& token) { return "csrf_token=" + Percent::form_encode(token); }

  // Reads the row through a pool of its own and so shows what was really saved, not what a page
  // claims. An empty result means that no such playlist exists.
  static std::optional<PavonaPlaylist> stored(const std::string& id) {
    std::optional<PavonaPlaylist> playlist;
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      playlist = co_await Pavona::Database::Playlists::select(pool, id);
    });
    return playlist;
  }
  // Counts the entry rows themselves. The playlist row keeps its own index and video_count, and
  // the tests compare all three, since a half-done change would make them disagree.
  static std::int64_t entry_rows(const std::string& plid) {
    std::int64_t rows = 0;
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      Pavona::Pg::Result result = co_await pool.query("SELECT count(*) FROM playlist_videos WHERE plid = $1", plid);
      rows = result.scalar<std::int64_t>();
    });
    return rows;
  }
  // A new playlist of `email` made through the form; its id.
  static std::string create(const std::string& email, const std::string& title, const std::string& privacy = "Public") {
    // The form is fetched first because the server wants the token of this very form from the same
    // session.
    const std::string token = form_token("/create_playlist", email);
    const HttpTest::Reply reply = post("/create_playlist", email,
                                       token_field(token) + "&title=" + Percent::form_encode(title) +
                                           "&privacy=" + privacy + "&action=create_playlist");
    EXPECT_EQ(reply.status, 302) << text_of(reply);
    const std::string location = reply.header("Location").value_or("");
    EXPECT_TRUE(location.starts_with("/playlist?list=")) << location;
    // "/playlist?list=" is 15 characters long, so the rest is the id. substr throws when its start
    // lies past the end; the min turns a missing or short Location into an empty id after the
    // failed expectations.
    return location.substr(std::min<std::size_t>(location.size(), 15));
  }
  // The query is added as it stands, so callers encode their own values, as in
  // referer=%2Fplaylist.
  static HttpTest::Reply ajax(const std::string& query, const std::string& email, const std::string& token) {
    return post("/playlist_ajax?" + query, email, token_field(token));
  }

  static inline std::optional<PlaylistsTest::RecordedSearch>* shared_search = nullptr;
  static inline ContentTest::RecordedPlatform* platform = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
};

// Instead of throwing on a page or on JSON without an error text, this returns a marker with the
// start of the body. The comparison then fails and shows what came instead.
std::string error_of(const HttpTest::Reply& reply) {
  try {
    return std::string(json::parse(reply.body).at("error").as_string());
  } catch (const std::exception&) {
    return "<no error object: " + reply.body.substr(0, 200) + ">";
  }
}

std::vector<std::string> card_videos(const Xml::Document& doc) {
  std::vector<std::string> ids;
  // The ids come back in page order, which lets the tests check the order of entries as well as
  // their presence. A card without a v parameter gives an empty string and still counts.
  for (const Xml::Node& card : doc.xpath_nodes("//div[@class='pure-u-1 pure-u-md-1-4']/div[@class='h-box']")) {
    const std::string href = card.xpath_string("string(.//div[@class='video-card-row']/a/@href)");
    // The first 7 characters of the link are dropped and the rest is read as a query. The min
    // keeps substr from throwing on a shorter link.
    ids.emplace_back(
        Pavona::Web::QueryParams::parse(href.substr(std::min<std::size_t>(href.size(), 7))).get("v").value_or(""));
  }
  return ids;
}

// --- signed out ------------------------------------------------------------------------------

TEST_F(PlaylistForms, VisitorsWhoAreNotSignedInAreSentHome) {
  struct Case {
    std::string method, target;
  };
  for (const Case& c : std::vector<Case>{{"GET", "/create_playlist"},
                                         {"POST", "/create_playlist"},
                                         {"GET", "/subscribe_playlist?list=" + kOthersPublic},
                                         {"POST", "/subscribe_playlist?list=" + kOthersPublic},
                                         {"GET", "/edit_playlist?list=" + kOthersPublic},
                                         {"POST", "/edit_playlist?list=" + kOthersPublic},
                                         {"GET", "/delete_playlist"},
                                         {"POST", "/delete_playlist?list=" + kOthersPublic},
                                         {"GET", "/add_playlist_items?list=" + kOthersPublic}}) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The posts carry no token, yet a redirect home is expected and not the token error: being
    // signed in is checked before the token.
    const HttpTest::Reply reply = c.method == "GET" ? get(c.target, "") : post(c.target, "", "title=x");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.header("Location"), "/");
  }
  const HttpTest::Reply back =
      post("/playlist_ajax?action=add_video&playlist_id=" + kOthersPublic + "&referer=%2Fsearch", "");
  EXPECT_EQ(back.status, 302);
  EXPECT_EQ(back.header("Location"), "/search");
  // With redirect=false the same refusal comes as a status and a JSON error, for scripts that
  // cannot use a redirect.
  const HttpTest::Reply json_mode =
      post("/playlist_ajax?action=add_video&redirect=false&playlist_id=" + kOthersPublic, "");
  EXPECT_EQ(json_mode.status, 403);
  EXPECT_EQ(error_of(json_mode), "No such user");
  EXPECT_EQ(stored(kOthersPublic)->index.size(), 1u);
}

// --- the whole round trip ----------------------------------------------------------------------

TEST_F(PlaylistForms, APlaylistIsMadeEditedFilledChangedAndDeleted) {
  // Made from the form, empty.
  const Xml::Document form = page("/create_playlist?referer=%2Ffeed%2Fplaylists", kOwner);
  // The form's action carries the referer on, so the post that follows knows where to send the
  // user afterwards.
  EXPECT_EQ(form.xpath_string("string(" + form_of("/create_playlist") + "/@action)"),
            "/create_playlist?referer=%2Ffeed%2Fplaylists");
  EXPECT_EQ(form.xpath_string("string(//select[@name='privacy']/option[@selected]/@value)"), "Public");
  // The privacy is sent in lower case here and as "Public" elsewhere; both spellings are accepted,
  // and the stored value is the same kind of enum.
  const std::string plid = create(kOwner, "Road songs & more", "private");
  ASSERT_EQ(plid.size(), 35u);
  EXPECT_TRUE(plid.starts_with("PVPL"));
  std::optional<PavonaPlaylist> made = stored(plid);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, "Road songs & more");
  EXPECT_EQ(made->privacy, PlaylistPrivacy::Private);
  EXPECT_EQ(made->author, kOwner);
  EXPECT_TRUE(made->index.empty());

  // On its page and in the API.
  const Xml::Document shown = page("/playlist?list=" + plid + "&page=0", kOwner);
  EXPECT_EQ(shown.xpath_string("string(//div[@class='flex-left']/h3)"), "Road songs & more");
  const HttpTest::Reply api = get("/api/v1/auth/playlists", kOwner);
  ASSERT_EQ(api.status, 200) << api.body;
  bool listed = false;
  // The parsed value is named because the loop below walks an array inside it; a temporary would
  // be gone before the first step.
  const json::value listing_json = json::parse(api.body);
  for (const json::value& p : listing_json.as_array()) listed = listed || p.at("playlistId").as_string() == plid;
  EXPECT_TRUE(listed) << api.body;

  // Edited: title, privacy and description.
  const Xml::Document edit = page("/edit_playlist?list=" + plid, kOwner);
  EXPECT_EQ(edit.xpath_string("string(//input[@name='title']/@value)"), "Road songs & more");
  EXPECT_EQ(edit.xpath_string("string(//select[@name='privacy']/option[@selected]/@value)"), "Private");
  // One token is enough for the three edits that follow: it is bound to the session and the action
  // and is not used up by a post.
  const std::string edit_token = token_in(edit, "/edit_playlist");
  HttpTest::Reply edited = post("/edit_playlist?list=" + plid, kOwner,
                                token_field(edit_token) + "&title=" + Percent::form_encode("<b>Night</b> drive") +
                                    "&privacy=Unlisted&description=" + Percent::form_encode("line one\r\nline two"));
  EXPECT_EQ(edited.status, 302);
  EXPECT_EQ(edited.header("Location"), "/playlist?list=" + plid);
  made = stored(plid);
  EXPECT_EQ(made->title, "bNight/b drive");
  EXPECT_EQ(made->privacy, PlaylistPrivacy::Unlisted);
  EXPECT_EQ(made->description, "line one\nline two");
  // Kept for the next post, which sends the already cleaned values: "bNight%2Fb+drive" decodes to
  // the stored "bNight/b drive", "unlisted" names the same privacy, and %0A is the stored line
  // break. An edit that changes nothing must not move this time.
  const Pavona::Time edited_at = made->updated;
  // The same values again keep the update time.
  edited = post("/edit_playlist?list=" + plid, kOwner,
                token_field(edit_token) + "&title=bNight%2Fb+drive&privacy=unlisted&description=line+one%0Aline+two");
  EXPECT_EQ(edited.status, 302);
  EXPECT_EQ(stored(plid)->updated, edited_at);
  // A title past the form's maxlength is stored whole.
  const std::string long_title(300, 't');
  edited = post("/edit_playlist?list=" + plid, kOwner,
                token_field(edit_token) + "&title=" + long_title + "&privacy=Unlisted&description=line+one%0Aline+two");
  EXPECT_EQ(edited.status, 302);
  EXPECT_EQ(stored(plid)->title, long_title);

  // Filled from the add page: the search the platform answers, each video with its add form.
  const std::string token = ajax_token(plid, kOwner);
  ASSERT_FALSE(token.empty());
  if (*shared_search) {
    const PlaylistsTest::RecordedSearch& search = **shared_search;
    const Xml::Document add =
        page("/add_playlist_items?list=" + plid + "&q=" + Percent::form_encode(search.query), kOwner);
    EXPECT_EQ(card_videos(add), search.videos);
    EXPECT_EQ(add.xpath_string("string(//form[@action='/add_playlist_items']//input[@name='q']/@value)"), search.query);
    const std::vector<Xml::Node> forms =
        add.xpath_nodes("//form[starts-with(@action, '/playlist_ajax?action=add_video')]");
    // There has to be one form for each card; the ASSERT also guards forms[0] below.
    ASSERT_EQ(forms.size(), search.videos.size());
    // The first card's form, posted as the browser posts it: back to the add page.
    const std::string action = forms[0].attribute("action").value_or("");
    // The token in the form's input is plain once the HTML is parsed, unlike the one in the data
    // block, so it is only encoded for sending.
    const HttpTest::Reply added = post(action, kOwner, token_field(forms[0].xpath_string("string(.//input/@value)")));
    EXPECT_EQ(added.status, 302) << text_of(added);
    EXPECT_TRUE(added.header("Location").value_or("").starts_with("/add_playlist_items?list=" + plid));
    made = stored(plid);
    ASSERT_EQ(made->index.size(), 1u);
    EXPECT_EQ(made->video_count, 1);
    // set_video_id takes the entry's key from the index, not the video's id. The removal empties
    // the playlist again, so the counts below are the same with and without a recorded search.
    const HttpTest::Reply removed = ajax(
        "action=remove_video&redirect=false&playlist_id=" + plid + "&set_video_id=" + std::to_string(made->index[0]),
        kOwner, token);
    EXPECT_EQ(removed.status, 200);
  }

  // Three more in JSON mode, then one removed and one moved.
  const std::string add = "action=add_video&redirect=false&playlist_id=" + plid + "&video_id=";
  for (const std::string video : {"storedvid01", "storedvid02", "storedvid03"}) {
    const HttpTest::Reply added = ajax(add + video, kOwner, token);
    EXPECT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(added.header("Content-Type"), "application/json");
    EXPECT_EQ(added.body, "{}");
  }
  made = stored(plid);
  ASSERT_EQ(made->index.size(), 3u);
  // The keys are copied in their first order, because made is read again after the changes and the
  // later checks speak of the old positions.
  const std::vector<std::int64_t> keys = made->index;
  Xml::Document listing = page("/playlist?list=" + plid, kOwner);
  EXPECT_EQ(card_videos(listing), (std::vector<std::string>{"storedvid01", "storedvid02", "storedvid03"}));
  EXPECT_EQ(listing.xpath_nodes("//button[@data-onclick='remove_playlist_item']").size(), 3u);

  // The remove form of the second entry, as the page writes it.
  const std::string remove_action = "/playlist_ajax?action=remove_video&set_video_id=" + std::to_string(keys[1]);
  const std::optional<Xml::Node> remove_form =
      listing.xpath_first("//form[starts-with(@action, '" + remove_action + "&')]");
  ASSERT_TRUE(remove_form);
  HttpTest::Reply changed = post(remove_form->attribute("action").value_or(""), kOwner,
                                 token_field(remove_form->xpath_string("string(.//input/@value)")));
  EXPECT_EQ(changed.status, 302);
  changed = ajax("action=move_video_before&playlist_id=" + plid + "&set_video_id=" + std::to_string(keys[2]) +
                     "&before_set_video_id=" + std::to_string(keys[0]) + "&referer=%2Fplaylist%3Flist%3D" + plid,
                 kOwner, token);
  EXPECT_EQ(changed.status, 302);
  EXPECT_EQ(changed.header("Location"), "/playlist?list=" + plid);
  made = stored(plid);
  // The keys started as k0, k1, k2. Removing the second leaves k0, k2, and moving k2 before k0
  // gives k2, k0, which the page then shows as storedvid03, storedvid01.
  EXPECT_EQ(made->index, (std::vector<std::int64_t>{keys[2], keys[0]}));
  EXPECT_EQ(made->video_count, 2);
  EXPECT_EQ(entry_rows(plid), 2);
  listing = page("/playlist?list=" + plid, kOwner);
  EXPECT_EQ(card_videos(listing), (std::vector<std::string>{"storedvid03", "storedvid01"}));

  // Deleted with its entries.
  const Xml::Document confirm = page("/delete_playlist?list=" + plid + "&referer=%2Ffeed%2Fplaylists", kOwner);
  // The action is taken from the page and posted unchanged, so this also checks that the form
  // leads to the right playlist and keeps its referer.
  const std::string delete_action = confirm.xpath_string("string(" + form_of("/delete_playlist") + "/@action)");
  EXPECT_EQ(delete_action, "/delete_playlist?list=" + plid + "&referer=%2Ffeed%2Fplaylists");
  const std::string delete_token = token_in(confirm, "/delete_playlist");
  const HttpTest::Reply deleted = post(delete_action, kOwner, token_field(delete_token) + "&submit=delete_playlist");
  EXPECT_EQ(deleted.status, 302);
  EXPECT_EQ(deleted.header("Location"), "/feed/playlists");
  EXPECT_FALSE(stored(plid));
  EXPECT_EQ(entry_rows(plid), 0);
  // The same request once more: the playlist is gone, and the user is still sent back to the
  // referer without an error.
  const HttpTest::Reply again = post(delete_action, kOwner, token_field(delete_token));
  EXPECT_EQ(again.status, 302);
  EXPECT_EQ(again.header("Location"), "/feed/playlists");
  // Everything else held; the add page alone needs a search to show.
  if (!*shared_search) GTEST_SKIP() << "no recorded search finds a video: the add page was not filled";
}

// --- refusals -------------------------------------------------------------------------------------

TEST_F(PlaylistForms, EveryFormIsRefusedWithoutItsTokenAndChangesNothing) {
  const std::string plid = create(kOwner, "Kept as it is");
  const std::string token = ajax_token(plid, kOwner);
  // One entry has to be in place before the refusals: its key is read from index[0] below, and a
  // remove that slipped through would show in the comparison at the end.
  ASSERT_EQ(ajax("action=add_video&redirect=false&playlist_id=" + plid + "&video_id=storedvid01", kOwner, token).status,
            200);
  const PavonaPlaylist before = *stored(plid);
  const std::string key = std::to_string(before.index[0]);
  // Both tokens are genuine, each wrong in one respect. The first is the owner's own but belongs
  // to the delete form; the second is for deleting but belongs to the other user's session. This
  // keeps the scope and session messages apart.
  const std::string wrong_scope = form_token("/delete_playlist?list=" + plid, kOwner);
  const std::string other_session = form_token("/delete_playlist?list=" + kOthersPublic, kOther);

  // The messages of the token check, as the English table words them.
  const std::string missing = "The form's security token is missing.";
  const std::string scope = "The form's security token does not allow this action.";
  const std::string session = "The form's security token is not valid for this session.";
  const std::string remove = "/playlist_ajax?action=remove_video&playlist_id=" + plid + "&set_video_id=" + key;
  struct Case {
    std::string target, body, message;
  };
  // The first row sends an empty title as well, and the missing token is still what gets reported,
  // so the token is checked before the fields.
  for (const Case& c :
       std::vector<Case>{{"/create_playlist", "title=", missing},
                         {"/create_playlist", token_field(wrong_scope) + "&title=x&privacy=Public", scope},
                         {"/subscribe_playlist?list=" + kOthersPublic, "", missing},
                         {"/edit_playlist?list=" + plid, "title=Changed&privacy=Private", missing},
                         {"/edit_playlist?list=" + plid, token_field(wrong_scope) + "&title=Changed", scope},
                         {"/delete_playlist?list=" + plid, "submit=delete_playlist", missing},
                         {"/delete_playlist?list=" + plid, token_field(other_session), session},
                         {"/playlist_ajax?action=add_video&playlist_id=" + plid + "&video_id=storedvid02", "", missing},
                         {remove, "", missing},
                         {remove, token_field(wrong_scope), scope}}) {
    SCOPED_TRACE(c.target + " " + c.body);
    const HttpTest::Reply reply = post(c.target, kOwner, c.body);
    EXPECT_EQ(reply.status, 400);
    // Just the first nine characters are compared, which leaves room for a charset after
    // "text/html".
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
    EXPECT_NE(text_of(reply).find(c.message), std::string::npos) << text_of(reply);
  }
  const HttpTest::Reply json_mode =
      post("/playlist_ajax?action=remove_video&redirect=false&playlist_id=" + plid + "&set_video_id=" + key, kOwner);
  EXPECT_EQ(json_mode.status, 400);
  EXPECT_EQ(error_of(json_mode), "Hidden field \"token\" is a required field");
  // Compares the whole stored row with the copy taken before, so a change to any field that its
  // equality covers would show.
  EXPECT_EQ(*stored(plid), before);
  EXPECT_EQ(entry_rows(plid), 1);
  EXPECT_EQ(stored(kOthersPublic)->author, kOther);
}

TEST_F(PlaylistForms, AnotherUsersPlaylistIsNeitherShownNorChanged) {
  // The token is valid for the owner's session, so the refusals of the actions below come from the
  // ownership check and not from the token check.
  const std::string token = ajax_token(create(kOwner, "Mine"), kOwner);
  for (const std::string& plid : {kOthersPrivate, kOthersPublic}) {
    SCOPED_TRACE(plid);
    for (const std::string& target :
         {"/edit_playlist?list=" + plid, "/delete_playlist?list=" + plid, "/add_playlist_items?list=" + plid}) {
      const HttpTest::Reply reply = get(target + "&referer=%2Ffeed%2Fplaylists", kOwner);
      EXPECT_EQ(reply.status, 302) << target;
      EXPECT_EQ(reply.header("Location"), "/feed/playlists") << target;
    }
    const HttpTest::Reply edited = post("/edit_playlist?list=" + plid + "&referer=%2F", kOwner,
                                        token_field(form_token("/create_playlist", kOwner)) + "&title=Mine+now");
    EXPECT_EQ(edited.status, 400);  // that token is the create form's
    // A delete token taken from a playlist of one's own is accepted for any list id, so this post
    // gets past the token check. What stops it is the ownership check, which answers with a
    // redirect to the referer and deletes nothing.
    const std::string delete_token = form_token("/delete_playlist?list=" + create(kOwner, "Throwaway"), kOwner);
    const HttpTest::Reply deleted =
        post("/delete_playlist?list=" + plid + "&referer=%2Fsearch", kOwner, token_field(delete_token));
    EXPECT_EQ(deleted.status, 302);
    EXPECT_EQ(deleted.header("Location"), "/search");
    const HttpTest::Reply added =
        ajax("action=add_video&redirect=false&playlist_id=" + plid + "&video_id=storedvid01", kOwner, token);
    EXPECT_EQ(added.status, 400);
    EXPECT_EQ(error_of(added), "Invalid user");
    // Without redirect=false the refusal is an HTML page. Key 1 really exists in the public
    // playlist, so a missing entry cannot be the reason there.
    const HttpTest::Reply removed = ajax("action=remove_video&playlist_id=" + plid + "&set_video_id=1", kOwner, token);
    EXPECT_EQ(removed.status, 400);
    EXPECT_EQ(removed.header("Content-Type").value_or("").substr(0, 9), "text/html");
    // The next line dereferences the row, so its absence has to end the test here.
    ASSERT_TRUE(stored(plid));
    EXPECT_EQ(stored(plid)->author, kOther);
  }
  EXPECT_EQ(stored(kOthersPublic)->index, std::vector<std::int64_t>{1});
  // A private playlist is not even offered for saving.
  const HttpTest::Reply secret = get("/subscribe_playlist?list=" + kOthersPrivate, kOwner);
  EXPECT_EQ(secret.status, 403);
  // The private playlist's title must not leak through the error page.
  EXPECT_EQ(secret.body.find("Secret"), std::string::npos);
}

TEST_F(PlaylistForms, TheActionsAnswerBadRequestsClearly) {
  const std::string plid = create(kOwner, "Checked");
  const std::string token = ajax_token(plid, kOwner);
  struct Case {
    std::string query;
    int status;
    std::string error;
  };
  // Some rows leave out redirect=false and still expect JSON, because error_of yields a matching
  // text only for a JSON body. A key that is no number, "abc", gets the same answer as a number
  // the playlist does not hold.
  for (const Case& c : std::vector<Case>{
           {"redirect=false&playlist_id=" + plid, 400, "Missing action"},
           {"action=rename&playlist_id=" + plid, 400, "Unsupported action rename"},
           {"action=add_video&redirect=false&playlist_id=PVPLnonenonenonenonenonenonenonen&video_id=storedvid01", 404,
            "Playlist does not exist."},
           {"action=add_video&playlist_id=PVPLnonenonenonenonenonenonenonen&video_id=storedvid01", 404,
            "Playlist does not exist."},
           {"action=remove_video&redirect=1&playlist_id=" + plid + "&set_video_id=abc", 404,
            "Playlist does not contain index"},
           {"action=remove_video&playlist_id=" + plid + "&set_video_id=12", 404, "Playlist does not contain index"},
           {"action=move_video_before&redirect=false&playlist_id=" + plid + "&set_video_id=12", 404,
            "Playlist does not contain index"},
           {"action=add_video&redirect=false&playlist_id=" + plid, 400, "Missing video_id"},
           {"action=add_video&redirect=false&playlist_id=PLplatformplaylist&video_id=storedvid01", 400,
            "Invalid playlist"}}) {
    SCOPED_TRACE(c.query);
    const HttpTest::Reply reply = ajax(c.query, kOwner, token);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(error_of(reply), c.error);
  }
  EXPECT_TRUE(stored(plid)->index.empty());
}

TEST_F(PlaylistForms, ThePlaylistLengthLimitHoldsAlsoUnderParallelAdds) {
  const std::string plid = create(kOwner, "Short list");
  const std::string token = ajax_token(plid, kOwner);
  // Eight adds at once on their own connections: the limit lets exactly its number through.
  constexpr int kParallel = 8;
  // The vector gets its full size at once because the replies are assigned by position.
  std::vector<HttpTest::Reply> replies(kParallel);
  const std::string add = "/playlist_ajax?action=add_video&redirect=false&playlist_id=" + plid + "&video_id=";
  TestSupport::run([&]() -> Task<void> {
    // The clients are kept here so that all eight connections stay open until their replies are
    // read.
    std::vector<std::unique_ptr<HttpTest::Client>> clients;
    for (int i = 0; i < kParallel; ++i) {
      clients.push_back(co_await HttpTest::Client::tcp(server->port()));
      // The ids go 01 to 05 and then 01 to 03 again. The limit counts entries, so a repeated video
      // takes a place of its own.
      const std::string video = "storedvid0" + std::to_string(1 + i % 5);
      co_await clients.back()->send(request_bytes(add + video, kOwner, token_field(token)));
    }
    // Reading starts after the last request is sent. Reading inside the first loop would make the
    // adds run one after another and would not test the limit under load.
    for (int i = 0; i < kParallel; ++i) replies[i] = co_await clients[i]->read_reply();
  });
  // Which adds win can differ from run to run, so only their number is checked, and each loser has
  // to give the limit as its reason.
  int done = 0;
  for (const HttpTest::Reply& reply : replies) {
    if (reply.status == 200) {
      ++done;
    } else {
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(error_of(reply), "Playlist cannot have more than 4 videos");
    }
  }
  EXPECT_EQ(done, kLengthLimit);
  const PavonaPlaylist full = *stored(plid);
  // The index, the count kept in the row and the entry rows must all say four. Parallel adds that
  // overwrote each other's index would leave them apart.
  EXPECT_EQ(full.index.size(), static_cast<std::size_t>(kLengthLimit));
  EXPECT_EQ(full.video_count, kLengthLimit);
  EXPECT_EQ(entry_rows(plid), kLengthLimit);

  // A form post past the limit shows the message; after a removal the next add goes in.
  const HttpTest::Reply refused = ajax("action=add_video&playlist_id=" + plid + "&video_id=storedvid05", kOwner, token);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("Playlist cannot have more than 4 videos"), std::string::npos);
  EXPECT_EQ(ajax("action=add_video&redirect=false&playlist_id=" + plid, kOwner, token).status, 400);
  // The plus sign in the query decodes to a space, so the key arrives as " 12" for key 12. Such a
  // key has to be read as the number, as the EntryKey cases expect.
  EXPECT_EQ(
      ajax("action=remove_video&redirect=false&playlist_id=" + plid + "&set_video_id=+" + std::to_string(full.index[1]),
           kOwner, token)
          .status,
      200);
  EXPECT_EQ(ajax("action=add_video&redirect=false&playlist_id=" + plid + "&video_id=storedvid05", kOwner, token).status,
            200);
  // Four entries less one, plus the new one, is four again: a removal gives its place back.
  EXPECT_EQ(stored(plid)->index.size(), static_cast<std::size_t>(kLengthLimit));
}

TEST_F(PlaylistForms, TheCreateFormChecksItsFields) {
  // With a valid token in each post, the 400 can only come from the field checks.
  const std::string token = form_token("/create_playlist", kOwner);
  struct Case {
    std::string body;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{"title=&privacy=Public", "Title cannot be empty."},
                                         {"privacy=Public", "Title cannot be empty."},
                                         {"title=x", "Invalid privacy setting."},
                                         {"title=x&privacy=Secret", "Invalid privacy setting."}}) {
    SCOPED_TRACE(c.body);
    const HttpTest::Reply reply = post("/create_playlist", kOwner, token_field(token) + "&" + c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find(c.message), std::string::npos) << text_of(reply);
  }
  // The fields and the token are in order here; the refusal comes from the 100 playlists seeded
  // for this user.
  const HttpTest::Reply full =
      post("/create_playlist", kFull, token_field(form_token("/create_playlist", kFull)) + "&title=x&privacy=Public");
  EXPECT_EQ(full.status, 400);
  EXPECT_NE(full.body.find("User cannot have more than 100 playlists."), std::string::npos);

  // 149 bytes of letters, then a character of three bytes: the cut leaves it out whole.
  const std::string long_title = std::string(149, 'a') + "\xE6\xBC\xA2" + "tail";
  const std::optional<PavonaPlaylist> cut = stored(create(kOwner, long_title));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->title, std::string(149, 'a'));
}

TEST_F(PlaylistForms, AMarkupTitleIsShownAsTextOnEveryPage) {
  const std::string plid = create(kOwner, kHostileText);
  // The edit form keeps it out of the stored title; stored as sent, it is shown escaped.
  TestSupport::run([&]() -> Task<void> {
    // The text is written straight into the database, past the forms and their cleaning, so that
    // the pages have to escape it themselves. The description gets it too.
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    co_await Pavona::Database::Playlists::update(pool, plid, kHostileText, PlaylistPrivacy::Public, kHostileText,
                                                 Pavona::current_time());
  });
  for (const std::string& target : {"/edit_playlist?list=" + plid, "/delete_playlist?list=" + plid,
                                    "/add_playlist_items?list=" + plid, "/subscribe_playlist?list=" + plid}) {
    SCOPED_TRACE(target);
    const HttpTest::Reply reply = get(target, kOwner);
    // Searches the raw bytes for the opening tag. The next check works on the parsed page instead
    // and finds an inline script however it is spelled; JSON data blocks are exempt because
    // browsers do not run them.
    EXPECT_EQ(reply.body.find("<script>alert(1)"), std::string::npos);
    const Xml::Document doc = Xml::Document::parse_html(reply.body);
    EXPECT_TRUE(doc.xpath_nodes("//script[not(@src) and not(@type='application/json')]").empty());
    // The pages show the title in different places, so the page title, the legend and the input
    // are joined and the text has to turn up in at least one of them, unchanged after parsing.
    const std::string shown = doc.xpath_string("string(//title)") + doc.xpath_string("string(//legend)") +
                              doc.xpath_string("string(//input[@name='title']/@value)");
    EXPECT_NE(shown.find(kHostileText), std::string::npos) << shown;
  }
}

// --- saving a playlist ---------------------------------------------------------------------------

TEST_F(PlaylistForms, APlatformPlaylistIsSavedOnceAfterConfirmation) {
  const PlaylistsTest::RecordedPlaylist* recorded = recorded_playlist();
  if (!recorded) GTEST_SKIP() << "no recorded playlist with a sidebar";
  const std::string target = "/subscribe_playlist?list=" + recorded->id;
  const Xml::Document confirm = page(target, kOwner);
  EXPECT_EQ(confirm.xpath_string("string(" + form_of("/subscribe_playlist") + "/@method)"), "post");
  EXPECT_EQ(confirm.xpath_string("string(" + form_of("/subscribe_playlist") + "/@action)"), target);
  EXPECT_NE(confirm.xpath_string("string(//legend)").find(PlaylistsTest::recorded_title(*recorded->header)),
            std::string::npos);
  // Showing the confirmation stores nothing; the row appears with the post.
  EXPECT_FALSE(stored(recorded->id));
  const std::string token = token_in(confirm, "/subscribe_playlist");

  const HttpTest::Reply saved = post(target, kOwner, token_field(token));
  EXPECT_EQ(saved.status, 302) << text_of(saved);
  EXPECT_EQ(saved.header("Location"), "/playlist?list=" + recorded->id);
  const std::optional<PavonaPlaylist> row = stored(recorded->id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->author, kOwner);
  EXPECT_EQ(row->privacy, PlaylistPrivacy::Private);
  // Saving keeps a row that refers to the platform's playlist, without entries or description. It
  // belongs to the user who saved it and is private.
  EXPECT_TRUE(row->index.empty());
  EXPECT_EQ(row->description, "");
  const std::string recorded_title = PlaylistsTest::recorded_title(*recorded->header);
  // The saved title may be shorter than the recorded one, because saved_title keeps the first 151
  // characters, so it is checked as a beginning and not for equality.
  EXPECT_TRUE(recorded_title.starts_with(row->title)) << row->title;

  // Saved again by the same user: done already. By another: a clear refusal, nothing changed.
  const HttpTest::Reply again = post(target, kOwner, token_field(token));
  EXPECT_EQ(again.status, 302);
  EXPECT_EQ(again.header("Location"), "/playlist?list=" + recorded->id);
  // The other user posts a token from their own session, so the 409 comes from the existing row
  // and not from the token check.
  const HttpTest::Reply other = post(target, kOther, token_field(form_token(target, kOther)));
  EXPECT_EQ(other.status, 409);
  EXPECT_NE(other.body.find("This playlist is already saved by another account on this server."), std::string::npos);
  EXPECT_EQ(stored(recorded->id)->author, kOwner);

  // The owner's copy leaves with the delete form.
  const std::string delete_token = form_token("/delete_playlist?list=" + recorded->id, kOwner);
  EXPECT_EQ(post("/delete_playlist?list=" + recorded->id, kOwner, token_field(delete_token)).status, 302);
  EXPECT_FALSE(stored(recorded->id));
}

TEST_F(PlaylistForms, SavingNeedsAKnownPlaylist) {
  // A request without an id is a bad request, 400, while a well-formed id that nobody owns is 404;
  // both answer the GET, before any form is shown.
  const HttpTest::Reply none = get("/subscribe_playlist", kOwner);
  EXPECT_EQ(none.status, 400);
  EXPECT_NE(none.body.find("A playlist ID is required"), std::string::npos);
  const HttpTest::Reply unknown = get("/subscribe_playlist?list=PVPLnonenonenonenonenonenonenonen", kOwner);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.body.find("Playlist does not exist."), std::string::npos);
}

}  // namespace
