// The application's records read from the real server program's answers: the server in front
// of the fake platform with the recorded exchanges and PostgreSQL, configured as the
// application configures it (its public address is the application's local server address),
// asked through the application's JSON client. Every expectation comes from the recordings.
#include "app/routing/video_requests.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <map>
#include <set>
#include <utility>

#include "app/platform/url_components.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_stream_proxy.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "tests/app/run_task.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

namespace json = boost::json;
using namespace Nimbrel;
using Platform::Cancellation;
using VideosTest::RecordedVideo;
using VideosTest::text_at;

// The server as the application runs it: its pages name the application's local address.
class LocalServer : public TestSupport::ServerInFrontSuite {
 protected:
  // The server must be started before its port can be read. The configured 38473 only appears in
  // the addresses the server writes into its answers; the client connects to the port the server
  // really listens on.
  static void SetUpTestSuite() {
    TestSupport::ServerInFront::Options serving;
    serving.config = "domain: \"127.0.0.1\"\nexternal_port: 38473\nhttps_only: false\n";
    start(std::move(serving));
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse("http://127.0.0.1:" + std::to_string(server->port()));
    client = new VideoAPI::Client(options);
  }
  // The client goes first, while the server it talks to is still running.
  static void TearDownTestSuite() {
    delete client;
    stop();
  }

  // Runs the asynchronous fetch to its end and returns the record. An error of the fetch reaches
  // the caller as an exception, which the test of unplayable videos relies on.
  static VideoMetadata video(const std::string& id) {
    return NimbrelTest::runTask<VideoMetadata>(
        [&](const Cancellation& c) { return VideoAPI::fetchVideo(*client, id, AppLanguage::english, c); });
  }
  static VideoComments comments(const std::string& id, const std::string& token) {
    return NimbrelTest::runTask<VideoComments>(
        [&](const Cancellation& c) { return VideoAPI::fetchComments(*client, id, token, AppLanguage::english, c); });
  }

  // Static because the suite hooks are static; the tests of a suite share this one client.
  static inline VideoAPI::Client* client = nullptr;
};

// LocalServer already brings the test base class, so the parameter comes from the interface alone.
// The suite hooks run once per suite, so these tests and the plain LocalServer test have a server
// each.
class RecordedVideoRecords : public LocalServer, public ::testing::WithParamInterface<RecordedVideo> {};

// The itags and hosts of the recorded streams that have an address.
std::multimap<std::string, std::string> recordedHosts(const json::value& player) {
  // A multimap keeps streams that share an itag as separate entries, so its size is the number of
  // streams with an address.
  std::multimap<std::string, std::string> hosts;
  for (const char* list : {"formats", "adaptiveFormats"}) {
    const json::value* formats = Json::dig(player, {"streamingData", list});
    if (!formats) continue;
    for (const json::value& format : formats->as_array()) {
      const std::string url = text_at(format, {"url"});
      if (url.empty()) continue;
      // Serialising the number gives plain digits, the same form in which itagOf() reads the itag
      // from a query.
      hosts.emplace(json::serialize(format.at("itag")), Platform::UrlComponents::parse(url)->lowerHost().value_or(""));
    }
  }
  return hosts;
}

// Gives empty text when the query has no itag. No recorded stream is listed under that key, so the
// host check then fails.
std::string itagOf(const Platform::Url& url) {
  for (const Platform::QueryItem& item : url.queryItems())
    if (item.name == "itag") return item.value.value_or("");
  return "";
}

TEST_P(RecordedVideoRecords, DecodeWithTheRecordedValues) {
  const RecordedVideo& recorded = GetParam();
  if (recorded.video_id.empty()) GTEST_SKIP() << "no video was recorded";
  if (!recorded.player) GTEST_SKIP() << "no player answer was recorded for this video";
  const json::value player(*recorded.player);
  // Checked before the next-page answer is required: a refused video can be tested without one.
  if (text_at(player, {"playabilityStatus", "status"}) != "OK") {
    EXPECT_THROW(video(recorded.video_id), VideoAPI::APIError) << "the server refuses an unplayable video";
    return;
  }
  if (!recorded.next) GTEST_SKIP() << "no next-page answer was recorded for this video";
  const json::value next(*recorded.next);

  const VideoMetadata metadata = video(recorded.video_id);
  EXPECT_EQ(metadata.videoId, recorded.video_id);
  EXPECT_EQ(metadata.title, text_at(player, {"videoDetails", "title"}));
  EXPECT_EQ(metadata.author, text_at(player, {"videoDetails", "author"}));
  EXPECT_EQ(metadata.authorId, text_at(player, {"videoDetails", "channelId"}));
  // The recording holds the length as text, the decoded record as a number.
  EXPECT_EQ(metadata.lengthSeconds, VideosTest::digits(text_at(player, {"videoDetails", "lengthSeconds"})));
  EXPECT_EQ(metadata.viewCount, VideosTest::recorded_views(player, next));

  std::vector<std::string> languages;
  if (const json::value* tracks = Json::dig(player, {"captions", "playerCaptionsTracklistRenderer", "captionTracks"}))
    for (const json::value& track : tracks->as_array()) languages.push_back(text_at(track, {"languageCode"}));
  std::vector<std::string> decodedLanguages;
  for (const VideoCaption& caption : metadata.captions) {
    decodedLanguages.push_back(caption.languageCode);
    EXPECT_TRUE(VideoAPI::captionURL(caption.url, metadata.videoId)) << caption.url;
  }
  // Compares the order as well as the languages. A video without caption tracks leaves both lists
  // empty.
  EXPECT_EQ(decodedLanguages, languages);

  // The id stands under videoId or contentId depending on the renderer, so both are collected. The
  // check goes one way: the server may leave out recorded videos but may not list one that was not
  // recorded.
  std::set<std::string> related;
  for (const char* renderer : {"compactVideoRenderer", "endScreenVideoRenderer", "lockupViewModel"})
    for (const json::value* found : VideosTest::find_all(next, renderer)) {
      related.insert(text_at(*found, {"videoId"}));
      related.insert(text_at(*found, {"contentId"}));
    }
  for (const RecommendedVideo& recommendation : metadata.recommendedVideos.value_or(std::vector<RecommendedVideo>{})) {
    EXPECT_TRUE(related.contains(recommendation.videoId)) << recommendation.videoId;
    EXPECT_TRUE(recommendation.url()) << recommendation.videoId;
  }

  // Every stream has its local relay address and its direct address on the host recorded for it.
  const std::multimap<std::string, std::string> hosts = recordedHosts(player);
  // Catches streams that were lost or added; the loop below looks only at those that were decoded.
  EXPECT_EQ(metadata.formatStreams.size() + metadata.adaptiveFormats.size(), hosts.size());
  for (const std::vector<VideoFormat>* list : {&metadata.formatStreams, &metadata.adaptiveFormats}) {
    for (const VideoFormat& format : *list) {
      const std::optional<Platform::Url> local = VideoStreamProxy::localURL(format);
      const std::optional<Platform::Url> direct = VideoStreamProxy::upstreamURL(format);
      // Stops here when an address is absent, since direct is dereferenced next.
      ASSERT_TRUE(local && direct) << format.url;
      // An itag may have several recorded hosts, and a match with one of them is enough.
      const auto [first, last] = hosts.equal_range(itagOf(*direct));
      EXPECT_TRUE(std::any_of(first, last, [&](const auto& entry) { return entry.second == direct->host(); }))
          << direct->string();
    }
  }
  // A recorded muxed MP4 stream with an address and a height is what picture in picture and a
  // muxed cache option need.
  bool recordedMuxedMp4 = false;
  if (const json::value* formats = Json::dig(player, {"streamingData", "formats"}))
    for (const json::value& format : formats->as_array()) {
      const std::string label = text_at(format, {"qualityLabel"});
      // The label must start with a digit from 1 to 9, as 720p does, so that a height can be read
      // from it.
      recordedMuxedMp4 |= !text_at(format, {"url"}).empty() && text_at(format, {"mimeType"}).starts_with("video/mp4") &&
                          !label.empty() && label.front() >= '1' && label.front() <= '9';
    }
  EXPECT_EQ(metadata.pictureInPictureURL().has_value(), recordedMuxedMp4);
  const std::vector<VideoCacheOption> options = metadata.cacheOptions();
  // An option without an audio address is a muxed one. At least one must exist exactly when such a
  // stream was recorded.
  EXPECT_EQ(std::count_if(options.begin(), options.end(), [](const VideoCacheOption& o) { return !o.audioURL; }) > 0,
            recordedMuxedMp4);
  // Heights fall strictly, so two options with the same height fail too. Starting at 1 lets an
  // empty or single-entry list pass.
  for (std::size_t i = 1; i < options.size(); ++i) EXPECT_GT(options[i - 1].height, options[i].height);
}

// Without recordings the parameter list still holds a case with an empty id, which the test skips.
INSTANTIATE_TEST_SUITE_P(Recordings, RecordedVideoRecords, ::testing::ValuesIn(VideosTest::recorded_videos_or_none()),
                         VideosTest::case_label);

// A recorded page of comments: the video of its case, its token, and what each comment's
// entity says (id to author).
struct RecordedCommentPage {
  std::string videoId;
  std::string token;
  std::map<std::string, std::string> authors;
};

// Goes through each case twice: first for the id of its video, then for the requests that carry a
// continuation token, because the id is needed to ask for a page.
std::vector<RecordedCommentPage> recordedCommentPages() {
  const TestSupport::PlatformFixtures fixtures;
  std::vector<RecordedCommentPage> pages;
  for (const std::string& name : fixtures.cases()) {
    const std::vector<TestSupport::PlatformExchange> exchanges = fixtures.exchanges(name);
    std::string videoId;
    // The first next-page request that names a video decides; later ones do not replace its id.
    for (const TestSupport::PlatformExchange& exchange : exchanges)
      if (exchange.request.path() == "/youtubei/v1/next" && videoId.empty())
        videoId = exchange.request.body_text("videoId");
    if (videoId.empty()) continue;
    for (const TestSupport::PlatformExchange& exchange : exchanges) {
      const std::string token = exchange.request.body_text("continuation");
      // Only answered token requests count: other paths, requests without a token and statuses
      // other than 200 are passed over.
      if (exchange.request.path() != "/youtubei/v1/next" || token.empty() || exchange.response.status != 200) continue;
      RecordedCommentPage page{videoId, token, {}};
      const json::value answer = Json::parse(exchange.response.body);
      for (const json::value* entity : VideosTest::find_all(answer, "commentEntityPayload"))
        if (entity->is_object() && Json::dig(*entity, {"properties", "commentId"}))
          page.authors[text_at(*entity, {"properties", "commentId"})] = text_at(*entity, {"author", "displayName"});
      // A page without recorded comments would give the test nothing to compare.
      if (!page.authors.empty()) pages.push_back(std::move(page));
    }
  }
  return pages;
}

TEST_F(LocalServer, EveryRecordedCommentPageDecodesWithItsAuthors) {
  const std::vector<RecordedCommentPage> pages = recordedCommentPages();
  if (pages.empty()) GTEST_SKIP() << "no recorded comment page in the recordings";
  for (const RecordedCommentPage& page : pages) {
    // The token is cut to 40 characters to keep the trace readable; a shorter one is shown whole.
    SCOPED_TRACE(page.videoId + " " + page.token.substr(0, 40));
    const VideoComments decoded = comments(page.videoId, page.token);
    // Without this an empty answer would pass, because the loop below would check nothing.
    ASSERT_FALSE(decoded.comments.empty());
    for (const VideoComment& comment : decoded.comments) {
      // Must stop the test, as at() throws for an id that is not in the map. Recorded comments
      // that are absent from the decoded page are not reported.
      ASSERT_TRUE(page.authors.contains(comment.commentId)) << comment.commentId;
      EXPECT_EQ(comment.author, page.authors.at(comment.commentId));
    }
  }
}

}  // namespace
