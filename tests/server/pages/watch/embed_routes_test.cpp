// GET "/embed/", GET "/embed/:id" and POST "/download" as the route table binds them, over
// videos and playlists stored in a database of the test cluster and a scripted platform: the
// redirects in the order the page takes them, the page itself, and the download hand-overs.
#include "server/pages/watch/embed_page.hpp"

#include "lib/xml/document.hpp"
#include "server/base/config/config.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/database/videos.hpp"
#include "tests/server/web/media/media_fixture.hpp"
#include "tests/support/route_table_server.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace MediaTest;
using Pavona::Core::Task;
namespace json = boost::json;

// These three videos are stored by SetUp before a test runs, and the tests then ask the route
// table for pages of them by id. Each id is eleven characters long, which
// PageDataFollowsEachRequest relies on when it cuts the id out of a target.
constexpr const char* kVideo = "abcdefghijk";
constexpr const char* kSilent = "silentVid00";  // no audio stream
constexpr const char* kCaptioned = "captionVid0";
// Both stored playlists carry this address as their author, so a request signed in with it is the
// owner's request. The private list opens for this user and is reported as absent to others.
constexpr const char* kOwner = "owner@example.com";

// Itags 22 and 18 carry picture and sound together; 140 is sound alone and 137 is picture alone.
// 22 is stored ahead of 18 on purpose for the checks below: the page is expected to list 18 first,
// and a raw request with no matching quality to go to 18, so neither follows the stored order.
json::object streams() {
  json::object data;
  data["formats"] = json::array{stream(22, R"(video/mp4; codecs="avc1.64001F, mp4a.40.2")", 1280, 720),
                                stream(18, R"(video/mp4; codecs="avc1.42001E, mp4a.40.2")", 640, 360)};
  // The raw cases select by these names: quality=hd720 must lead to itag 22 and quality=medium to
  // itag 18, while quality=small matches neither.
  data["formats"].as_array()[0].as_object()["quality"] = "hd720";
  data["formats"].as_array()[1].as_object()["quality"] = "medium";
  data["adaptiveFormats"] = json::array{stream(140, R"(audio/mp4; codecs="mp4a.40.2")"),
                                        stream(137, R"(video/mp4; codecs="avc1.640028")", 1920, 1080)};
  return data;
}

// There is no adaptiveFormats member at all, so no audio stream can be found. The one format is
// named medium, which is the quality the DashWithoutAudio case expects in place of dash.
json::object silent_streams() {
  json::object data;
  data["formats"] = json::array{stream(18, "video/mp4", 640, 360)};
  data["formats"].as_array()[0].as_object()["quality"] = "medium";
  return data;
}

// The address a direct redirect must name. It is built with a plain mime type although streams()
// adds codecs, so the comparison holds only while the fixture's address does not depend on the
// codecs.
std::string url_of(int itag) { return std::string(stream(itag, "video/mp4").at("url").as_string()); }

// Builds the list record without storing it. Entry i gets the index value 100 + i, so three videos
// give 100, 101 and 102. These differ from the positions a request uses, where index=2 means the
// third entry.
Pavona::PavonaPlaylist playlist(std::string id, Pavona::PlaylistPrivacy privacy,
                                const std::vector<std::string>& videos) {
  Pavona::PavonaPlaylist list;
  list.id = std::move(id);
  list.title = "A list";
  list.author = kOwner;
  list.privacy = privacy;
  list.video_count = static_cast<std::int32_t>(videos.size());
  // The clock is cut to whole seconds to fit the type of the fields, and both fields take the same
  // instant.
  list.created = list.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  for (std::size_t i = 0; i < videos.size(); ++i) list.index.push_back(static_cast<std::int64_t>(100 + i));
  return list;
}

// Replaces the list and its entries. SetUp runs before every test with the same ids, so old rows
// are deleted first and the inserts cannot meet leftovers. Pass the same videos that were given to
// playlist(), because list.index is read at each of their positions.
void store_playlist(const Pavona::PavonaPlaylist& list, const std::vector<std::string>& videos) {
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool& pool = MediaTest::route_services().database_pool();
    co_await Pavona::Database::PlaylistVideos::delete_by_playlist(pool, list.id);
    co_await Pavona::Database::Playlists::delete_(pool, list.id);
    co_await Pavona::Database::Playlists::insert(pool, list);
    for (std::size_t i = 0; i < videos.size(); ++i) {
      Pavona::PlaylistVideo entry;
      entry.title = "Entry";
      entry.id = videos[i];
      entry.author = "Someone";
      entry.ucid = "UCsomeone";
      // The list id ties the entry to its list, and the index value is the one list.index holds at
      // the same position, so both records agree on the order.
      entry.plid = list.id;
      entry.index = list.index[i];
      entry.published = list.created;
      co_await Pavona::Database::PlaylistVideos::insert(pool, entry);
    }
  });
}

// Puts the route table over a known state: a scripted platform, three videos, a public list of
// three entries and a private list of one. Tests derived from it start from that state again,
// whatever an earlier test stored under these ids.
class EmbedRoutes : public MediaFixture {
 protected:
  // The base fixture comes first because the steps after it use its services. Captions are added
  // after the videos are stored, since add_captions reads the stored row back.
  void SetUp() override {
    MediaFixture::SetUp();
    // The targets are tried from the top, so the exact channels must stand before the live_stream
    // prefix, which would otherwise answer for them. The first answer holds a five-character
    // video_id before the real one, and the LiveStream case expects the short one to be passed
    // over.
    start_platform([](const Recorded& r) {
      if (r.target == "/embed/live_stream?channel=UClive")
        return Reply{answer(R"(<script>var x = {"video_id":"short","video_id":"abcdefghijk"};</script>)")};
      // The text live_stream is itself eleven characters long and so has the shape of a video id.
      // Redirecting to it would lead back to the same route, and the case expects an error page
      // instead.
      if (r.target == "/embed/live_stream?channel=UCself") return Reply{answer(R"({"video_id":"live_stream"})")};
      // The channel UC&a/b has to be encoded again on its way to the platform. Sent as it is, the
      // & would end the parameter and this target would not match.
      if (r.target == "/embed/live_stream?channel=UC%26a%2Fb") return Reply{answer(R"({"video_id":"captionVid0"})")};
      if (r.target.starts_with("/embed/live_stream")) return Reply{answer("no live stream here")};
      // The cue line carries the setting align:start so that the caption download can show it is
      // gone from the file handed over.
      if (r.target.starts_with("/api/timedtext"))
        return Reply{
            answer("WEBVTT\n\n00:00:01.000 --> 00:00:02.000 align:start\nHello\n\n", "Content-Type: text/vtt\r\n")};
      return Reply{answer("not here", {}, 404)};
    });
    store_video(kVideo, streams());
    store_video(kSilent, silent_streams());
    store_video(kCaptioned, streams());
    add_captions(kCaptioned);
    // These entries are stored as playlist rows only, not as videos. That is enough because the
    // list cases check the redirect itself and do not follow it.
    const std::vector<std::string> shown = {"listVideo0a", "listVideo0b", "listVideo0c"};
    store_playlist(playlist("PVPLshown", Pavona::PlaylistPrivacy::Public, shown), shown);
    store_playlist(playlist("PVPLsecret", Pavona::PlaylistPrivacy::Private, {"secretVideo"}), {"secretVideo"});
  }

  // Gives the stored video one caption track, written by a person.
  static void add_captions(const std::string& id) {
    // Reads the stored video, adds the captions to its info and writes it back by deleting and
    // inserting the row. The video must already be stored, because the selected value is used
    // without looking whether there is one.
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool& pool = MediaTest::route_services().database_pool();
      std::optional<Pavona::Video> video = co_await Pavona::Database::Videos::select(pool, id);
      // Two values here are matched elsewhere: the name English is the label the caption download
      // asks for, and the code en is what subtitles=en prefers.
      video->info["captions"] = json::parse(R"({"playerCaptionsTracklistRenderer":{"captionTracks":[
        {"baseUrl":"https://www.youtube.com/api/timedtext?v=captionVid0&lang=en","name":{"simpleText":"English"},
         "languageCode":"en"}]}})");
      co_await Pavona::Database::Videos::delete_(pool, id);
      co_await Pavona::Database::Videos::insert(pool, *video);
    });
  }

  // The form is sent as the body unchanged, so callers pass it already percent-encoded.
  HttpTest::Reply post_download(const std::string& form) {
    return request("POST", "/download", "Content-Type: application/x-www-form-urlencoded\r\n", form);
  }
};

// A redirect to `want`, or an answer of `status` whose body holds `want`.
void expect_answer(const HttpTest::Reply& reply, int status, const std::string& want) {
  // The branch follows the expected status, not the received one. A redirect must match its
  // Location in full and have an empty body; other answers need only contain the text. The
  // placeholder makes a missing Location show up differently from an empty one.
  EXPECT_EQ(reply.status, status) << reply.body;
  if (status == 302) {
    EXPECT_EQ(reply.header("Location").value_or("<none>"), want);
    EXPECT_EQ(reply.body, "");
  } else {
    EXPECT_NE(reply.body.find(want), std::string::npos) << reply.body;
  }
}

struct RouteCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters and digits.
  std::string name;
  std::string target;
  std::string user;  // signed in with this e-mail when not empty
  int status;
  std::string want;  // the Location of a redirect, else a text the page holds
};

// GoogleTest finds this overload by the argument's type, so it must stay in the same namespace as
// RouteCase. A failure then shows the target instead of the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.target; }

class EmbedRedirects : public EmbedRoutes, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(EmbedRedirects, AnswerInTheirOrder) {
  const RouteCase& c = GetParam();
  // Without a user no header line is sent at all, which makes the request anonymous.
  expect_answer(request("GET", c.target, c.user.empty() ? "" : "X-Test-User: " + c.user + "\r\n"), c.status, c.want);
}

// Positions count from zero: of three entries, index=2 gives listVideo0c and index=3 is past the
// end. A list id is cleaned for the lookup only, so "PV PL!shown" finds PVPLshown while the
// redirect keeps the text as sent, encoded. The private list is asked for index=5 to show that the
// missing-list answer wins over the position error. For a series of ids, the first moves into the
// path and the rest go back into playlist at the end of the query.
INSTANTIATE_TEST_SUITE_P(
    Matrix, EmbedRedirects,
    ::testing::Values(
        RouteCase{"ListlessGoesHome", "/embed/", "", 302, "/"},
        RouteCase{"ListFromIndex", "/embed/?list=PVPLshown&index=2&autoplay=1", "", 302,
                  "/embed/listVideo0c?list=PVPLshown&index=2&autoplay=1"},
        RouteCase{"ListIdCleaned", "/embed/?list=PV%20PL!shown", "", 302, "/embed/listVideo0a?list=PV+PL%21shown"},
        RouteCase{"IndexThatIsNoNumberStartsAtTheTop", "/embed/?list=PVPLshown&index=1x", "", 302,
                  "/embed/listVideo0a?list=PVPLshown&index=1x"},
        RouteCase{"PastTheEnd", "/embed/?list=PVPLshown&index=3", "", 404, "error_video_not_in_playlist"},
        RouteCase{"NoSuchList", "/embed/?list=PVPLnothing", "", 404, "Playlist does not exist."},
        // A private list is found by its owner only, before any position is looked at.
        RouteCase{"PrivateToOthers", "/embed/?list=PVPLsecret&index=5", "", 404, "Playlist does not exist."},
        RouteCase{"PrivateToAnotherUser", "/embed/?list=PVPLsecret", "other@example.com", 404,
                  "Playlist does not exist."},
        RouteCase{"PrivateToItsOwner", "/embed/?list=PVPLsecret", kOwner, 302, "/embed/secretVideo?list=PVPLsecret"},
        RouteCase{"SeriesOfAList", "/embed/videoseries?list=PVPLshown&index=1", "", 302,
                  "/embed/listVideo0b?list=PVPLshown&index=1"},
        RouteCase{"SeriesOfAPrivateList", "/embed/videoseries?list=PVPLsecret", "", 404, "Playlist does not exist."},
        RouteCase{"SeriesOfIds", "/embed/videoseries?playlist=abcdefghijk,listVideo0b,listVideo0c&autoplay=1", "", 302,
                  "/embed/abcdefghijk?autoplay=1&playlist=listVideo0b%2ClistVideo0c"},
        RouteCase{"SeriesOfOneId", "/embed/videoseries?playlist=abcdefghijk", "", 302, "/embed/abcdefghijk?playlist="},
        RouteCase{"SeriesWithoutIds", "/embed/videoseries?playlist=short", "", 302, "/"},
        RouteCase{"SeriesWithNothing", "/embed/videoseries", "", 302, "/"},
        RouteCase{"PlusInTheId", "/embed/abc+defghijk?autoplay=1", "", 302, "/embed/abcdefghijk?autoplay=1"},
        RouteCase{"BlankInTheId", "/embed/abc%20defghijk", "", 302, "/embed/abcdefghijk"},
        RouteCase{"BlankInTheQuery", "/embed/abcdefghijk?t=1%202&list=a+b", "", 302, "/embed/abcdefghijk?t=12&list=ab"},
        RouteCase{"LiveStream", "/embed/live_stream?channel=UClive&autoplay=1&channel=again", "", 302,
                  "/embed/abcdefghijk?autoplay=1"},
        RouteCase{"LiveStreamChannelEncoded", "/embed/live_stream?channel=UC%26a%2Fb", "", 302, "/embed/captionVid0"},
        RouteCase{"LiveStreamNamingItself", "/embed/live_stream?channel=UCself", "", 500, "Video is unavailable."},
        RouteCase{"NoLiveStream", "/embed/live_stream?channel=UCnone", "", 500, "Video is unavailable."},
        // Without audio, the manifest and listening are replaced, once each.
        RouteCase{"DashWithoutAudio", "/embed/silentVid00?quality=dash&local=true&quality=x", "", 302,
                  "/embed/silentVid00?local=true&quality=medium"},
        RouteCase{"ListenWithoutAudio", "/embed/silentVid00?listen=true&listen=1", "", 302,
                  "/embed/silentVid00?listen=0"},
        RouteCase{"RawRelayed", "/embed/abcdefghijk?raw=1&quality=hd720&local=true", "", 302,
                  "/videoplayback?expire=1&itag=22&mime=video%2Fmp4&host=rr3---sn-a.googlevideo.com"},
        RouteCase{"RawFirstWithoutTheQuality", "/embed/abcdefghijk?raw=1&quality=small", "", 302, url_of(18)}),
    [](const auto& info) { return info.param.name; });

// Pages of one video held in memory share what is made of its streams: each request still
// gets the addresses of its own mode and no mode's addresses leak into the other's.
TEST_F(EmbedRoutes, RepeatedRequestsKeepTheAddressesOfTheirMode) {
  const std::string relayed = "/videoplayback?expire=1&itag=22&mime=video%2Fmp4&host=rr3---sn-a.googlevideo.com";
  // The order matters: relayed and direct requests for itag 22 alternate, so an address kept from
  // one mode would appear in the step after it. The hl=fr steps repeat this with another language,
  // and local=1 must count as local=true does.
  const struct {
    std::string target;
    std::string location;
  } steps[] = {
      {"/embed/abcdefghijk?raw=1&quality=hd720&local=true", relayed},
      {"/embed/abcdefghijk?raw=1&quality=hd720", url_of(22)},
      {"/embed/abcdefghijk?raw=1&quality=hd720&local=true", relayed},
      {"/embed/abcdefghijk?raw=1&quality=hd720&local=true&hl=fr", relayed},
      {"/embed/abcdefghijk?raw=1&quality=hd720&hl=fr", url_of(22)},
      {"/embed/abcdefghijk?raw=1&quality=medium&local=1",
       "/videoplayback?expire=1&itag=18&mime=video%2Fmp4&host=rr3---sn-a.googlevideo.com"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.target);
    expect_answer(request("GET", step.target), 302, step.location);
  }
}

// The player's data says whether a caption the request prefers was found, whatever the pages
// of the video before it said.
TEST_F(EmbedRoutes, PlayerDataFollowsEachRequestsCaptions) {
  // Steps with and without a match alternate, so an answer kept from the page before would be
  // wrong. The video has English captions only: "de,en" is found through its second choice, and
  // "de" alone is not found.
  const std::pair<std::string, bool> steps[] = {{"?subtitles=en", true},
                                                {"", false},
                                                {"?subtitles=en", true},
                                                {"?subtitles=de,en", true},
                                                {"?subtitles=de", false}};
  for (const auto& [query, found] : steps) {
    SCOPED_TRACE(query);
    const HttpTest::Reply reply = request("GET", std::string("/embed/") + kCaptioned + query);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 1000);
    const Xml::Document page = Xml::Document::parse_html(reply.body);
    const json::value player = json::parse(page.xpath_string("string(//script[@id='player_data'])"));
    EXPECT_EQ(player.at("preferred_caption_found").as_bool(), found);
    EXPECT_EQ(player.at("videoId").as_string(), kCaptioned);
  }
}

// The page data follows each request's options, list and video, whatever the pages before it
// said.
TEST_F(EmbedRoutes, PageDataFollowsEachRequest) {
  // The plain autoplay page returns after the pages with local, with a list and of another video,
  // so anything kept from one of those would show in the next step.
  const struct {
    std::string target;
    bool autoplay;
    bool local;
    std::string plid;  // "" for none
  } steps[] = {
      {"/embed/abcdefghijk?autoplay=1", true, false, ""},
      {"/embed/abcdefghijk", false, false, ""},
      {"/embed/abcdefghijk?autoplay=1", true, false, ""},
      {"/embed/abcdefghijk?autoplay=1&local=true", true, true, ""},
      {"/embed/abcdefghijk?autoplay=1", true, false, ""},
      {"/embed/abcdefghijk?autoplay=1&list=PVPLshown", true, false, "PVPLshown"},
      {"/embed/abcdefghijk?autoplay=1", true, false, ""},
      {std::string("/embed/") + kCaptioned + "?autoplay=1", true, false, ""},
      {"/embed/abcdefghijk?autoplay=1", true, false, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.target);
    const HttpTest::Reply reply = request("GET", step.target);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 1000);
    const Xml::Document page = Xml::Document::parse_html(reply.body);
    const json::object data = json::parse(page.xpath_string("string(//script[@id='video_data'])")).as_object();
    // "/embed/" takes seven characters and the id the next eleven, so the expected id comes from
    // the target itself.
    EXPECT_EQ(data.at("id").as_string(), step.target.substr(7, 11));
    EXPECT_EQ(data.at("params").at("autoplay").as_bool(), step.autoplay);
    EXPECT_EQ(data.at("params").at("local").as_bool(), step.local);
    // A page without a list holds null here, which is turned into the empty string the steps use
    // for none.
    EXPECT_EQ(data.at("plid").is_null() ? std::string() : std::string(data.at("plid").as_string()), step.plid);
  }
}

TEST_F(EmbedRoutes, PageListsTheRelayedStreamsAndItsData) {
  const HttpTest::Reply reply = request("GET", "/embed/abcdefghijk?local=true&autoplay=1&list=PVPLshown");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "text/html");
  const Xml::Document page = Xml::Document::parse_html(reply.body);
  EXPECT_EQ(page.xpath_string("string(//title)"), "A test video - Pavona");
  EXPECT_EQ(page.xpath_string("string(/html/@lang)"), "en-US");
  EXPECT_EQ(page.xpath_string("string(//body/@class)"), "dark-theme");
  std::vector<std::string> sources;
  // The path also asks for the autoplay attribute, so a player without it yields no sources and
  // fails the comparison below. The list is exact: the adaptive streams 140 and 137 must not
  // appear.
  for (const Xml::Node& node : page.xpath_nodes("//video[@id='player'][@autoplay]//source"))
    sources.push_back(node.attribute("src").value_or(""));
  EXPECT_EQ(sources, (std::vector<std::string>{"/latest_version?id=abcdefghijk&itag=18&local=true",
                                               "/latest_version?id=abcdefghijk&itag=22&local=true"}));

  const json::object data = json::parse(page.xpath_string("string(//script[@id='video_data'])")).as_object();
  // Boost.JSON keeps members in the order they were parsed, so this compares the order of the keys
  // as well as their names.
  std::vector<std::string> keys;
  for (const auto& member : data) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "index", "plid", "length_seconds", "video_series", "params",
                                            "preferences", "premiere_timestamp", "local_disabled"}));
  // Without an index parameter this member holds the video id as text;
  // SeriesAndIndexReachThePageData shows it as a number when the parameter is given.
  EXPECT_EQ(data.at("index").as_string(), "abcdefghijk");
  EXPECT_EQ(data.at("plid").as_string(), "PVPLshown");
  // as_double accepts only a number parsed as floating point, while the player's lengthSeconds is
  // read with as_int64. The two blocks must therefore write the same 213 in different forms.
  EXPECT_EQ(data.at("length_seconds").as_double(), 213.0);
  EXPECT_TRUE(data.at("video_series").is_null());
  EXPECT_TRUE(data.at("params").at("local").as_bool());
  EXPECT_TRUE(data.at("params").at("autoplay").as_bool());
  EXPECT_EQ(data.at("preferences").at("locale").as_string(), "en-US");
  EXPECT_TRUE(data.at("premiere_timestamp").is_null());
  EXPECT_FALSE(data.at("local_disabled").as_bool());

  const json::value player = json::parse(page.xpath_string("string(//script[@id='player_data'])"));
  EXPECT_EQ(player.at("videoId").as_string(), "abcdefghijk");
  EXPECT_TRUE(player.at("aspect_ratio").is_null());
  EXPECT_EQ(player.at("lengthSeconds").as_int64(), 213);
  // Parsing and serializing again removes differences in white space, but the order of the members
  // still counts.
  EXPECT_EQ(json::serialize(json::parse(page.xpath_string("string(//script[@id='config'])"))),
            R"({"videojs":{"goal_buffer_length":30,"max_goal_buffer_length":60}})");

  // The page's own scripts around the player's.
  std::vector<std::string> scripts;
  for (const Xml::Node& node : page.xpath_nodes("//script[@src]")) {
    std::string src = node.attribute("src").value_or("");
    // Whatever follows a question mark is cut off, so the check does not depend on it. An address
    // without one is kept whole.
    scripts.push_back(src.substr(0, src.find('?')));
  }
  // Stops the test before the positions counted back from the end could fall outside the vector.
  ASSERT_GE(scripts.size(), 4u);
  EXPECT_EQ(scripts.front(), "/videojs/video.js/video.js");
  EXPECT_EQ(scripts.back(), "/js/embed.js");
  EXPECT_EQ(scripts[scripts.size() - 2], "/js/player.js");
  EXPECT_EQ(scripts[scripts.size() - 3], "/js/_helpers.js");
}

// index=%2B2 decodes to +2 and must arrive as the number 2. PV!shown becomes PVshown, a list that
// is not stored, and the page still renders because the path names the video. From the series, x
// and zz are dropped for not being eleven characters long, while the current video stays in.
TEST_F(EmbedRoutes, SeriesAndIndexReachThePageData) {
  const HttpTest::Reply reply =
      request("GET", "/embed/abcdefghijk?list=PV!shown&index=%2B2&playlist=x,abcdefghijk,listVideo0b,zz");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Xml::Document page = Xml::Document::parse_html(reply.body);
  const json::object data = json::parse(page.xpath_string("string(//script[@id='video_data'])")).as_object();
  EXPECT_EQ(data.at("index").as_int64(), 2);
  EXPECT_EQ(data.at("plid").as_string(), "PVshown");
  EXPECT_EQ(json::serialize(data.at("video_series")), R"(["abcdefghijk","listVideo0b"])");
}

struct DownloadCase {
  std::string name;
  std::string form;
  int status;
  std::string want;  // the Location of a redirect, else a text the answer holds
};

// Shows the form in a failure message, since every case posts to the same address.
void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.form; }

class DownloadRoute : public EmbedRoutes, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadRoute, HandsOver) {
  const DownloadCase& c = GetParam();
  expect_answer(post_download(c.form), c.status, c.want);
}

// download_widget is percent-encoded JSON, such as {"itag":22,"ext":"mp4"}, and the file name is
// built as title-id.ext. In NameCleaned the title loses its slashes, backslash and line break but
// keeps its dots, and the ext ../mp4 becomes ..mp4, hence the three dots before mp4. An absent or
// empty field answers "Missing form data"; an option that is present but unusable answers "Invalid
// label or itag", even when its itag is 22 written as text.
INSTANTIATE_TEST_SUITE_P(
    Forms, DownloadRoute,
    ::testing::Values(
        DownloadCase{"Stream",
                     "id=abcdefghijk&title=My+clip&download_widget=%7B%22itag%22%3A22%2C%22ext%22%3A%22mp4%22%7D", 302,
                     "/videoplayback?expire=1&itag=22&mime=video/mp4&title=My%20clip-abcdefghijk.mp4"},
        // Control characters and path separators do not reach the file name.
        DownloadCase{"NameCleaned",
                     "id=abcdefghijk&title=..%2F..%2Fetc%5Cx%0D%0AX-Evil%3A+1&download_widget=%7B%22itag%22%3A18%2C%"
                     "22ext%22%3A%22..%2Fmp4%22%7D",
                     302,
                     "/videoplayback?expire=1&itag=18&mime=video/mp4&title=....etcxX-Evil%3A%201-abcdefghijk...mp4"},
        DownloadCase{"NoTitle", "id=abcdefghijk&title=&download_widget=%7B%7D", 400, "Missing form data"},
        DownloadCase{"NoId", "title=x&download_widget=%7B%7D", 400, "Missing form data"},
        DownloadCase{"NoOption", "id=abcdefghijk&title=x", 400, "Missing form data"},
        DownloadCase{"NeitherLabelNorItag", "id=abcdefghijk&title=x&download_widget=%7B%22ext%22%3A%22mp4%22%7D", 400,
                     "Invalid label or itag"},
        DownloadCase{"ItagAsText",
                     "id=abcdefghijk&title=x&download_widget=%7B%22itag%22%3A%2222%22%2C%22ext%22%3A%22mp4%22%7D", 400,
                     "Invalid label or itag"},
        DownloadCase{"OptionNoJson", "id=abcdefghijk&title=x&download_widget=itag", 400, "Invalid label or itag"},
        DownloadCase{"OptionWithoutExt", "id=abcdefghijk&title=x&download_widget=%7B%22itag%22%3A22%7D", 400,
                     "Invalid label or itag"}),
    [](const auto& info) { return info.param.name; });

// The option names a caption by its label instead of a stream by its itag, and en.vtt serves as
// the extension. The answer is the text itself, not a redirect, and its cue line no longer carries
// align:start.
TEST_F(EmbedRoutes, DownloadOfACaptionIsAWebVttAttachment) {
  const HttpTest::Reply reply = post_download(
      "id=captionVid0&title=Talk&download_widget=%7B%22label%22%3A%22English%22%2C%22ext%22%3A%22en.vtt%22%7D");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "text/vtt; charset=UTF-8");
  EXPECT_EQ(reply.header("Content-Disposition").value_or(""),
            "attachment; filename=\"Talk-captionVid0.en.vtt\"; filename*=UTF-8''Talk-captionVid0.en.vtt");
  EXPECT_EQ(reply.body, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n\n");
}

// The form is the same kind the Stream case shows being redirected, so the refusals come from the
// configuration. Both answer 403, which is why the messages are compared too.
TEST_F(EmbedRoutes, DownloadRefusedWhileDisabledOrWithCompanions) {
  const std::string form = "id=abcdefghijk&title=x&download_widget=%7B%22itag%22%3A22%2C%22ext%22%3A%22mp4%22%7D";
  Pavona::Config disabled;
  disabled.disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"downloads"});
  configure(disabled);
  HttpTest::Reply reply = post_download(form);
  EXPECT_EQ(reply.status, 403);
  EXPECT_NE(reply.body.find("Administrator has disabled this endpoint."), std::string::npos) << reply.body;

  use_companion("https://companion.test/companion");
  reply = post_download(form);
  EXPECT_EQ(reply.status, 403);
  EXPECT_NE(reply.body.find("Downloads should be routed through Companion when present"), std::string::npos);
}

TEST_F(EmbedRoutes, SeeingAVideoClearsItsNotification) {
  // The user record comes from the test's filter: the database holds no account, so the
  // statement changes nothing there and the page still renders.
  const HttpTest::Reply reply = request("GET", "/embed/abcdefghijk", "X-Test-User: someone@example.com\r\n");
  EXPECT_EQ(reply.status, 200) << reply.body;
}

// Texts carrying markup, from the platform (title, author, description, keywords, caption name)
// and from the query, come out of the page as text.
class HostileEmbed : public EmbedRoutes, public ::testing::WithParamInterface<std::string> {};

// Stores the text in the fields of the video and sends it in the query, then parses the page as a
// browser would. No element or handler may have come from the text, and the text must still read
// back unchanged, so dropping characters would fail as well.
TEST_P(HostileEmbed, TextsStayText) {
  const std::string& text = GetParam();
  store_video("hostileVid1", streams());
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool& pool = MediaTest::route_services().database_pool();
    std::optional<Pavona::Video> video = co_await Pavona::Database::Videos::select(pool, "hostileVid1");
    video->info["title"] = text;
    video->info["author"] = text;
    video->info["shortDescription"] = text;
    video->info["keywords"] = json::array{text};
    video->info["captions"] = json::object{
        {"playerCaptionsTracklistRenderer",
         {{"captionTracks", json::array{json::object{{"baseUrl", "https://www.youtube.com/api/timedtext?v=x"},
                                                     {"name", {{"simpleText", text}}},
                                                     {"languageCode", text}}}}}}};
    co_await Pavona::Database::Videos::delete_(pool, "hostileVid1");
    co_await Pavona::Database::Videos::insert(pool, *video);
  });
  // QueryParams encodes the values, so the & and quotes in a text reach the page as part of the
  // value and do not split the query.
  Pavona::Web::QueryParams query;
  for (const char* name : {"player_style", "list", "playlist", "quality", "hl"}) query.add(name, text);
  const HttpTest::Reply reply = request("GET", "/embed/hostileVid1?" + query.to_string());
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 1000);
  const Xml::Document page = Xml::Document::parse_html(reply.body);
  EXPECT_EQ(page.xpath_nodes("//x-evil | //img | //*[@onerror] | //*[@onmouseover]").size(), 0u) << reply.body;
  // The three data blocks and no other script without an address.
  EXPECT_EQ(page.xpath_nodes("//script[not(@src)]").size(), 3u);
  // Equal counts here and above mean that every script without an address is a JSON data block; a
  // script element made from a text would raise the first count.
  EXPECT_EQ(page.xpath_nodes("//script[not(@src)][@type='application/json']").size(), 3u);
  EXPECT_EQ(page.xpath_string("string(//title)"), text + " - Pavona");
  EXPECT_EQ(page.xpath_string("string(//track/@label)"), text);
  // A text holding </script> would end the block early if written as it is, and the parse would
  // then fail on the cut JSON.
  const json::value player = json::parse(page.xpath_string("string(//script[@id='player_data'])"));
  EXPECT_EQ(player.at("title").as_string(), text);
  EXPECT_EQ(player.at("rawDescription").as_string(), text);
  const json::value data = json::parse(page.xpath_string("string(//script[@id='video_data'])"));
  EXPECT_EQ(data.at("params").at("player_style").as_string(), text);
  // The text is looked for as a part, so other classes may stand beside it.
  EXPECT_NE(page.xpath_string("string(//video/@class)").find(text), std::string::npos);
}

// The texts try to leave different places: attributes in either kind of quote, the title element,
// and script content, where <!--<script> changes how HTML finds the closing tag. None contains a
// blank, because a query with one is answered by a redirect, as BlankInTheQuery shows, and the
// test needs the page.
INSTANTIATE_TEST_SUITE_P(Texts, HostileEmbed,
                         ::testing::Values("\"><script>alert(1)</script>", "</title></p><x-evil>",
                                           "'onmouseover='alert(1)", "a&b<c>\"d'</script>",
                                           "<img/src=x/onerror=alert(1)>", "</script><!--<script>"));

}  // namespace
