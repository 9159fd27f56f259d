// GET /api/v1/clips/:id from the server program in front of the fake platform, whose
// resolve_url answers for clips are the hand-made ones of tests/fixtures/platform-handmade: a
// clip of the hand-made video handmadeCC1 with a clip parameter and one without, a clip the
// platform names no video for, and clips of two made-up videos the companion refuses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "tests/server/web/api/handmade_server.hpp"

namespace {

constexpr const char* kVideo = "/api/v1/videos/handmadeCC1";

struct ClipCase {
  std::string target;
  int status;
  // The answer up to the video object; the whole answer when `video` is empty.
  std::string head;
  // The video endpoint's target whose answer must follow `head`, closed by "}".
  std::string video;
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.target; }

// The neighbourhood of the first byte at which two long answers part.
std::string where_they_differ(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 120 ? 0 : at - 120;
  return "first difference at byte " + std::to_string(at) + "\n got: " + got.substr(from, 240) +
         "\nwant: " + want.substr(from, 240);
}

// With the tables in place the clip's video is kept, and the video endpoint answers from the
// same document: built twice, the related videos' dates ("11 years ago") would be read at two
// different seconds.
class ClipRoutes : public ApiTest::HandmadeServer, public testing::WithParamInterface<ClipCase> {
 protected:
  static void SetUpTestSuite() {
    TestSupport::ServerInFront::Options options = ApiTest::handmade_options();
    options.tables = true;
    start(std::move(options));
  }
};

TEST_P(ClipRoutes, AnswerTheClipAndItsVideo) {
  const ClipCase& want = GetParam();
  const HttpTest::Reply reply = server->ask("GET", want.target);
  EXPECT_EQ(reply.status, want.status) << reply.body.substr(0, 300);
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
  if (want.video.empty()) {
    EXPECT_EQ(reply.body, want.head);
    return;
  }
  const HttpTest::Reply video = server->ask("GET", want.video);
  ASSERT_EQ(video.status, 200) << video.body.substr(0, 300);
  const std::string expected = want.head + video.body + "}";
  EXPECT_TRUE(reply.body == expected) << where_they_differ(reply.body, expected);
}

const std::string kWithParameter = "/api/v1/clips/UgkxWithParams0001";
const std::string kClipHead = R"({"startTime":15.0,"endTime":45.5,"clipTitle":"Best bit","video":)";

INSTANTIATE_TEST_SUITE_P(
    Clips, ClipRoutes,
    testing::Values(ClipCase{kWithParameter, 200, kClipHead, kVideo},
                    // Streams go through the server only for "1" and "true".
                    ClipCase{kWithParameter + "?local=1", 200, kClipHead, std::string(kVideo) + "?local=true"},
                    ClipCase{kWithParameter + "?local=true", 200, kClipHead, std::string(kVideo) + "?local=true"},
                    ClipCase{kWithParameter + "?local=True", 200, kClipHead, kVideo},
                    ClipCase{kWithParameter + "?local=yes", 200, kClipHead, kVideo},
                    ClipCase{"/api/v1/clips/UgkxNoParams000002", 200,
                             R"({"startTime":null,"endTime":null,"clipTitle":null,"video":)", kVideo},
                    ClipCase{"/api/v1/clips/UgkxRejected000003", 400, R"({"error":"Invalid clip ID"})", ""},
                    ClipCase{"/api/v1/clips/UgkxGoneVideo00004", 404, R"({"error":"Video unavailable"})", ""},
                    ClipCase{"/api/v1/clips/UgkxRefused0000005", 500,
                             R"({"error":"Blocked in <b>your</b> country & \"elsewhere\""})", ""}));

}  // namespace
