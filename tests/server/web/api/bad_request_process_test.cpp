// Requests the server cannot act on, asked of the server program in front of the fake platform:
// each is answered in the form of its route (a JSON error object under /api/v1, the error page
// elsewhere), with 400 where the request is at fault, and the answer is valid UTF-8 whatever
// bytes the request held.
#include <gtest/gtest.h>

#include <iconv.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <ostream>
#include <string>

#include "lib/json/lookup.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/web/api/handmade_server.hpp"

namespace {

// Whether glibc's converter reads `text` as UTF-8 to its end, without the server's own helper.
bool reads_as_utf8(const std::string& text) {
  iconv_t converter = iconv_open("UTF-8", "UTF-8");
  std::string in = text;
  std::string out(text.size() + 16, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t converted = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  return converted != static_cast<std::size_t>(-1) && in_left == 0;
}

struct BadRequest {
  std::string name;
  std::string target;  // "<video>" stands for a video the platform plays
  int status;
  std::string content_type;
  std::string message;  // a part of the error page, or of the JSON error's text
};

void PrintTo(const BadRequest& c, std::ostream* out) { *out << c.name; }

class BadRequests : public ApiTest::HandmadeServer, public testing::WithParamInterface<BadRequest> {};

TEST_P(BadRequests, AreAnsweredInTheirRoutesFormAsValidUtf8) {
  const BadRequest& c = GetParam();
  std::string target = c.target;
  if (const std::size_t at = target.find("<video>"); at != std::string::npos) {
    const std::string video = VideosTest::playable_video_id();
    if (video.empty()) GTEST_SKIP() << "the recordings hold no video the platform plays";
    target.replace(at, 7, video);
  }
  const HttpTest::Reply reply = server->ask("GET", target);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), c.content_type);
  EXPECT_TRUE(reads_as_utf8(reply.body)) << reply.body;
  std::string text = reply.body;
  if (c.content_type == "application/json") {
    const boost::json::value answer = boost::json::parse(reply.body);  // refuses invalid UTF-8 too
    text = Json::as_string(answer, "error");
  }
  EXPECT_NE(text.find(c.message), std::string::npos) << reply.body;
}

// The replacement character, as the answers hold it in place of a byte that is no UTF-8.
const std::string kReplaced = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Table, BadRequests,
    testing::Values(
        // A size that is no number is the client's mistake, and its message is text.
        BadRequest{"storyboard_size_of_a_byte_that_is_no_utf8", "/api/v1/storyboards/<video>?width=%FF", 400,
                   "application/json", "Invalid Int32: \"" + kReplaced + "\""},
        BadRequest{"storyboard_size_of_a_broken_sequence", "/api/v1/storyboards/<video>?height=1%E2%82", 400,
                   "application/json", "Invalid Int32: \"1" + kReplaced + "\""},
        // No level is less than a pixel wide or high.
        BadRequest{"storyboard_width_below_one_pixel", "/api/v1/storyboards/<video>?width=-1", 400, "application/json",
                   "Invalid storyboard size"},
        BadRequest{"storyboard_height_of_no_pixel", "/api/v1/storyboards/<video>?height=0", 400, "application/json",
                   "Invalid storyboard size"},
        BadRequest{"post_comments_without_ucid", "/api/v1/post/UgkxPostId/comments", 400, "application/json",
                   "Missing query parameter: ucid"},
        BadRequest{"post_comments_with_an_overlong_continuation",
                   "/api/v1/post/UgkxPostId/comments?continuation=" + std::string(4097, 'A'), 400, "application/json",
                   "Continuation token too long"},
        BadRequest{"playback_without_host_or_mirrors", "/videoplayback?id=abc&itag=22", 400, "text/html",
                   "Missing &quot;host&quot; parameter"},
        BadRequest{"playback_with_an_empty_host_and_no_mirrors", "/videoplayback?host=&fvip=3", 400, "text/html",
                   "Missing &quot;host&quot; parameter"},
        BadRequest{"playback_path_with_a_name_without_value", "/videoplayback/id/abc/itag", 400, "text/html",
                   "needs a value"}),
    [](const testing::TestParamInfo<BadRequest>& info) { return info.param.name; });

}  // namespace
