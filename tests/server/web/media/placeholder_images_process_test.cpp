// The fake platform that scripts/run --recordings starts for a person trying the pages answers
// the thumbnails, avatars and banners its recordings do not hold with a placeholder picture of
// their shape, which the real server program relays; the tests' platform leaves them unanswered
// (404).
#include "tests/support/fake_platform/fake_platform.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "tests/server/startup/server_process.hpp"
#include "tests/support/http_test_client.hpp"

namespace {

struct PictureCase {
  const char* name;
  std::string target;
  bool wide = false;  // a banner: many times wider than high; else a square
};

// The width and height a PNG's header gives.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  const auto at = [&png](std::size_t i) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 3]));
  };
  if (png.size() < 24) return {0, 0};
  return {at(16), at(20)};
}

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
      // Of the shape of the picture it stands for, so that a page draws it where that one goes.
      const auto [width, height] = png_size(reply.body);
      ASSERT_GT(height, 0u);
      if (GetParam().wide) {
        EXPECT_GE(width, 4 * height) << width << "x" << height;
      } else {
        EXPECT_EQ(width, height);
      }
    } else {
      EXPECT_EQ(reply.status, 404) << reply.body;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PlaceholderPictures,
                         testing::Values(PictureCase{"Thumbnail", "/vi/unrecorded1/mqdefault.jpg"},
                                         PictureCase{"Avatar", "/ggpht/ytc/unrecordedavatar=s88-c-k-c0x00ffffff-no-rj"},
                                         PictureCase{"Banner",
                                                     "/ggpht/unrecordedbanner=w2560-fcrop64=1,00005a57ffffa5a8-k-"
                                                     "c0xffffffff-no-nd-rj",
                                                     true}),
                         [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace
