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
#include <set>
#include <string>
#include <vector>

#include "lib/json/lookup.hpp"
#include "server/web/url.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/videos/recorded_videos.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"

namespace {

namespace json = boost::json;
using VideosTest::RecordedVideo;

std::string text_at(const json::value& v, Json::Path path) {
  const json::value* found = Json::dig(v, path);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

std::int64_t digits(std::string_view text) {
  std::string kept;
  for (const char c : text)
    if (c >= '0' && c <= '9') kept.push_back(c);
  return kept.empty() ? 0 : std::stoll(kept);
}

std::string refusal_of(const json::value& player) {
  const json::value* subreason =
      Json::dig(player, {"playabilityStatus", "errorScreen", "playerErrorMessageRenderer", "subreason"});
  if (!subreason) return text_at(player, {"playabilityStatus", "reason"});
  if (const json::value* simple = Json::find(*subreason, "simpleText")) return std::string(simple->as_string());
  std::string joined;
  for (const json::value& run : Json::as_array(*subreason, "runs")) joined += Json::as_string(run, "text");
  return joined;
}

// The itags of a recorded stream list, as the answer writes them (decimal text).
std::multiset<std::string> recorded_itags(const json::value& player, const char* list) {
  std::multiset<std::string> itags;
  if (const json::value* formats = Json::dig(player, {"streamingData", list}))
    for (const json::value& format : formats->as_array()) itags.insert(json::serialize(format.at("itag")));
  return itags;
}

// The recorded views: the next page's counter when it shows one, else the player's.
std::int64_t recorded_views(const json::value& player, const json::value& next) {
  const std::vector<const json::value*> counters = VideosTest::find_all(next, "videoViewCountRenderer");
  if (counters.empty()) return digits(text_at(player, {"videoDetails", "viewCount"}));
  const json::value* count = Json::find(*counters.front(), "viewCount");
  std::string shown = text_at(*count, {"simpleText"});
  if (const json::value* runs = Json::find(*count, "runs"))
    for (const json::value& run : runs->as_array()) shown += run.at("text").as_string();
  return digits(shown);
}

class VideoEndpoint : public testing::TestWithParam<RecordedVideo> {
 protected:
  static void SetUpTestSuite() {
    platform_ = new TestSupport::FakePlatform();
    server_ = new StartupTest::ReadyServer(
        platform_->environment(), {}, {},
        StartupTest::companion_text(platform_->companion_url(), platform_->companion_key()));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete platform_;
  }

  static HttpTest::Reply get(const std::string& target) { return server_->ask("GET", target); }

  static inline TestSupport::FakePlatform* platform_ = nullptr;
  static inline StartupTest::ReadyServer* server_ = nullptr;
};

void expect_streams(const json::value& answer, const json::value& proxied, const json::value& player,
                    const char* key, const char* recorded_list) {
  const json::array& plain = Json::as_array(answer, key);
  const json::array& local = Json::as_array(proxied, key);
  std::multiset<std::string> itags;
  for (const json::value& format : plain) itags.insert(std::string(Json::as_string(format, "itag")));
  EXPECT_EQ(itags, recorded_itags(player, recorded_list)) << key;
  ASSERT_EQ(local.size(), plain.size()) << key;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(Json::as_string(local[i], "itag"), Json::as_string(plain[i], "itag"));
    const std::string_view url = Json::as_string(plain[i], "url");
    if (url.empty()) continue;  // a stream the recording gives no address for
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
    for (const json::value* found : VideosTest::find_all(next, renderer)) related_ids.insert(text_at(*found, {"videoId"}));
  related_ids.erase("");
  const json::array& recommended = Json::as_array(answer, "recommendedVideos");
  EXPECT_EQ(recommended.empty(), related_ids.empty());
  for (const json::value& item : recommended) {
    const std::string id(Json::as_string(item, "videoId"));
    EXPECT_TRUE(related_ids.contains(id)) << id;
  }

  const HttpTest::Reply again = get(target);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  const HttpTest::Reply local_again = get(target + "?local=true");
  EXPECT_EQ(local_again.body, local.body);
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
    EXPECT_TRUE(list.status == 404 || list.status == 500) << list.status;
    EXPECT_EQ(list.body, "");
    return;
  }
  ASSERT_EQ(list.status, 200) << list.body;
  const json::value levels = json::parse(list.body).at("storyboards");
  EXPECT_EQ(levels.as_array().size(), recorded_levels(player));
  const HttpTest::Reply video = get("/api/v1/videos/" + recorded.video_id);
  ASSERT_EQ(video.status, 200);
  EXPECT_EQ(json::serialize(levels), json::serialize(json::parse(video.body).at("storyboards")));

  for (const json::value& level : levels.as_array()) {
    const HttpTest::Reply map = get(std::string(Json::as_string(level, "url")));
    ASSERT_EQ(map.status, 200) << Json::as_string(level, "url");
    EXPECT_EQ(map.header("Content-Type"), "text/vtt");
    EXPECT_TRUE(map.body.starts_with("WEBVTT\n\n"));
    const std::int64_t sheets = Json::as_int64(level, "storyboardCount");
    const std::int64_t frames =
        sheets < 0 ? 0 : sheets * Json::as_int64(level, "storyboardWidth") * Json::as_int64(level, "storyboardHeight");
    EXPECT_EQ(cue_count(map.body), static_cast<std::size_t>(frames));
    if (frames > 0) EXPECT_NE(map.body.find("\n/sb/i"), std::string::npos) << map.body.substr(0, 200);
  }

  const HttpTest::Reply none = get(target + "?width=99999&height=99999");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.header("Content-Type"), "text/vtt");
  EXPECT_EQ(none.body, "");
  const HttpTest::Reply bad = get(target + "?width=abc");
  EXPECT_EQ(bad.status, 200);
  EXPECT_EQ(bad.body, "");
}

std::vector<RecordedVideo> recorded_videos_or_none() {
  std::vector<RecordedVideo> videos = VideosTest::recorded_videos();
  if (videos.empty()) videos.emplace_back();
  return videos;
}

std::string label(const testing::TestParamInfo<RecordedVideo>& info) {
  if (info.param.video_id.empty()) return "None";
  std::string text = info.param.case_name + "_" + info.param.video_id;
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VideoEndpoint, testing::ValuesIn(recorded_videos_or_none()), label);

}  // namespace
