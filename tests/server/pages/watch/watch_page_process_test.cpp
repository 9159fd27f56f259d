// GET /watch from the server program on its PostgreSQL database, in front of the fake platform
// and the fake companion serving the recordings. Every recorded video's page is checked against
// the recorded answers themselves; the order of the handler's steps (which redirect or error
// answers first) and the values the page computes from the query run as tables over any
// recorded playable video.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/xml/document.hpp"
#include "server/base/config/config.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/tables/regions.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/base/i18n/icu_written.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/pages/english_counts.hpp"
#include "tests/server/pages/watch/signed_in_user.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

namespace json = boost::json;
using Pavona::Core::Task;
using VideosTest::RecordedVideo;
using VideosTest::text_at;

const std::string kEmail = "watcher@example.com";
const std::string kSession = "watch-page-session";

bool playable(const RecordedVideo& video) {
  return video.player && video.next && text_at(json::value(*video.player), {"playabilityStatus", "status"}) == "OK";
}

// A recorded video whose page can be shown in either mode: playable, not live, with streams,
// audio-only ones among them (without them the page sends the visitor to the muxed streams),
// and recommendations; nothing when none is.
const RecordedVideo* some_playable_video() {
  static const std::vector<RecordedVideo> videos = VideosTest::recorded_videos();
  for (const RecordedVideo& video : videos) {
    if (!playable(video)) continue;
    const json::value player(*video.player);
    const json::value next(*video.next);
    const json::value* adaptive = Json::dig(player, {"streamingData", "adaptiveFormats"});
    const bool related = !VideosTest::find_all(next, "compactVideoRenderer").empty() ||
                         !VideosTest::find_all(next, "lockupViewModel").empty();
    if (adaptive && !adaptive->as_array().empty() && related && !Json::dig(player, {"videoDetails", "isLive"}) &&
        VideosTest::has_audio_streams(player))
      return &video;
  }
  return nullptr;
}

constexpr const char* kNoVideo =
    "no recorded video's page can be shown: none is playable, not live, with audio-only streams and recommendations";

// --- a video whose every text carries markup ------------------------------------------------------

const std::string kHostileId = "hostile0000";
const std::string kHostileText = R"(</script></title><x-evil a="1">&amp;'"<img src=x onerror=alert(1)>)";

// `v` with every text equal to one of `from` replaced by `to`.
void replace_texts(json::value& v, const std::set<std::string>& from, const std::string& to) {
  if (v.is_string()) {
    if (from.contains(std::string(v.get_string()))) v = to;
  } else if (v.is_object()) {
    for (auto& member : v.get_object()) replace_texts(member.value(), from, to);
  } else if (v.is_array()) {
    for (json::value& element : v.get_array()) replace_texts(element, from, to);
  }
}

// The object at `key` of `parent`, made where it is missing or no object.
json::object& object_at(json::object& parent, std::string_view key) {
  json::value& member = parent[key];
  if (!member.is_object()) member.emplace_object();
  return member.get_object();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void write_answer(const std::filesystem::path& folder, const std::string& file, const std::string& path,
                  const std::string& video_id, const std::string& note, const std::string& body) {
  json::value exchange = {
      {"note", "Written by the test from a recorded answer: " + note},
      {"request",
       {{"method", "POST"},
        {"url", "https://www.youtube.com" + path + "?prettyPrint=false"},
        {"body", {{"videoId", video_id}}}}},
      {"response",
       {{"status", 200}, {"headers", {{"content-type", "application/json; charset=UTF-8"}}}, {"body", body}}}};
  std::filesystem::create_directories(folder);
  std::ofstream(folder / file) << json::serialize(exchange);
}

// The answers of a recorded playable video, as the video kHostileId whose title, author,
// description, keywords and the titles of its recorded recommendations are kHostileText, and
// whose recommendations begin with two of the test's own with that title and channel name.
// False when no such video was recorded.
bool write_hostile_video(const std::filesystem::path& folder);

// A video without audio-only streams: the answers of the video some_playable_video picks, as
// the video kSilentId, its audio-only streams left out. False when it picks none.
const std::string kSilentId = "silent00000";
bool write_silent_video(const std::filesystem::path& folder);

class WatchPageServer : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() {
    // Reading a user back reads its preferences against the configuration's defaults.
    Pavona::set_config(Pavona::Config{});
    TestSupport::ServerInFront::Options options;
    options.written_name = "watch-page";
    options.write = [](const std::filesystem::path& folder) {
      hostile_written = write_hostile_video(folder / "video-hostile");
      silent_written = write_silent_video(folder / "video-silent");
    };
    start(std::move(options));
    PageTest::seed_signed_in_user(server->database().url(), kEmail, kSession);
  }

  static HttpTest::Reply get(const std::string& target, bool signed_in = false) {
    return server->ask("GET", target, signed_in ? "Cookie: SID=" + kSession + "\r\n" : std::string{});
  }
  static Xml::Document page(const HttpTest::Reply& reply) {
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
    return Xml::Document::parse_html(reply.body);
  }
  static json::value video_data(const Xml::Document& doc) {
    return json::parse(doc.xpath_string("string(//script[@id='video_data'])"));
  }

  static inline bool hostile_written = false;
  static inline bool silent_written = false;
};

bool write_hostile_video(const std::filesystem::path& folder) {
  const RecordedVideo* video = some_playable_video();
  if (!video) return false;
  json::value player(*video->player);
  json::value next(*video->next);
  std::set<std::string> texts = {text_at(player, {"videoDetails", "title"}),
                                 text_at(player, {"videoDetails", "author"}),
                                 text_at(player, {"videoDetails", "shortDescription"})};
  if (const json::value* keywords = Json::dig(player, {"videoDetails", "keywords"}))
    for (const json::value& keyword : keywords->as_array()) texts.insert(std::string(keyword.as_string()));
  for (const char* renderer : {"compactVideoRenderer", "lockupViewModel"})
    for (const json::value* found : VideosTest::find_all(next, renderer)) {
      for (const json::value* title : VideosTest::find_all(*found, "title")) {
        texts.insert(text_at(*title, {"simpleText"}));
        texts.insert(text_at(*title, {"content"}));
      }
    }
  texts.erase("");
  replace_texts(player, texts, kHostileText);
  replace_texts(next, texts, kHostileText);
  // Whatever the recording's recommendations look like, two of them carry the text.
  json::object& results = object_at(object_at(next.as_object(), "contents"), "twoColumnWatchNextResults");
  json::value& list = object_at(object_at(results, "secondaryResults"), "secondaryResults")["results"];
  if (!list.is_array()) list.emplace_array();
  for (const char* id : {"hostilerec2", "hostilerec1"}) {
    const json::value recommendation = {
        {"compactVideoRenderer",
         {{"videoId", id},
          {"title", {{"simpleText", kHostileText}}},
          {"shortBylineText",
           {{"runs",
             {{{"text", kHostileText},
               {"navigationEndpoint", {{"browseEndpoint", {{"browseId", "UChostilehostilehostile0"}}}}}}}}}},
          {"lengthText", {{"simpleText", "4:20"}}},
          {"shortViewCountText", {{"simpleText", "1,234 views"}}}}}};
    list.as_array().insert(list.as_array().begin(), recommendation);
  }
  const std::string note = "its texts replaced, two recommendations of the test's own added.";
  write_answer(folder, "01.json", "/youtubei/v1/player", kHostileId, note,
               replace_all(json::serialize(player), video->video_id, kHostileId));
  write_answer(folder, "02.json", "/youtubei/v1/next", kHostileId, note,
               replace_all(json::serialize(next), video->video_id, kHostileId));
  return true;
}

bool write_silent_video(const std::filesystem::path& folder) {
  const RecordedVideo* video = some_playable_video();
  if (!video) return false;
  json::value player(*video->player);
  json::value& adaptive = object_at(player.as_object(), "streamingData")["adaptiveFormats"];
  if (adaptive.is_array()) {
    json::array& formats = adaptive.get_array();
    formats.erase(
        std::remove_if(formats.begin(), formats.end(),
                       [](const json::value& format) { return text_at(format, {"mimeType"}).starts_with("audio/"); }),
        formats.end());
  }
  const std::string note = "its audio-only streams left out.";
  write_answer(folder, "01.json", "/youtubei/v1/player", kSilentId, note,
               replace_all(json::serialize(player), video->video_id, kSilentId));
  write_answer(folder, "02.json", "/youtubei/v1/next", kSilentId, note,
               replace_all(json::serialize(json::value(*video->next)), video->video_id, kSilentId));
  return true;
}

// The ids the recommendation cards link to, in page order.
std::vector<std::string> recommended_ids(const Xml::Document& doc) {
  std::vector<std::string> ids;
  for (const Xml::Node& link :
       doc.xpath_nodes("//div[@class='pure-u-1 pure-u-lg-1-5']//div[@class='video-card-row']/a")) {
    const std::string href = link.xpath_string("string(@href)");
    ids.push_back(Pavona::Web::Url::split(href).query_param("v").value_or("<no v in " + href + ">"));
  }
  return ids;
}

class RecordedWatchPage : public WatchPageServer, public testing::WithParamInterface<RecordedVideo> {};

TEST_P(RecordedWatchPage, ShowsWhatTheRecordingsSay) {
  const RecordedVideo& recorded = GetParam();
  if (recorded.video_id.empty()) GTEST_SKIP() << "no video was recorded";
  if (!recorded.player) GTEST_SKIP() << "no player answer was recorded for " << recorded.video_id;
  const json::value player(*recorded.player);
  const HttpTest::Reply reply = get("/watch?v=" + recorded.video_id);
  if (text_at(player, {"playabilityStatus", "status"}) != "OK") {
    EXPECT_EQ(reply.status, VideosTest::refusal_of(player) == "Video unavailable" ? 404 : 500) << server_log();
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
    return;
  }
  if (!recorded.next) GTEST_SKIP() << "no next-page answer was recorded for " << recorded.video_id;
  if (VideosTest::watch_page_redirects(player)) {
    // No audio-only streams, so no DASH manifest to play: the muxed streams instead.
    EXPECT_EQ(reply.status, 302) << reply.body.substr(0, 3000) << server_log();
    EXPECT_EQ(reply.header("Location"), "/watch?v=" + recorded.video_id + "&quality=medium");
    return;
  }
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 3000) << server_log();
  const Xml::Document doc = page(reply);
  const json::value next(*recorded.next);

  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/h1)"), text_at(player, {"videoDetails", "title"}));
  EXPECT_EQ(doc.xpath_string("string(//title)"), text_at(player, {"videoDetails", "title"}) + " - Pavona");
  const std::string channel = text_at(player, {"videoDetails", "channelId"});
  EXPECT_TRUE(
      doc.xpath_string("string(//span[@id='channel-name'])").starts_with(text_at(player, {"videoDetails", "author"})));
  EXPECT_EQ(doc.xpath_nodes("//a[@href='/channel/" + channel + "']//span[@id='channel-name']").size(), 1u);
  EXPECT_EQ(doc.xpath_nodes("//div[@id='comments']").size(), 1u);
  EXPECT_EQ(doc.xpath_nodes("//div[@id='descriptionWrapper']").size(), 1u);

  std::set<std::string> related;
  for (const char* renderer : {"compactVideoRenderer", "endScreenVideoRenderer", "lockupViewModel"})
    for (const json::value* found : VideosTest::find_all(next, renderer)) {
      related.insert(text_at(*found, {"videoId"}));
      related.insert(text_at(*found, {"contentId"}));
    }
  related.erase("");
  const std::vector<std::string> shown = recommended_ids(doc);
  EXPECT_EQ(shown.empty(), related.empty());
  for (const std::string& id : shown) EXPECT_TRUE(related.contains(id)) << id;

  // The player offers the DASH manifest by default, and with another quality the recorded muxed
  // streams through the server's own address.
  EXPECT_EQ(doc.xpath_nodes("//div[@id='player-container']/video[@id='player']").size(), 1u);
  if (!Json::dig(player, {"videoDetails", "isLive"})) {
    EXPECT_EQ(Pavona::Web::Url::split(doc.xpath_string("string(//video[@id='player']/source/@src)")).path,
              "/api/manifest/dash/id/" + recorded.video_id);
    const HttpTest::Reply muxed = get("/watch?v=" + recorded.video_id + "&quality=medium");
    ASSERT_EQ(muxed.status, 200) << server_log();
    std::set<std::string> recorded_itags, offered_itags;
    if (const json::value* formats = Json::dig(player, {"streamingData", "formats"}))
      for (const json::value& format : formats->as_array()) recorded_itags.insert(json::serialize(format.at("itag")));
    recorded_itags.erase("17");  // the one muxed format the player never offers
    const Xml::Document muxed_doc = page(muxed);
    for (const Xml::Node& source : muxed_doc.xpath_nodes("//video[@id='player']/source")) {
      const Pavona::Web::Url src = Pavona::Web::Url::split(source.attribute("src").value_or(""));
      EXPECT_EQ(src.path, "/latest_version");
      EXPECT_EQ(src.query_param("id"), recorded.video_id);
      offered_itags.insert(src.query_param("itag").value_or(""));
    }
    EXPECT_EQ(offered_itags, recorded_itags);
  }

  const json::value data = video_data(doc);
  EXPECT_EQ(Json::as_string(data, "id"), recorded.video_id);
  EXPECT_EQ(data.at("length_seconds").as_double(),
            static_cast<double>(VideosTest::digits(text_at(player, {"videoDetails", "lengthSeconds"}))));
  EXPECT_EQ(data.at("next_video").is_null(), shown.empty());
  if (!shown.empty()) {
    EXPECT_EQ(Json::as_string(data, "next_video"), shown.front());
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordedWatchPage, testing::ValuesIn(VideosTest::recorded_videos_or_none()),
                         VideosTest::case_label);

// --- the order of the steps ---------------------------------------------------------------------

struct StepCase {
  std::string target;  // "{id}" stands for a recorded playable video
  int status;
  std::string location;  // of a redirect, "{id}" as above
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.target; }

std::string with_id(std::string text, const std::string& id) {
  for (std::size_t at = text.find("{id}"); at != std::string::npos; at = text.find("{id}")) text.replace(at, 4, id);
  return text;
}

class Steps : public WatchPageServer, public testing::WithParamInterface<StepCase> {};

TEST_P(Steps, FirstAnsweringStepWins) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const StepCase& c = GetParam();
  const std::size_t asked = platform->requests().size();
  const HttpTest::Reply reply = get(with_id(c.target, video->video_id));
  EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 1000);
  if (c.status == 302) {
    EXPECT_EQ(reply.header("Location").value_or("<none>"), with_id(c.location, video->video_id));
    // A redirect before the fetch asks nobody.
    EXPECT_EQ(platform->requests().size(), asked);
  }
}

INSTANTIATE_TEST_SUITE_P(Watch, Steps,
                         testing::Values(
                             // Spaces go before anything else is looked at, the long id's cut included.
                             StepCase{"/watch?v=abc%20def", 302, "/watch?v=abcdef"},
                             StepCase{"/watch?v=abc+def&t=1", 302, "/watch?v=abcdef&t=1"},
                             StepCase{"/watch?v=abcdefghijklmn+x", 302, "/watch?v=abcdefghijklmnx"},
                             StepCase{"/watch?list=P+L", 302, "/watch?list=PL"}, StepCase{"/watch?list=PLx", 302, "/"},
                             StepCase{"/watch", 302, "/"}, StepCase{"/watch?v=", 400, ""},
                             StepCase{"/watch?v=&list=PLx", 400, ""},
                             StepCase{"/watch?v={id}xyz&t=5", 302, "/watch?v={id}&t=5"},
                             StepCase{"/watch?v={id}xyz", 302, "/watch?v={id}"},
                             StepCase{"/watch?t=5&v={id}xyz&v=second", 302, "/watch?v={id}&t=5"},
                             // The cut id is encoded again: a decoded line break cannot reach the header.
                             StepCase{"/watch?v=a%0Db%0Acdefghijk", 302, "/watch?v=a%0Db%0Acdefghi"},
                             StepCase{"/watch?v=%26list%3Devil000", 302, "/watch?v=%26list%3Devil0"}));

// --- values the page computes from the query ------------------------------------------------------

struct PageCase {
  std::string target;  // "{id}" as above
  std::string xpath;   // a string expression over the page
  std::string want;    // "{id}" as above
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.target << " " << c.xpath; }

class PageValues : public WatchPageServer, public testing::WithParamInterface<PageCase> {};

TEST_P(PageValues, Show) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const PageCase& c = GetParam();
  const HttpTest::Reply reply = get(with_id(c.target, video->video_id));
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 1000) << server_log();
  EXPECT_EQ(page(reply).xpath_string(c.xpath), with_id(c.want, video->video_id));
}

INSTANTIATE_TEST_SUITE_P(
    Watch, PageValues,
    testing::Values(
        PageCase{"/watch?v={id}", "string(//a[@id='link-pv-embed']/@href)", "/embed/{id}?"},
        PageCase{"/watch?v={id}&t=30", "string(//a[@id='link-pv-embed']/@href)", "/embed/{id}?t=30"},
        // "listen" is gone from the query before links are made of it.
        PageCase{"/watch?v={id}&listen=1", "string(//a[@id='link-pv-listen']/@href)", "/watch?v={id}&listen=0"},
        PageCase{"/watch?v={id}&listen=0", "string(//a[@id='link-pv-listen']/@href)", "/watch?v={id}&listen=1"},
        PageCase{"/watch?v={id}&listen=1", "substring-after(string((//div[@class='video-card-row']/a/@href)[1]), '&')",
                 "listen=true"},
        PageCase{"/watch?v={id}", "substring-after(string((//div[@class='video-card-row']/a/@href)[1]), '&')",
                 "listen=false"},
        PageCase{"/watch?v={id}&iv_load_policy=3", "string(//p[@id='annotations']/a/@href)",
                 "/watch?v={id}&iv_load_policy=1"},
        PageCase{"/watch?v={id}", "string(//noscript/a/@href)", "/watch?v={id}&nojs=1"},
        // Without a playlist and with recommendations off the main column is wider and alone.
        PageCase{"/watch?v={id}&related_videos=false",
                 "string(//div[@id='contents']/div[@class='pure-g']/div[2]/@class)", "pure-u-1 pure-u-md-4-5"},
        PageCase{"/watch?v={id}&related_videos=false", "count(//div[@id='contents']/div[@class='pure-g']/div)", "2"},
        PageCase{"/watch?v={id}", "string(//div[@id='contents']/div[@class='pure-g']/div[2]/@class)",
                 "pure-u-1 pure-u-lg-3-5"},
        // With a playlist the empty panel comes first and the continue switch is hidden.
        PageCase{"/watch?v={id}&list=PLabc", "string(//div[@class='pure-u-1 pure-u-lg-1-5'][2]/div[1]/@id)",
                 "playlist"},
        PageCase{"/watch?v={id}&list=PLabc", "string(//div[@class='pure-u-1 pure-u-lg-1-5'][2]/div[2]/div[1]/@style)",
                 "display:none"},
        PageCase{"/watch?v={id}&list=PL.a!b_c-d&index=4", "string(//a[@id='link-yt-watch']/@href)",
                 "https://www.youtube.com/watch?v={id}&list=PLab_c-d&index=4"},
        PageCase{"/watch?v={id}&list=PLx&index=oops", "string(//a[@id='link-yt-embed']/@href)",
                 "https://www.youtube.com/embed/{id}?list=PLx&index={id}"}));

struct DataCase {
  std::string query;  // after "/watch?v=<id>"
  std::string index;  // the JSON of "index" in video_data, "{id}" as above
  std::string plid;   // the JSON of "plid"
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.query; }

class VideoData : public WatchPageServer, public testing::WithParamInterface<DataCase> {};

TEST_P(VideoData, KeepsItsKeysAndPlaylistPosition) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const DataCase& c = GetParam();
  const HttpTest::Reply reply = get("/watch?v=" + video->video_id + c.query);
  ASSERT_EQ(reply.status, 200) << server_log();
  const json::value data = video_data(page(reply));
  std::vector<std::string> keys;
  for (const auto& member : data.as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "index",
                                            "plid",
                                            "length_seconds",
                                            "play_next",
                                            "next_video",
                                            "youtube_comments_text",
                                            "comments_youtube_disabled_text",
                                            "comments_youtube_disabled_try_reddit",
                                            "reddit_comments_text",
                                            "reddit_permalink_text",
                                            "comments_text",
                                            "hide_replies_text",
                                            "show_replies_text",
                                            "params",
                                            "preferences",
                                            "premiere_timestamp",
                                            "vr",
                                            "comments_enabled",
                                            "projection_type",
                                            "local_disabled",
                                            "support_reddit",
                                            "live_now"}));
  EXPECT_EQ(json::serialize(data.at("index")), with_id(c.index, video->video_id));
  EXPECT_EQ(json::serialize(data.at("plid")), c.plid);
}

INSTANTIATE_TEST_SUITE_P(
    Watch, VideoData,
    testing::Values(DataCase{"", "null", "null"}, DataCase{"&index=3", "null", "null"},
                    DataCase{"&list=PLx&index=3", "3", "\"PLx\""}, DataCase{"&list=PLx&index=-2", "-2", "\"PLx\""},
                    // A blank would be taken out by the clean-up redirect; a tab is white space too.
                    DataCase{"&list=PLx&index=%093%09", "3", "\"PLx\""},
                    DataCase{"&list=PLx&index=3a", "\"{id}\"", "\"PLx\""},
                    DataCase{"&list=PLx&index=99999999999", "\"{id}\"", "\"PLx\""},
                    DataCase{"&list=PLx", "\"{id}\"", "\"PLx\""},
                    DataCase{"&list=P%3CL%3Ex%22", "\"{id}\"", "\"PLx\""}));

// Every text of the platform comes out as text: no element, attribute or script of its own.
TEST_F(WatchPageServer, MarkupInThePlatformsTextsStaysText) {
  if (!hostile_written) GTEST_SKIP() << kNoVideo;
  const std::string watch = "/watch?v=" + kHostileId;
  for (const std::string query : {"", "&listen=1", "&list=PLx&nojs=1", "&related_videos=false"}) {
    SCOPED_TRACE(query);
    const HttpTest::Reply reply = get(watch + query);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000) << server_log();
    const Xml::Document doc = page(reply);
    EXPECT_EQ(doc.xpath_nodes("//x-evil").size(), 0u);
    EXPECT_EQ(doc.xpath_nodes("//img[@onerror]").size(), 0u);
    EXPECT_EQ(doc.xpath_nodes("//@*[starts-with(name(), 'on')]").size(), 0u);
    EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/h1)"), kHostileText);
    EXPECT_EQ(doc.xpath_string("string(//title)"), kHostileText + " - Pavona");
    EXPECT_TRUE(doc.xpath_string("string(//span[@id='channel-name'])").starts_with(kHostileText));
    // Every script block still parses whole, and the page's scripts are only its own.
    for (const Xml::Node& script : doc.xpath_nodes("//script[@type='application/json']"))
      EXPECT_NO_THROW(json::parse(script.xpath_string("string(.)"))) << script.xpath_string("string(@id)");
    for (const Xml::Node& script : doc.xpath_nodes("//script[not(@type)]")) {
      EXPECT_EQ(script.xpath_string("string(.)"), "");
      EXPECT_TRUE(script.xpath_string("string(@src)").starts_with("/")) << script.xpath_string("string(@src)");
    }
    if (query.find("related_videos=false") == std::string::npos) {
      std::size_t hostile_cards = 0;
      for (const Xml::Node& card : doc.xpath_nodes("//div[@class='video-card-row']/a/p"))
        hostile_cards += card.xpath_string("string(.)") == kHostileText;
      EXPECT_GT(hostile_cards, 0u);
    }
  }
}

// A video without audio-only streams, neither live nor to come, asked in audio mode is shown as
// a video instead: every recorded one, and a recorded one with its audio-only streams left out.
// Its DASH manifest (the default quality) is replaced by the muxed streams first, which leaves
// audio mode behind too.
TEST_F(WatchPageServer, AVideoWithoutAudioStreamsAskedInAudioModeIsShownAsAVideo) {
  std::vector<std::string> ids;
  if (silent_written) ids.push_back(kSilentId);
  for (const RecordedVideo& video : VideosTest::recorded_videos()) {
    if (!playable(video) || !VideosTest::watch_page_redirects(json::value(*video.player))) continue;
    ids.push_back(video.video_id);
  }
  if (ids.empty())
    GTEST_SKIP() << "no recorded playable video is without audio-only streams, nor has them to leave out";
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const HttpTest::Reply dash = get("/watch?v=" + id + "&listen=1&t=5");
    EXPECT_EQ(dash.status, 302) << dash.body.substr(0, 1000) << server_log();
    EXPECT_EQ(dash.header("Location").value_or("<none>"), "/watch?v=" + id + "&t=5&quality=medium");
    const HttpTest::Reply muxed = get("/watch?v=" + id + "&listen=1&t=5&quality=medium");
    EXPECT_EQ(muxed.status, 302) << muxed.body.substr(0, 1000) << server_log();
    EXPECT_EQ(muxed.header("Location").value_or("<none>"), "/watch?v=" + id + "&t=5&quality=medium&listen=0");
  }
}

// --- the regions a stored video may be watched in ---------------------------------------------------

struct RegionCase {
  std::string id;
  bool all_but;                    // the regions below are the ones left out of every region
  std::vector<std::string> codes;  // no "allowedRegions" at all when empty and not all_but
  std::string want;                // the line under the video's facts; "" for none
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.id; }

class AllowedRegions : public WatchPageServer, public testing::WithParamInterface<RegionCase> {};

TEST_P(AllowedRegions, ShowALineOnlyWhenSomeRegionIsLeftOut) {
  const RegionCase& c = GetParam();
  Pavona::Video video = VideoPagesTest::clip_video(c.id);
  if (c.all_but || !c.codes.empty()) {
    json::array allowed;
    for (std::string_view code : Pavona::Tables::ALL_REGION_CODES) {
      const bool named = std::find(c.codes.begin(), c.codes.end(), code) != c.codes.end();
      if (named != c.all_but) allowed.emplace_back(code);
    }
    video.info["allowedRegions"] = allowed;
  }
  VideoPagesTest::store_video(*server, video);

  const HttpTest::Reply reply = get("/watch?v=" + c.id);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 1000) << server_log();
  const Xml::Document doc = page(reply);
  EXPECT_NE(doc.xpath_string("string(//h1)").find("A clip to watch"), std::string::npos);
  if (c.want.empty()) {
    EXPECT_EQ(doc.xpath_nodes("//p[@id='allowed_regions']").size(), 0u);
  } else {
    EXPECT_EQ(doc.xpath_string("string(//p[@id='allowed_regions'])"), c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Watch, AllowedRegions,
                         testing::Values(RegionCase{"regionsvid0", false, {}, ""},  // none known: a stored test clip
                                         RegionCase{"regionsvid1", true, {}, ""},
                                         RegionCase{"regionsvid2", false, {"DE", "US"}, "Available only in: DE, US"},
                                         RegionCase{"regionsvid3", true, {"US"}, "Blocked in: US"}));

// --- counts in the page's language ----------------------------------------------------------------

// The short counts of a page: the subscriber count on the subscribe button and the view count
// of every recommendation.
std::vector<std::string> short_counts(const Xml::Document& doc) {
  std::vector<std::string> counts = {doc.xpath_string("string(//*[@id='subscribe']/b)")};
  for (const Xml::Node& count : doc.xpath_nodes("//div[@class='pure-u-10-24']/b"))
    counts.push_back(count.xpath_string("string(.)"));
  return counts;
}

TEST_F(WatchPageServer, AGermanPageWritesItsShortCountsInGerman) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const HttpTest::Reply english = get("/watch?v=" + video->video_id);
  const HttpTest::Reply german = get("/watch?v=" + video->video_id + "&hl=de");
  ASSERT_EQ(english.status, 200) << server_log();
  ASSERT_EQ(german.status, 200) << server_log();
  const std::vector<std::string> english_counts = short_counts(page(english));
  const std::vector<std::string> german_counts = short_counts(page(german));
  ASSERT_EQ(german_counts.size(), english_counts.size());
  std::size_t shortened = 0;
  for (std::size_t i = 0; i < german_counts.size(); ++i) {
    EXPECT_FALSE(PageTest::has_english_suffix(german_counts[i])) << german_counts[i];
    if (PageTest::has_english_suffix(english_counts[i])) ++shortened;
  }
  if (shortened == 0) GTEST_SKIP() << "the recorded video shows no count of a thousand or more";
}

TEST_F(WatchPageServer, AGermanPageWritesItsFullCountsWithGermanGrouping) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const Xml::Document english = page(get("/watch?v=" + video->video_id));
  const Xml::Document german = page(get("/watch?v=" + video->video_id + "&hl=de"));
  for (const char* id : {"views", "likes"}) {
    SCOPED_TRACE(id);
    const std::string path = std::string("normalize-space(//p[@id='") + id + "'])";
    std::string digits;
    for (const char c : english.xpath_string(path))
      if (c >= '0' && c <= '9') digits.push_back(c);
    ASSERT_FALSE(digits.empty()) << english.xpath_string(path);
    EXPECT_EQ(german.xpath_string(path), I18nTest::icu_written(u"group-auto", "de", std::stoll(digits)));
  }
}

// --- the signed-in visitor ----------------------------------------------------------------------

TEST_F(WatchPageServer, OpeningAVideoMovesItToTheEndOfTheWatchHistory) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const std::vector<std::string> before = {video->video_id, "other000001", "other000002"};
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    co_await Pavona::Database::Users::update_watch_history(pool, before, kEmail);
  });
  const HttpTest::Reply reply = get("/watch?v=" + video->video_id, true);
  ASSERT_EQ(reply.status, 200) << server_log();
  std::vector<std::string> after;
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    after = (co_await Pavona::Database::Users::select_existing(pool, kEmail)).watched;
  });
  EXPECT_EQ(after, (std::vector<std::string>{"other000001", "other000002", video->video_id}));
}

struct VisitCase {
  std::string name;
  std::string headers;
  bool recorded;
};

class WatchVisits : public WatchPageServer, public testing::WithParamInterface<VisitCase> {};

// Only the user's own visits go into the history: a page of another site that shows the watch
// page as an image, loads it in a frame or links to it does not add to it.
TEST_P(WatchVisits, OnlyTheUsersOwnVisitsAreRecorded) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const std::vector<std::string> before = {"other000001"};
  const auto history = [] {
    std::vector<std::string> watched;
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      watched = (co_await Pavona::Database::Users::select_existing(pool, kEmail)).watched;
    });
    return watched;
  };
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    co_await Pavona::Database::Users::update_watch_history(pool, before, kEmail);
  });
  const HttpTest::Reply reply =
      server->ask("GET", "/watch?v=" + video->video_id, "Cookie: SID=" + kSession + "\r\n" + GetParam().headers);
  ASSERT_EQ(reply.status, 200) << server_log();
  const std::vector<std::string> recorded = {"other000001", video->video_id};
  EXPECT_EQ(history(), GetParam().recorded ? recorded : before);
}

INSTANTIATE_TEST_SUITE_P(
    Signed, WatchVisits,
    testing::Values(VisitCase{"CrossSiteImage",
                              "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: image\r\nSec-Fetch-Mode: no-cors\r\n",
                              false},
                    VisitCase{"CrossSiteFrame", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: iframe\r\n", false},
                    VisitCase{"CrossSiteLink", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: document\r\n", false},
                    VisitCase{"SameSiteImage", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: image\r\n", false},
                    VisitCase{"OldBrowserOtherReferer", "Referer: https://evil.example/page\r\n", false},
                    VisitCase{"OwnLink", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: document\r\n", true},
                    VisitCase{"TypedIn", "Sec-Fetch-Site: none\r\nSec-Fetch-Dest: document\r\n", true},
                    VisitCase{"NoBrowserHeaders", "", true}),
    [](const testing::TestParamInfo<VisitCase>& info) { return info.param.name; });

// --- the session stays in its cookie ---------------------------------------------------------------

// Every kind of signed-in page carries form tokens, for its layout's sign-out and its own forms,
// in hidden fields and in the JSON blocks of its scripts; none carries the session they are
// for, which would hand any script or saved copy of the page the HttpOnly cookie's value.
TEST_F(WatchPageServer, NoSignedInPageCarriesTheSessionId) {
  const std::string playlist_id = "PVPLsessionless0000000000000000000";
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    const Pavona::Time now = Pavona::current_time();
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    const Pavona::PavonaPlaylist kept{"Kept", playlist_id, kEmail, "", 0, now, now, Pavona::PlaylistPrivacy::Private,
                                      {}};
    co_await Pavona::Database::Playlists::insert(pool, kept);
  });
  std::vector<std::string> targets = {"/token_manager",
                                      "/feed/history",
                                      "/preferences",
                                      "/data_control",
                                      "/change_password",
                                      "/delete_account",
                                      "/feed/playlists",
                                      "/playlist?list=" + playlist_id + "&page=0",
                                      "/edit_playlist?list=" + playlist_id,
                                      "/create_playlist",
                                      "/authorize_token?scopes=GET:feed"};
  if (const RecordedVideo* video = some_playable_video()) targets.push_back("/watch?v=" + video->video_id);
  const std::string digest = Pavona::Database::SessionIDs::digest(kSession);
  for (const std::string& target : targets) {
    const HttpTest::Reply reply = get(target, true);
    ASSERT_EQ(reply.status, 200) << target << " " << reply.header("Location").value_or("") << "\n" << server_log();
    EXPECT_NE(reply.body.find("csrf_token"), std::string::npos) << target << " has no form token";
    EXPECT_EQ(reply.body.find(kSession), std::string::npos) << target << " carries the session id";
    // The tokens are signed over the session's digest instead.
    EXPECT_NE(reply.body.find(digest), std::string::npos) << target;
  }
}

// --- recommendations ----------------------------------------------------------------------------

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// Pages of one video asked in turn in each audio and thin mode, each mode before and after the
// others: every page's recommendations link in its own mode and show thumbnails only when not
// thin, whichever page was written before it, the pages of a mode have the same head, and the
// page data tell the mode.
TEST_F(WatchPageServer, EachPageFollowsItsOwnModesAndPreferences) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const std::string thin = "Cookie: PREFS=%7B%22thin_mode%22%3Atrue%7D\r\n";
  struct Mode {
    bool listen;
    bool thin;
  };
  const Mode modes[] = {{false, false}, {true, false}, {false, true}, {true, true},
                        {false, false}, {false, true}, {true, false}, {true, true}};
  std::size_t entries = 0;
  std::map<std::string, std::string> heads;
  for (const Mode& mode : modes) {
    const HttpTest::Reply reply = server->ask("GET", "/watch?v=" + video->video_id + (mode.listen ? "&listen=1" : ""),
                                              mode.thin ? thin : std::string{});
    ASSERT_EQ(reply.status, 200) << server_log();
    const std::string name = std::string(mode.listen ? "audio" : "video") + (mode.thin ? ", thin" : "");
    const std::string head = reply.body.substr(0, reply.body.find("</head>"));
    const auto [first, added] = heads.emplace(name, head);
    EXPECT_EQ(head, first->second) << name;
    EXPECT_EQ(occurrences(head, "<title>"), 1u) << name;
    const std::size_t shown = occurrences(reply.body, "class=\"video-card-row\"");
    if (entries == 0) entries = shown;
    EXPECT_EQ(shown, entries) << name;
    // Each entry links from its title, and from its thumbnail unless thin.
    const std::size_t audio = occurrences(reply.body, "&amp;listen=true\"");
    const std::size_t video_links = occurrences(reply.body, "&amp;listen=false\"");
    EXPECT_EQ(mode.listen ? audio : video_links, entries * (mode.thin ? 1 : 2)) << name;
    EXPECT_EQ(mode.listen ? video_links : audio, 0u) << name;
    EXPECT_EQ(occurrences(reply.body, "thumbnail-placeholder"), mode.thin ? entries : 0) << name;
    EXPECT_EQ(occurrences(reply.body, "/mqdefault.jpg\""), mode.thin ? 0 : entries) << name;
    const json::value data = video_data(page(reply));
    EXPECT_EQ(data.at("params").at("listen").as_bool(), mode.listen) << name;
    EXPECT_EQ(data.at("preferences").at("thin_mode").as_bool(), mode.thin) << name;
  }
  // A preference that changes nothing else of the page still reaches its data.
  const std::string dark = "Cookie: PREFS=%7B%22dark_mode%22%3A%22dark%22%7D\r\n";
  for (const bool with_dark : {false, true, false}) {
    const HttpTest::Reply reply = server->ask("GET", "/watch?v=" + video->video_id, with_dark ? dark : std::string{});
    ASSERT_EQ(reply.status, 200) << server_log();
    EXPECT_EQ(video_data(page(reply)).at("preferences").at("dark_mode").as_string() == "dark", with_dark);
  }
  if (entries == 0) GTEST_SKIP() << "the recorded video has no recommendations";
}

// --- raw addresses ---------------------------------------------------------------------------------

// The raw stream address of each playable recorded video, asked on the watch and the embed page
// with and without the relay, in turn and again after all the others: each answer is its own
// video's and its own mode's, whatever was asked before it. A relayed address is this server's,
// with the platform's path and the platform's host as a parameter; a direct one the platform's.
TEST_F(WatchPageServer, RawAddressesFollowTheirOwnVideoAndModeWhateverCameBefore) {
  std::vector<std::string> ids;
  // (A video without audio-only streams is sent to its muxed streams before its raw address.)
  for (const RecordedVideo& video : VideosTest::recorded_videos())
    if (playable(video) && !VideosTest::watch_page_redirects(json::value(*video.player)) &&
        get("/watch?v=" + video.video_id + "&raw=1").status == 302)
      ids.push_back(video.video_id);
  if (ids.empty()) GTEST_SKIP() << "no recorded video has a muxed stream";
  const std::vector<std::string> targets = {"/watch?v={id}&raw=1&local=true", "/watch?v={id}&raw=1",
                                            "/embed/{id}?raw=1&local=true", "/embed/{id}?raw=1"};
  std::map<std::string, std::string> first;
  int asked = 0;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& id : ids) {
      for (const std::string& pattern : targets) {
        const std::string target = replace_all(pattern, "{id}", id);
        // A cookie the server does not read: no answer is a repeat of an earlier one.
        const HttpTest::Reply reply = server->ask("GET", target, "Cookie: _visit=" + std::to_string(++asked) + "\r\n");
        ASSERT_EQ(reply.status, 302) << target << "\n" << server_log();
        const std::string location = reply.header("Location").value_or("");
        const auto [kept, added] = first.emplace(target, location);
        EXPECT_EQ(location, kept->second) << target << " in round " << round;
      }
    }
  }
  std::set<std::string> direct_addresses;
  for (const std::string& id : ids) {
    for (const char* page : {"/watch?v={id}&raw=1", "/embed/{id}?raw=1"}) {
      const std::string direct = first.at(replace_all(page, "{id}", id));
      const std::string relayed = first.at(replace_all(page, "{id}", id) + "&local=true");
      const Pavona::Web::Url platform = Pavona::Web::Url::parse(direct);
      ASSERT_TRUE(platform.host) << direct;
      EXPECT_TRUE(relayed.starts_with(platform.path + "?")) << relayed;
      const Pavona::Web::QueryParams query = Pavona::Web::QueryParams::parse(relayed.substr(relayed.find('?') + 1));
      EXPECT_EQ(query.get("host"), std::optional<std::string_view>(*platform.host)) << relayed;
      EXPECT_EQ(query.get("itag"), Pavona::Web::QueryParams::parse(platform.query.value_or("")).get("itag"));
    }
    direct_addresses.insert(first.at(replace_all("/watch?v={id}&raw=1", "{id}", id)));
  }
  // Each video's streams are its own.
  EXPECT_EQ(direct_addresses.size(), ids.size());
}

// --- repeated requests ---------------------------------------------------------------------------

struct RepeatCase {
  std::string target;   // "{id}" stands for the video
  std::string variant;  // the same target asking for another answer
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.target; }

class Repeats : public WatchPageServer, public testing::WithParamInterface<RepeatCase> {};

// A request asked again at once gets the very answer it got (the server may send it from the
// bytes it wrote), while a request that differs in its target or its cookie gets its own, and
// a signed-in visitor's request still has its effect.
TEST_P(Repeats, TheSameRequestGetsTheSameAnswerAndAnotherItsOwn) {
  const RecordedVideo* video = some_playable_video();
  if (!video) GTEST_SKIP() << kNoVideo;
  const auto target = [&](std::string text) { return replace_all(std::move(text), "{id}", video->video_id); };
  // An answer is kept within its second (its stream addresses carry a value signed for that
  // second): the repeats are compared when all of them fell in the second of the first.
  const auto second = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
  HttpTest::Reply first;
  std::vector<HttpTest::Reply> repeats;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto began = second();
    first = get(target(GetParam().target));
    ASSERT_EQ(first.status, 200) << server_log();
    repeats.clear();
    for (int i = 0; i < 3; ++i) repeats.push_back(get(target(GetParam().target)));
    if (second() == began) break;
  }
  for (const HttpTest::Reply& again : repeats) {
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.fields_but_date(), first.fields_but_date());
    EXPECT_EQ(again.body, first.body);
  }
  const HttpTest::Reply variant = get(target(GetParam().variant));
  EXPECT_EQ(variant.status, 200);
  EXPECT_TRUE(variant.body != first.body);
  const HttpTest::Reply german =
      server->ask("GET", target(GetParam().target), "Cookie: PREFS=%7B%22locale%22%3A%22de%22%7D\r\n");
  EXPECT_EQ(german.status, 200);
  EXPECT_TRUE(german.body != first.body);

  const std::vector<std::string> before = {"other000001"};
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    co_await Pavona::Database::Users::update_watch_history(pool, before, kEmail);
  });
  const HttpTest::Reply signed_in = get("/watch?v=" + video->video_id, true);
  EXPECT_EQ(signed_in.status, 200);
  std::vector<std::string> after;
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    after = (co_await Pavona::Database::Users::select_existing(pool, kEmail)).watched;
  });
  EXPECT_EQ(after, (std::vector<std::string>{"other000001", video->video_id}));
}

INSTANTIATE_TEST_SUITE_P(Routes, Repeats,
                         testing::Values(RepeatCase{"/watch?v={id}", "/watch?v={id}&hl=de"},
                                         RepeatCase{"/embed/{id}", "/embed/{id}?local=true"},
                                         RepeatCase{"/api/v1/videos/{id}", "/api/v1/videos/{id}?local=true"}));

}  // namespace
