// The server program in front of the fake platform, with answers the test writes from the
// recordings with their date texts replaced by hand-made ones of other forms and languages: a
// video whose only date is "9 Sept 2010", one whose date is no date at all, and a page of
// comments whose times are German, French, Spanish and unreadable, with edit notes. Every such
// answer is served, each odd field read or left out, and an unreadable kind is logged once.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono;
using VideosTest::RecordedVideo;
using VideosTest::text_at;

const std::string kDatedId = "oddDated001";
const std::string kUndatedId = "oddUndated1";
const std::string kDateText = "9 Sept 2010";
const std::int64_t kDateSeconds = 1283990400;  // 2010-09-09T00:00:00Z
const std::string kCommentsToken = "oddCommentTimesPage";

// A hand-made comment time, whether it can be read, its age when it can, and its edit note.
struct CommentTime {
  std::string text;
  std::optional<hours> age;
  bool edited;
};
const std::vector<CommentTime> kCommentTimes = {
    {"vor 4 Jahren (bearbeitet)", hours(24 * 1461), true},
    {"il y a 3 jours (modifié)", hours(24 * 3), true},
    {"neulich", std::nullopt, false},
    {"hace 2 semanas", hours(24 * 14), false},
    {"irgendwann (bearbeitet)", std::nullopt, true},
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void write_answer(const std::filesystem::path& file, const std::string& path, json::object request_body,
                  const std::string& body) {
  const json::value exchange = {
      {"note", "Written by the test from a recorded answer, its date texts replaced."},
      {"request",
       {{"method", "POST"}, {"url", "https://www.youtube.com" + path + "?prettyPrint=false"}, {"body", request_body}}},
      {"response",
       {{"status", 200}, {"headers", {{"content-type", "application/json; charset=UTF-8"}}}, {"body", body}}}};
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << json::serialize(exchange);
}

// Calls `change` on the value of every member named `key` in `v`.
template <class Change>
void change_all(json::value& v, std::string_view key, const Change& change) {
  if (v.is_object()) {
    for (auto& member : v.get_object()) {
      if (member.key() == key) change(member.value());
      change_all(member.value(), key, change);
    }
  } else if (v.is_array()) {
    for (json::value& element : v.get_array()) change_all(element, key, change);
  }
}

// A recorded playable video that is no live stream and whose next-page answer shows its date;
// nothing when none was recorded.
std::optional<RecordedVideo> dated_video() {
  for (RecordedVideo& video : VideosTest::recorded_videos()) {
    if (!video.player || !video.next) continue;
    const json::value player(*video.player);
    if (text_at(player, {"playabilityStatus", "status"}) != "OK") continue;
    if (Json::dig(player, {"microformat", "playerMicroformatRenderer", "liveBroadcastDetails"})) continue;
    if (VideosTest::find_all(json::value(*video.next), "videoPrimaryInfoRenderer").empty()) continue;
    return std::move(video);
  }
  return std::nullopt;
}

// The recorded video's answers as the video `id` whose only date is `date_text`.
void write_video(const std::filesystem::path& folder, const RecordedVideo& video, const std::string& id,
                 const std::string& date_text) {
  json::value player(*video.player);
  change_all(player, "playerMicroformatRenderer",
             [](json::value& micro) { micro.as_object().stable_erase("publishDate"); });
  json::value next(*video.next);
  change_all(next, "videoPrimaryInfoRenderer", [&](json::value& primary) {
    primary.as_object()["dateText"] = {{"simpleText", date_text}};
    primary.as_object().stable_erase("relativeDateText");
  });
  write_answer(folder / "01.json", "/youtubei/v1/player", {{"videoId", id}},
               replace_all(json::serialize(player), video.video_id, id));
  write_answer(folder / "02.json", "/youtubei/v1/next", {{"videoId", id}},
               replace_all(json::serialize(next), video.video_id, id));
}

// A recorded page of comments whose times are kCommentTimes in turn, asked for by
// kCommentsToken; the times each comment got, by comment id. Empty when no page of comments
// with their records was recorded.
std::map<std::string, const CommentTime*> write_comment_page(const std::filesystem::path& file) {
  for (const TestSupport::PlatformExchange& exchange : TestSupport::PlatformFixtures().all_exchanges()) {
    if (exchange.request.path() != "/youtubei/v1/next" || exchange.request.body_text("continuation").empty()) continue;
    json::value answer = Json::parse(exchange.response.body);
    std::map<std::string, const CommentTime*> given;
    change_all(answer, "commentEntityPayload", [&](json::value& payload) {
      json::value* properties = payload.as_object().if_contains("properties");
      if (!properties || !properties->as_object().contains("publishedTime")) return;
      const CommentTime& time = kCommentTimes[given.size() % kCommentTimes.size()];
      properties->as_object()["publishedTime"] = time.text;
      given.emplace(text_at(*properties, {"commentId"}), &time);
    });
    if (given.size() < kCommentTimes.size()) continue;
    write_answer(file, "/youtubei/v1/next", {{"continuation", kCommentsToken}}, json::serialize(answer));
    return given;
  }
  return {};
}

class OddFields : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() {
    comment_times = new std::map<std::string, const CommentTime*>();
    TestSupport::ServerInFront::Options options;
    options.written_name = "odd-fields";
    options.write = [](const std::filesystem::path& folder) {
      if (const std::optional<RecordedVideo> video = dated_video()) {
        recorded = new RecordedVideo(*video);
        write_video(folder / "video-dated", *video, kDatedId, kDateText);
        write_video(folder / "video-undated", *video, kUndatedId, "an einem schönen Tag");
      }
      *comment_times = write_comment_page(folder / "comments-odd" / "01.json");
    };
    start(std::move(options));
  }
  static void TearDownTestSuite() {
    stop();
    delete recorded;
    delete comment_times;
  }

  // The lines of the server's output that say a text of `kind` could not be read, once the
  // lines of the requests made so far are out: a request made now is logged after them.
  static std::size_t unreadable_lines(const std::string& kind) {
    const std::string marker = "/odd-fields-log-" + kind.substr(0, kind.find(' '));
    get(marker);
    EXPECT_TRUE(server->process().wait_for_output("GET " + marker)) << server_log();
    const std::string& out = server->process().out();
    std::size_t lines = 0;
    for (std::size_t at = out.find("cannot read the " + kind); at != std::string::npos;
         at = out.find("cannot read the " + kind, at + 1))
      ++lines;
    return lines;
  }

  static inline RecordedVideo* recorded = nullptr;
  static inline std::map<std::string, const CommentTime*>* comment_times = nullptr;
};

TEST_F(OddFields, AVideoDatedInAnotherFormIsServedWithItsDate) {
  if (!recorded) GTEST_SKIP() << "no playable video showing its date was recorded";
  const HttpTest::Reply reply = get("/api/v1/videos/" + kDatedId);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 500) << server_log();
  const json::value answer = json::parse(reply.body);
  EXPECT_EQ(Json::as_int64(answer, "published"), kDateSeconds);
  EXPECT_EQ(Json::as_string(answer, "title"), text_at(json::value(*recorded->player), {"videoDetails", "title"}));

  EXPECT_EQ(get("/watch?v=" + kDatedId).status, 200) << server_log();
}

TEST_F(OddFields, AVideoWhoseDateCannotBeReadIsServedAllTheSame) {
  if (!recorded) GTEST_SKIP() << "no playable video showing its date was recorded";
  const std::int64_t asked_at = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const HttpTest::Reply reply = get("/api/v1/videos/" + kUndatedId);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 500) << server_log();
  const json::value answer = json::parse(reply.body);
  // Counted as published on the day it was read.
  EXPECT_GT(Json::as_int64(answer, "published"), asked_at - 86400);
  EXPECT_LE(Json::as_int64(answer, "published"), asked_at + 5);
  EXPECT_EQ(Json::as_string(answer, "title"), text_at(json::value(*recorded->player), {"videoDetails", "title"}));
  EXPECT_EQ(get("/watch?v=" + kUndatedId).status, 200) << server_log();
  EXPECT_EQ(unreadable_lines("publication date"), 1u) << server_log();
}

TEST_F(OddFields, CommentTimesAreReadOrLeftOutAndThePageServed) {
  if (comment_times->empty()) GTEST_SKIP() << "no page of comments with their records was recorded";
  const std::string target = "/api/v1/comments/" + kDatedId + "?continuation=" + Percent::form_encode(kCommentsToken);
  const std::int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const HttpTest::Reply reply = get(target);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 500) << server_log();
  const json::value doc = json::parse(reply.body);
  std::size_t seen = 0;
  for (const json::value& comment : Json::as_array(doc, "comments")) {
    const auto given = comment_times->find(text_at(comment, {"commentId"}));
    if (given == comment_times->end()) continue;
    const CommentTime& time = *given->second;
    SCOPED_TRACE(time.text);
    ++seen;
    EXPECT_EQ(Json::find(comment, "isEdited")->as_bool(), time.edited);
    const json::value* published = Json::find(comment, "published");
    ASSERT_EQ(published != nullptr, time.age.has_value());
    EXPECT_EQ(Json::find(comment, "publishedText") != nullptr, time.age.has_value());
    if (!published) continue;
    // Calendar months and years differ from their mean length by a few days at most.
    const std::int64_t want = now - duration_cast<seconds>(*time.age).count();
    EXPECT_NEAR(static_cast<double>(published->as_int64()), static_cast<double>(want), 3 * 86400.0);
  }
  EXPECT_EQ(seen, comment_times->size());

  const HttpTest::Reply html = get(target + "&format=html");
  ASSERT_EQ(html.status, 200) << html.body.substr(0, 500) << server_log();
  EXPECT_FALSE(text_at(json::parse(html.body), {"contentHtml"}).empty());
  EXPECT_EQ(unreadable_lines("comment time"), 1u) << server_log();
}

}  // namespace
