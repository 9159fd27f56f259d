// The fake platform that scripts/run --recordings starts for a person trying the pages answers
// the thumbnails and avatars its recordings do not hold with a placeholder picture, which the
// real server program relays; the tests' platform leaves them unanswered (404).
#include "tests/support/fake_platform/fake_platform.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/server/startup/server_process.hpp"
#include "tests/support/http_test_client.hpp"

namespace {

struct PictureCase {
  const char* name;
  std::string target;
};

class PlaceholderPictures : public testing::TestWithParam<PictureCase> {};

TEST_P(PlaceholderPictures, ShowWhereNoRecordingHoldsThePicture) {
  for (const bool placeholders : {true, false}) {
    SCOPED_TRACE(placeholders ? "with placeholders" : "without");
    TestSupport::FakePlatform::Options options;
    options.placeholder_images = placeholders;
    TestSupport::FakePlatform platform(options);
    StartupTest::ReadyServer server(platform.environment());
    ASSERT_NE(server.port(), 0) << server.process().out();
    const HttpTest::Reply reply = server.ask("GET", GetParam().target);
    if (placeholders) {
      EXPECT_EQ(reply.status, 200) << reply.body;
      // A raster picture: the server relays no SVG.
      EXPECT_EQ(reply.header("Content-Type"), "image/png");
      EXPECT_TRUE(reply.body.starts_with("\x89PNG\r\n\x1a\n")) << reply.body.size() << " bytes";
    } else {
      EXPECT_EQ(reply.status, 404) << reply.body;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PlaceholderPictures,
                         testing::Values(PictureCase{"Thumbnail", "/vi/unrecorded1/mqdefault.jpg"},
                                         PictureCase{"Avatar",
                                                     "/ggpht/ytc/unrecordedavatar=s88-c-k-c0x00ffffff-no-rj"}),
                         [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace
