/*
 * Runs get_video for each recorded video against the fake companion and a test database, then
 * compares the outcome with the recorded answers themselves instead of hand-written expectations.
 * What was recorded selects the branch: nothing said about any video, no player answer, a refusal,
 * or a playable video. The first three expect a particular error and no stored row. The last
 * compares details, views, streams and related videos, and requires the stored document to equal
 * the returned one.
 */
#include "server/content/videos/video_cache.hpp"

#include "lib/json/lookup.hpp"
#include "lib/json/writer.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/integers.hpp"
#include "server/content/database/videos.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_streams.hpp"
#include "tests/server/content/videos/platform_world.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
namespace Videos = Pavona::Videos;
using Pavona::Core::Task;
using VideosTest::digits;
using VideosTest::RecordedVideo;
using VideosTest::refusal_of;
using VideosTest::text_at;

std::string status_of(const json::object& player) {
  return text_at(json::value(player), {"playabilityStatus", "status"});
}

// The itags of the recorded streams of `list` that carry an address.
std::set<std::string> addressed_itags(const json::value& player, const char* list) {
  // Itags are kept as written JSON, so the number 22 becomes "22"; the test writes the built itags
  // the same way to look them up. An itag listed more than once counts as addressed if any of its
  // entries has an address.
  std::set<std::string> itags;
  if (const json::value* formats = Json::dig(player, {"streamingData", list}))
    for (const json::value& format : formats->as_array())
      if (Json::find(format, "url") || Json::find(format, "signatureCipher"))
        itags.insert(Json::write(format.at("itag")));
  return itags;
}

// The message and kind of the error get_video raised, or "" when it returned a video.
struct Failure {
  std::string kind;
  std::string message;
};

// The world is shared by the suite, whereas the database is an ordinary member and so is made anew
// for each test.
class RecordedVideos : public testing::TestWithParam<RecordedVideo> {
 protected:
  static void SetUpTestSuite() { world = std::make_unique<VideosTest::PlatformWorld>(); }
  static void TearDownTestSuite() { world.reset(); }

  RecordedVideos() { world->use_fake_companion(); }

  static std::unique_ptr<VideosTest::PlatformWorld> world;
  TestSupport::TestDatabase database_;
};

std::unique_ptr<VideosTest::PlatformWorld> RecordedVideos::world;

TEST_P(RecordedVideos, BuildsTheDocumentTheRecordedAnswersDescribe) {
  const RecordedVideo& recorded = GetParam();
  if (recorded.video_id.empty()) GTEST_SKIP() << "no video was recorded";
  // False also when there is no player answer, so the branches for that case must come before the
  // one that reads the refusal.
  const bool playable = recorded.player && status_of(*recorded.player) == "OK";
  // From here on a playable video has both answers, which the comparisons at the end rely on when
  // they dereference them.
  if (playable && !recorded.next) GTEST_SKIP() << "no next-page answer was recorded for " << recorded.video_id;

  std::optional<Pavona::Video> video;
  std::optional<Pavona::Video> stored;
  Failure failure;
  TestSupport::run([&]() -> Task<void> {
    Pavona::Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    // Only the server's own exceptions are expected outcomes; any other leaves the coroutine. The
    // row is read after the handler, so a failed build can be checked for having stored nothing.
    try {
      video = co_await Videos::get_video(pool, world->memory(), recorded.video_id);
    } catch (const Pavona::ServerException& e) {
      failure = {std::string(e.type_name()), e.what()};
    }
    stored = co_await Pavona::Database::Videos::select(pool, recorded.video_id);
  });

  if (!recorded.player && recorded.empty_answer) {
    // The platform said nothing about any video: there is none by that id.
    EXPECT_EQ(failure.kind, "NotFoundException");
    EXPECT_EQ(failure.message, "This video does not exist.");
    EXPECT_FALSE(stored);
    return;
  }
  if (!recorded.player) {
    // Nothing to serve: the companion answers 404 with a text that is no answer, which the
    // server takes as the platform's failure.
    EXPECT_EQ(failure.kind, "PlatformFailureException");
    EXPECT_TRUE(failure.message.starts_with(
        "The video platform answered with an error: Error while communicating with Pavona companion: "))
        << failure.message;
    EXPECT_FALSE(stored);
    return;
  }
  if (!playable) {
    const std::string reason = refusal_of(*recorded.player);
    // Without a recorded reason the comparison below would only hold one empty text against
    // another.
    ASSERT_FALSE(reason.empty());
    // This one reason is reported as not found, any other as an information error, and the message
    // is the reason HTML-escaped.
    EXPECT_EQ(failure.kind, reason == "Video unavailable" ? "NotFoundException" : "InfoException");
    EXPECT_EQ(failure.message, Pavona::html_escape(reason));
    EXPECT_FALSE(stored);
    return;
  }

  ASSERT_TRUE(video) << failure.kind << ": " << failure.message;
  const json::value player(*recorded.player);
  const json::value next(*recorded.next);
  EXPECT_EQ(Videos::title(*video), text_at(player, {"videoDetails", "title"}));
  EXPECT_EQ(Videos::author(*video), text_at(player, {"videoDetails", "author"}));
  EXPECT_EQ(Videos::ucid(*video), text_at(player, {"videoDetails", "channelId"}));
  EXPECT_EQ(Videos::length_seconds(*video), digits(text_at(player, {"videoDetails", "lengthSeconds"})));

  const std::int64_t views = VideosTest::recorded_views(player, next);
  EXPECT_EQ(Videos::views(*video), views);
  // A missing count reads as 0 on the recorded side, so equality alone could pass with no views
  // found anywhere.
  EXPECT_GT(Videos::views(*video), 0);

  for (const char* list : {"formats", "adaptiveFormats"}) {
    const json::value* recorded_formats = Json::dig(player, {"streamingData", list});
    // A list missing from the recording must give no streams, not an error.
    const std::size_t want = recorded_formats ? recorded_formats->as_array().size() : 0;
    // Compared through string_view, because == on two char pointers would compare addresses and
    // not the text.
    const std::vector<json::object> got =
        std::string_view(list) == "formats" ? Videos::fmt_stream(*video) : Videos::adaptive_fmts(*video);
    EXPECT_EQ(got.size(), want) << list;
    for (const json::object& format : got) {
      // A stream with an address in the recording keeps a usable one; one without (served
      // only by the platform's adaptive protocol) is left empty.
      const bool addressed = addressed_itags(player, list).contains(Json::write(format.at("itag")));
      const std::string_view url = format.at("url").as_string();
      if (addressed) {
        EXPECT_TRUE(url.starts_with("https://")) << list << " " << url;
      } else {
        EXPECT_EQ(url, "") << list;
      }
    }
  }
  // A missing manifest is empty text on both sides, so this also checks that none is made up.
  EXPECT_EQ(Videos::hls_manifest_url(*video).value_or(""), text_at(player, {"streamingData", "hlsManifestUrl"}));

  std::set<std::string> related_ids;
  for (const char* renderer : {"compactVideoRenderer", "endScreenVideoRenderer"})
    for (const json::value* found : VideosTest::find_all(next, renderer))
      related_ids.insert(text_at(*found, {"videoId"}));
  // text_at gives "" for a renderer without a video id, which must not count as a related video.
  related_ids.erase("");
  const auto related = Videos::related_videos(*video);
  // The built list may leave out recorded ids, but it may not be empty when there are some, nor
  // hold an id that was not recorded.
  EXPECT_EQ(related.empty(), related_ids.empty());
  for (const auto& item : related) EXPECT_TRUE(related_ids.contains(std::string(item.at("id")))) << item.at("id");

  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->info, video->info);
}

// The recordings are read while the tests are being registered, before any of them runs.
INSTANTIATE_TEST_SUITE_P(Fixtures, RecordedVideos, testing::ValuesIn(VideosTest::recorded_videos_or_none()),
                         VideosTest::case_label);

}  // namespace
