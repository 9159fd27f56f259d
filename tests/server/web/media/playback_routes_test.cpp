/*
 * Checks the answers that the playback routes give by themselves, without the media host:
 * redirects from the path and manifest forms to another form, and CORS preflights. Each case sends
 * one request through PlaybackFixture, which starts the server on first use and parses the raw
 * answer, so a redirect is seen as sent and not followed. Both tests end by checking that the fake
 * media host received no request.
 */
#include "server/web/media/video_playback.hpp"

#include "tests/server/web/media/playback_fixture.hpp"

#include <optional>
#include <string>

namespace PlaybackTest {
namespace {

// An empty location means that the answer must carry no Location header; the 400 case uses it.
struct FormCase {
  std::string name;
  std::string target;
  int status;
  std::optional<std::string> location;
};

class RouteFormTest : public PlaybackFixture, public ::testing::WithParamInterface<FormCase> {};

TEST_P(RouteFormTest, RedirectsToTheQueryForm) {
  const Relayed got = request(GetParam().target);
  EXPECT_EQ(got.status, GetParam().status);
  // Both sides are optionals, so this checks the exact value when one is wanted and absence when
  // none is.
  EXPECT_EQ(got.header("Location"), GetParam().location);
  if (GetParam().status == 302) {
    EXPECT_EQ(got.header("Access-Control-Allow-Origin"), "*");
  }
  // None of the forms asks the media host anything.
  EXPECT_EQ(media_.requests().size(), 0u);
}

// In path_form, mime takes both segments that follow it, and the slash between them comes out as
// %2F; the final slash adds no empty pair. In odd_segments, itag has no value, which gives 400
// instead of a redirect. The dash_path_form case drops its query and leads to the path form, so a
// client needs a second redirect to reach the query form.
INSTANTIATE_TEST_SUITE_P(
    Forms, RouteFormTest,
    ::testing::Values(FormCase{"path_form", "/videoplayback/id/abc/itag/22/mime/video/mp4/", 302,
                               "/videoplayback?id=abc&itag=22&mime=video%2Fmp4"},
                      FormCase{"repeated_name", "/videoplayback/id/abc/id/def", 302, "/videoplayback?id=abc&id=def"},
                      // Values of one name stay together, in the order the names first came.
                      FormCase{"repeated_name_later", "/videoplayback/id/abc/itag/22/id/def", 302,
                               "/videoplayback?id=abc&id=def&itag=22"},
                      FormCase{"decoded_then_encoded", "/videoplayback/t/a+b%2Fc/mime/audio/webm", 302,
                               "/videoplayback?t=a+b%2Fc&mime=audio%2Fwebm"},
                      FormCase{"odd_segments", "/videoplayback/id/abc/itag", 400, std::nullopt},
                      FormCase{"dash_query_form", "/api/manifest/dash/id/videoplayback?id=abc&itag=22", 302,
                               "/videoplayback?id=abc&itag=22"},
                      FormCase{"dash_path_form", "/api/manifest/dash/id/videoplayback/id/abc/itag/22?x=1", 302,
                               "/videoplayback/id/abc/itag/22"}),
    [](const auto& info) { return info.param.name; });

class PreflightTest : public PlaybackFixture, public ::testing::WithParamInterface<std::string> {};

// The Origin sent is a foreign one, yet the answer is the wildcard and not an echo of it. Range
// has to be among the allowed headers, since a player on another origin that sends it in a
// preflighted request would be blocked by the browser.
TEST_P(PreflightTest, AnswersTheCorsPreflight) {
  const Relayed got = request(GetParam(), "Origin: https://elsewhere.example\r\n", "OPTIONS");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(got.header("Access-Control-Allow-Methods"), "GET, OPTIONS");
  EXPECT_EQ(got.header("Access-Control-Allow-Headers"), "Content-Type, Range");
  // The header itself must be absent; an empty value would still fail here.
  EXPECT_FALSE(got.header("Content-Type"));
  EXPECT_EQ(got.body, "");
  EXPECT_EQ(media_.requests().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, PreflightTest,
                         ::testing::Values("/videoplayback?id=1", "/videoplayback/id/1",
                                           "/api/manifest/dash/id/videoplayback",
                                           "/api/manifest/dash/id/videoplayback/id/1"));

}  // namespace
}  // namespace PlaybackTest
