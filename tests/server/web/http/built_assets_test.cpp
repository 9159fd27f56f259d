#include "server/web/http/static_assets_handler.hpp"

#include "tests/server/web/http/server_fixture.hpp"
#include "tests/support/inflate.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HttpTest::fetch;
using HttpTest::Reply;
using HttpTest::ServerTest;
using Pavona::Core::Task;

const fs::path kAssets = NIMBREL_ASSETS_DIR;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The assets folder as the build fills it, served by the handler: the addresses the pages
// name answer with the packages' files, and compressible ones have a sibling that holds the
// same bytes.
class BuiltAssets : public ServerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  BuiltAssets() { server_.add_handler(std::make_shared<Pavona::Http::StaticAssetsHandler>(kAssets.string())); }
};

TEST_P(BuiltAssets, AreServedPlainAndFromTheirSibling) {
  const std::string& address = GetParam();
  const std::string file = read_file(kAssets / address.substr(1));
  ASSERT_FALSE(file.empty()) << address << " is missing: the build fills " << kAssets;
  Reply plain, packed;
  serve([&](int port) -> Task<void> {
    plain = co_await fetch(port, "GET", address);
    packed = co_await fetch(port, "GET", address, "Accept-Encoding: gzip, deflate\r\n");
  });
  EXPECT_EQ(plain.status, 200);
  EXPECT_TRUE(plain.body == file);
  EXPECT_FALSE(plain.header("Content-Encoding"));
  EXPECT_EQ(packed.header("Content-Type"), plain.header("Content-Type"));
  if (address.ends_with(".woff") || address.ends_with(".woff2")) {
    EXPECT_FALSE(packed.header("Content-Encoding"));
  } else {
    ASSERT_EQ(packed.header("Content-Encoding"), "gzip");
    EXPECT_LT(packed.body.size(), file.size());
    EXPECT_TRUE(TestSupport::inflated(packed.body, TestSupport::Packing::Gzip) == file);
  }
}

INSTANTIATE_TEST_SUITE_P(PagesAddresses, BuiltAssets,
                         ::testing::Values("/css/pure-min.css", "/css/grids-responsive-min.css",
                                           "/css/ionicons.min.css", "/fonts/ionicons.woff2", "/fonts/ionicons.woff",
                                           "/fonts/ionicons.ttf", "/fonts/ionicons.eot", "/fonts/ionicons.svg",
                                           "/js/sse.js", "/videojs/video.js/video.js", "/videojs/video.js/video-js.css",
                                           "/css/default.css", "/js/watch.js", "/hashtag.svg"));

// Every font the icon style sheet names is among the files above.
TEST(BuiltAssetsLinks, TheIconStyleSheetNamesOnlyServedFonts) {
  const std::string css = read_file(kAssets / "css/ionicons.min.css");
  std::size_t count = 0;
  for (std::size_t at = css.find("url("); at != std::string::npos; at = css.find("url(", at + 1)) {
    std::size_t start = at + 4;
    if (css[start] == '"' || css[start] == '\'') ++start;
    ASSERT_EQ(css.compare(start, 3, "../"), 0) << css.substr(at, 40);
    const std::size_t end = css.find_first_of("\"'?#)", start);
    const std::string name = css.substr(start + 3, end - start - 3);
    EXPECT_TRUE(fs::is_regular_file(kAssets / name)) << name;
    ++count;
  }
  EXPECT_GT(count, 0u);
}

// The build writes only into the build folder: each of the project's own files is copied there
// as it is, and the source folder gets no package's copy and no ".gz" sibling.
TEST(BuiltAssetsSource, OwnFilesAreCopiedAndNothingIsMadeInTheSources) {
  const fs::path source = TestSupport::in_source("server/assets");
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), source);
    EXPECT_NE(relative.extension(), ".gz") << relative << " was made in the source folder";
    EXPECT_TRUE(read_file(kAssets / relative) == read_file(entry.path())) << relative << " is not copied as it is";
    ++count;
  }
  EXPECT_GT(count, 0u);
  for (const char* made : {"css/pure-min.css", "fonts", "js/sse.js", "videojs"}) {
    EXPECT_FALSE(fs::exists(source / made)) << made << " was made in the source folder";
  }
}

}  // namespace
