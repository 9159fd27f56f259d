// GET /api/v1/videos/:id from the server program, in front of the fake platform, for every
// video of the recordings: the answer is checked against the recorded answers themselves, with
// and without local=true, and the same answer served again from the `videos` table must be the
// same bytes. GET /api/v1/storyboards/:id lists the video object's own levels, each level's
// address answers its sprite map, and sizes that match nothing or are no numbers answer empty.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lib/json/lookup.hpp"
#include "server/base/web/url.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

namespace json = boost::json;
using VideosTest::digits;
using VideosTest::recorded_views;
using VideosTest::RecordedVideo;
using VideosTest::refusal_of;
using VideosTest::text_at;

// The itags of a recorded stream list, as the answer writes them (decimal text).
// The itags of the recorded streams someone could play: those the platform gives an address.
std::multiset<std::string> recorded_itags(const json::value& player, const char* list) {
  std::multiset<std::string> itags;
  if (const json::value* formats = Json::dig(player, {"streamingData", list})) {
    for (const json::value& format : formats->as_array()) {
      const json::value* url = format.as_object().if_contains("url");
      if (url && url->is_string() && !url->as_string().empty()) itags.insert(json::serialize(format.at("itag")));
    }
  }
  return itags;
}

// "" for equal texts, else where they part and what follows there in each.
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 80 ? 0 : at - 80;
  return "at byte " + std::to_string(at) + ": \n  got  ..." + got.substr(from, 200) + "\n  want ..." +
         want.substr(from, 200);
}

// The server program in front of the fake platform, one for each suite.
class ServerInFront : public TestSupport::ServerInFrontSuite {};

class VideoEndpoint : public ServerInFront, public testing::WithParamInterface<RecordedVideo> {};

void expect_streams(const json::value& answer, const json::value& proxied, const json::value& player, const char* key,
                    const char* recorded_list) {
  const json::array& plain = Json::as_array(answer, key);
  const json::array& local = Json::as_array(proxied, key);
  std::multiset<std::string> itags;
  for (const json::value& format : plain) itags.insert(std::string(Json::as_string(format, "itag")));
  EXPECT_EQ(itags, recorded_itags(player, recorded_list)) << key;
  ASSERT_EQ(local.size(), plain.size()) << key;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(Json::as_string(local[i], "itag"), Json::as_string(plain[i], "itag"));
    const std::string_view url = Json::as_string(plain[i], "url");
    const Pavona::Web::Url platform_url = Pavona::Web::Url::parse(url);
    ASSERT_EQ(platform_url.scheme, "https") << url;
    ASSERT_TRUE(platform_url.host) << url;
    // No public address is configured: the proxied form is the server-relative target.
    const Pavona::Web::Url relayed = Pavona::Web::Url::parse(Json::as_string(local[i], "url"));
    EXPECT_FALSE(relayed.host) << relayed.text();
    EXPECT_EQ(relayed.path, platform_url.path);
    EXPECT_EQ(relayed.query_param("host"), platform_url.host);
    EXPECT_EQ(relayed.query_param("itag"), platform_url.query_param("itag"));
  }
}

TEST_P(VideoEndpoint, AnswersWhatTheRecordedAnswersSayAndTheSameBytesFromTheTable) {
  const RecordedVideo& recorded = GetParam();
  if (recorded.video_id.empty()) GTEST_SKIP() << "no video was recorded";
  if (!recorded.player) GTEST_SKIP() << "no player answer was recorded for " << recorded.video_id;
  const json::value player(*recorded.player);
  const bool playable = text_at(player, {"playabilityStatus", "status"}) == "OK";
  if (playable && !recorded.next) GTEST_SKIP() << "no next-page answer was recorded for " << recorded.video_id;

  const std::string target = "/api/v1/videos/" + recorded.video_id;
  const HttpTest::Reply first = get(target);
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  if (!playable) {
    const std::string reason = refusal_of(player);
    EXPECT_EQ(first.status, reason == "Video unavailable" ? 404 : 500);
    const json::value error = json::parse(first.body);
    // The platform's own words, with nothing of ours around them.
    EXPECT_EQ(text_at(error, {"error"}), reason);
    EXPECT_FALSE(Json::find(error, "errorBacktrace"));
    return;
  }
  ASSERT_EQ(first.status, 200) << first.body;
  const json::value answer = json::parse(first.body);
  const json::value next(*recorded.next);

  EXPECT_EQ(Json::as_string(answer, "videoId"), recorded.video_id);
  EXPECT_EQ(Json::as_string(answer, "title"), text_at(player, {"videoDetails", "title"}));
  EXPECT_EQ(Json::as_string(answer, "author"), text_at(player, {"videoDetails", "author"}));
  EXPECT_EQ(Json::as_string(answer, "authorId"), text_at(player, {"videoDetails", "channelId"}));
  EXPECT_EQ(Json::as_string(answer, "authorUrl"), "/channel/" + text_at(player, {"videoDetails", "channelId"}));
  EXPECT_EQ(Json::as_int64(answer, "lengthSeconds"), digits(text_at(player, {"videoDetails", "lengthSeconds"})));
  EXPECT_EQ(Json::as_int64(answer, "viewCount"), recorded_views(player, next));
  EXPECT_EQ(Json::as_string(answer, "dashUrl"), "/api/manifest/dash/id/" + recorded.video_id);
  EXPECT_EQ(Json::as_array(answer, "videoThumbnails").size(), 9u);
  if (const json::value* hls = Json::dig(player, {"streamingData", "hlsManifestUrl"})) {
    EXPECT_TRUE(Json::find(answer, "hlsUrl")) << hls->as_string();
  } else {
    EXPECT_FALSE(Json::find(answer, "hlsUrl"));
  }

  const HttpTest::Reply local = get(target + "?local=true");
  ASSERT_EQ(local.status, 200) << local.body;
  const json::value proxied = json::parse(local.body);
  expect_streams(answer, proxied, player, "adaptiveFormats", "adaptiveFormats");
  expect_streams(answer, proxied, player, "formatStreams", "formats");

  std::vector<std::string> recorded_languages;
  if (const json::value* tracks = Json::dig(player, {"captions", "playerCaptionsTracklistRenderer", "captionTracks"}))
    for (const json::value& track : tracks->as_array()) recorded_languages.push_back(text_at(track, {"languageCode"}));
  std::vector<std::string> languages;
  for (const json::value& caption : Json::as_array(answer, "captions")) {
    languages.push_back(std::string(Json::as_string(caption, "language_code")));
    EXPECT_TRUE(Json::as_string(caption, "url").starts_with("/api/v1/captions/" + recorded.video_id + "?label="));
  }
  EXPECT_EQ(languages, recorded_languages);

  std::set<std::string> related_ids;
  for (const char* renderer : {"compactVideoRenderer", "endScreenVideoRenderer"})
    for (const json::value* found : VideosTest::find_all(next, renderer))
      related_ids.insert(text_at(*found, {"videoId"}));
  related_ids.erase("");
  const json::array& recommended = Json::as_array(answer, "recommendedVideos");
  EXPECT_EQ(recommended.empty(), related_ids.empty());
  for (const json::value& item : recommended) {
    const std::string id(Json::as_string(item, "videoId"));
    EXPECT_TRUE(related_ids.contains(id)) << id;
  }

  const std::size_t asked = platform->count("/youtubei/v1/next");
  const HttpTest::Reply again = get(target);
  EXPECT_EQ(platform->count("/youtubei/v1/next"), asked) << "the stored row was not used";
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(first_difference(again.body, first.body), "") << server_log();
  const HttpTest::Reply local_again = get(target + "?local=true");
  EXPECT_EQ(first_difference(local_again.body, local.body), "");
}

// A recorded video whose answer, as served, has a stream with an address, or "". The player
// answers kept per case may be ones without addresses (those of the short-video endpoint), so the
// server's own answer decides.
std::string video_with_addresses(const std::function<HttpTest::Reply(const std::string&)>& get) {
  for (const RecordedVideo& video : VideosTest::recorded_videos()) {
    if (!video.player || !video.next) continue;
    const HttpTest::Reply plain = get("/api/v1/videos/" + video.video_id);
    if (plain.status != 200) continue;
    const json::value answer = json::parse(plain.body);
    for (const char* list : {"adaptiveFormats", "formatStreams"}) {
      const json::value* url = Json::dig(answer, {list, 0, "url"});
      if (url && url->is_string() && !url->as_string().empty()) return video.video_id;
    }
  }
  return "";
}

// The level pieces of the recorded description: one for a live stream's, one per "|" after the
// base address of a regular one.
std::size_t recorded_levels(const json::value& player) {
  if (Json::dig(player, {"storyboards", "playerLiveStoryboardSpecRenderer", "spec"})) return 1;
  const json::value* spec = Json::dig(player, {"storyboards", "playerStoryboardSpecRenderer", "spec"});
  if (!spec) return 0;
  std::size_t bars = 0;
  for (const char c : spec->as_string()) bars += c == '|';
  return bars;
}

std::size_t cue_count(const std::string& map) {
  std::size_t cues = 0;
  for (std::size_t at = map.find(" --> "); at != std::string::npos; at = map.find(" --> ", at + 1)) ++cues;
  return cues;
}

TEST_P(VideoEndpoint, StoryboardsAreTheVideoObjectsLevelsAndEachAnswersItsSpriteMap) {
  const RecordedVideo& recorded = GetParam();
  if (recorded.video_id.empty()) GTEST_SKIP() << "no video was recorded";
  if (!recorded.player) GTEST_SKIP() << "no player answer was recorded for " << recorded.video_id;
  const json::value player(*recorded.player);
  const std::string target = "/api/v1/storyboards/" + recorded.video_id;

  const HttpTest::Reply list = get(target);
  EXPECT_EQ(list.header("Content-Type"), "application/json");
  if (Json::as_string(*Json::dig(player, {"playabilityStatus"}), "status") != "OK") {
    // The refusal is told as the JSON API tells any: its status and an error object.
    EXPECT_TRUE(list.status == 404 || list.status == 500) << list.status;
    EXPECT_TRUE(json::parse(list.body).at("error").is_string()) << list.body;
    return;
  }
  ASSERT_EQ(list.status, 200) << list.body;
  const json::value levels = json::parse(list.body).at("storyboards");
  EXPECT_EQ(levels.as_array().size(), recorded_levels(player));
  // The video object needs the video's watch-next answer as well.
  if (recorded.next) {
    const HttpTest::Reply video = get("/api/v1/videos/" + recorded.video_id);
    ASSERT_EQ(video.status, 200);
    EXPECT_EQ(json::serialize(levels), json::serialize(json::parse(video.body).at("storyboards")));
  }

  for (const json::value& level : levels.as_array()) {
    const HttpTest::Reply map = get(std::string(Json::as_string(level, "url")));
    ASSERT_EQ(map.status, 200) << Json::as_string(level, "url");
    EXPECT_EQ(map.header("Content-Type"), "text/vtt");
    EXPECT_TRUE(map.body.starts_with("WEBVTT\n\n"));
    const std::int64_t sheets = Json::as_int64(level, "storyboardCount");
    const std::int64_t frames =
        sheets < 0 ? 0 : sheets * Json::as_int64(level, "storyboardWidth") * Json::as_int64(level, "storyboardHeight");
    EXPECT_EQ(cue_count(map.body), static_cast<std::size_t>(frames));
    if (frames > 0) {
      EXPECT_NE(map.body.find("\n/sb/i"), std::string::npos) << map.body.substr(0, 200);
    }
  }

  const HttpTest::Reply none = get(target + "?width=99999&height=99999");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.header("Content-Type"), "text/vtt");
  EXPECT_EQ(none.body, "");
  // A size that is no number is the client's mistake: a JSON error, never a success.
  const HttpTest::Reply bad = get(target + "?width=abc");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("\"error\""), std::string::npos) << bad.body;
  if (!recorded.next) {
    GTEST_SKIP() << "no watch-next answer was recorded for " << recorded.video_id
                 << ": its video object's storyboards went unchecked";
  }
}

struct LocalCase {
  std::string query;
  bool relayed;
};

void PrintTo(const LocalCase& c, std::ostream* out) { *out << (c.query.empty() ? "no query" : c.query); }

class LocalFlag : public ServerInFront, public testing::WithParamInterface<LocalCase> {};

TEST_P(LocalFlag, RelaysStreamsOnlyForTrueAndOne) {
  const std::string id = video_with_addresses(get);
  if (id.empty()) GTEST_SKIP() << "no recorded video has a stream with an address";
  const HttpTest::Reply reply = get("/api/v1/videos/" + id + GetParam().query);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json::value answer = json::parse(reply.body);
  for (const char* list : {"adaptiveFormats", "formatStreams"}) {
    for (const json::value& format : Json::as_array(answer, list)) {
      const std::string_view url = Json::as_string(format, "url");
      if (url.empty()) continue;
      EXPECT_EQ(url.starts_with("/videoplayback?"), GetParam().relayed) << GetParam().query << " " << url;
      EXPECT_EQ(url.starts_with("https://"), !GetParam().relayed) << GetParam().query << " " << url;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Values, LocalFlag,
                         testing::Values(LocalCase{"?local=true", true}, LocalCase{"?local=1", true},
                                         LocalCase{"?local=TRUE", false}, LocalCase{"?local=yes", false},
                                         LocalCase{"?local=0", false}, LocalCase{"?local=", false},
                                         LocalCase{"", false}, LocalCase{"?local=1&local=0", true}));

// The companion has no answer for a video that was never recorded (a text that is no answer):
// the platform's failure, without a backtrace and without what the companion said (the log
// has that).
TEST_F(ServerInFront, AVideoNobodyRecordedIsAnErrorObjectWithoutBacktrace) {
  const HttpTest::Reply reply = get("/api/v1/videos/zzzzzzzzzzz");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  const json::value error = json::parse(reply.body);
  EXPECT_EQ(text_at(error, {"error"}), "The video platform answered with an error.") << reply.body;
  EXPECT_FALSE(Json::find(error, "errorBacktrace"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VideoEndpoint, testing::ValuesIn(VideosTest::recorded_videos_or_none()),
                         VideosTest::case_label);

}  // namespace
