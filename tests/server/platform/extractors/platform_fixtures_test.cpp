/*
 * Checks how recorded platform exchanges are keyed and read from disk. The first half is a table
 * that turns a method, URL and JSON body into the key of a request. The second half writes a small
 * recording folder under the temporary directory, reads it back through PlatformFixtures, and
 * removes it after each test. It covers plain and gzip files, their order, the parts of a request
 * and response, and the errors for input that cannot be read.
 */
#include "tests/support/platform_fixtures.hpp"

#include "lib/json/parse.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using TestSupport::PlatformRequestKey;

// `body` is JSON text that the test parses, so a request without a body is written as "null", not
// as an empty string. `want` lists the path, the field that was chosen and its value.
struct KeyCase {
  std::string method;
  std::string url;
  std::string body;
  PlatformRequestKey want;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.url << " " << c.body; }

class PlatformRequestKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(PlatformRequestKeys, ChooseByPathThenTheFirstKeyField) {
  EXPECT_EQ(TestSupport::platform_request_key(GetParam().method, GetParam().url, Json::parse(GetParam().body)),
            GetParam().want);
}

// The path loses its host and query. `continuation` is chosen although `browseId` is there too.
// Some values join a second field after a line break: `videoId` V with `playlistId` P gives
// "V\nP", and `browseId` takes `params` along, while a search leaves `params` out. The GET is
// keyed by its query string, and a body without a key field leaves both field and value empty.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlatformRequestKeys,
    testing::Values(KeyCase{"POST",
                            "https://www.youtube.com/youtubei/v1/browse?prettyPrint=false",
                            R"({"context": {}, "continuation": "C", "browseId": "B"})",
                            {"/youtubei/v1/browse", "continuation", "C"}},
                    KeyCase{"POST",
                            "/youtubei/v1/next",
                            R"({"videoId": "V", "playlistId": "P"})",
                            {"/youtubei/v1/next", "videoId", "V\nP"}},
                    KeyCase{"POST", "/youtubei/v1/next", R"({"videoId": "V"})", {"/youtubei/v1/next", "videoId", "V"}},
                    KeyCase{"POST",
                            "/youtubei/v1/browse",
                            R"({"browseId": "UC1", "params": "EgZ2"})",
                            {"/youtubei/v1/browse", "browseId", "UC1\nEgZ2"}},
                    KeyCase{"POST",
                            "/youtubei/v1/search",
                            R"({"query": "q", "params": "x"})",
                            {"/youtubei/v1/search", "query", "q"}},
                    KeyCase{"POST",
                            "/youtubei/v1/navigation/resolve_url",
                            R"({"url": "https://u"})",
                            {"/youtubei/v1/navigation/resolve_url", "url", "https://u"}},
                    KeyCase{"GET",
                            "https://www.youtube.com/feeds/videos.xml?channel_id=UC1",
                            "null",
                            {"/feeds/videos.xml", "query string", "channel_id=UC1"}},
                    KeyCase{"POST", "/youtubei/v1/player", R"({"context": {}})", {"/youtubei/v1/player", "", ""}}));

// Gives each test a new folder with one empty case, "one". The process id in its name keeps test
// processes running at the same time apart, and TearDown runs even after a failed assertion, so no
// files stay behind for the next test.
class PlatformFixtureFolder : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("platform_fixtures_" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "cases" / "one");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const fs::path& file, const std::string& text, bool compressed) {
    if (compressed) {
      gzFile out = gzopen(file.c_str(), "wb");
      gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
      // Closing writes out the buffered data and the gzip trailer, so the file is complete only
      // after this call.
      gzclose(out);
    } else {
      // The temporary stream closes at the end of the statement, so the text is on disk before a
      // test reads it.
      std::ofstream(file) << text;
    }
  }

  fs::path folder_;
};

// 02 is written before 01, so the expected order can only come from the file names, not from the
// order of writing. One file is plain and the other gzip, which shows that both kinds are sorted
// together.
TEST_F(PlatformFixtureFolder, ReadsPlainAndCompressedExchangesInOrder) {
  write(folder_ / "cases" / "one" / "02.json",
        R"({"request": {"method": "POST", "url": "https://www.youtube.com/youtubei/v1/search?a=1",
             "body": {"query": "cats"}},
            "response": {"status": 200, "headers": {"Content-Type": "application/json"},
                         "body": "{\"x\": 1}"}})",
        false);
  write(folder_ / "cases" / "one" / "01.json.gz",
        R"({"request": {"method": "GET", "url": "https://www.youtube.com/results?search_query=", "body": null},
            "response": {"status": 404, "headers": {}, "body": "<html></html>"}})",
        true);
  TestSupport::PlatformFixtures fixtures(folder_);
  ASSERT_EQ(fixtures.cases(), std::vector<std::string>{"one"});
  std::vector<TestSupport::PlatformExchange> exchanges = fixtures.exchanges("one");
  // Asserted rather than expected, because the lines below index both entries.
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].file_name, "01.json.gz");
  EXPECT_EQ(exchanges[0].request.method, "GET");
  EXPECT_TRUE(exchanges[0].request.body.is_null());
  EXPECT_EQ(exchanges[0].response.status, 404);
  EXPECT_EQ(exchanges[1].request.host(), "www.youtube.com");
  EXPECT_EQ(exchanges[1].request.path(), "/youtubei/v1/search");
  EXPECT_EQ(exchanges[1].request.query(), "a=1");
  EXPECT_EQ(exchanges[1].request.key(), (PlatformRequestKey{"/youtubei/v1/search", "query", "cats"}));
  // The recording spells it "Content-Type": the lookup ignores case.
  EXPECT_EQ(exchanges[1].response.header("content-type"), "application/json");
  // The recording holds the body as a JSON string, so its escapes are resolved and its inner
  // spacing is kept.
  EXPECT_EQ(exchanges[1].response.body, R"({"x": 1})");

  // The cases folder itself may be named too.
  EXPECT_EQ(TestSupport::PlatformFixtures(folder_ / "cases").cases().size(), 1u);
}

TEST_F(PlatformFixtureFolder, RefusesFilesOfAnotherFormat) {
  write(folder_ / "cases" / "one" / "01.json", R"({"request": {}})", false);
  // The request has no members and the response is absent. Construction and reading stand in one
  // statement, so an exception from either satisfies the check.
  EXPECT_THROW(TestSupport::PlatformFixtures(folder_).exchanges("one"), std::runtime_error);
  // Left in place, this file would raise again and hide what the cut file does.
  fs::remove(folder_ / "cases" / "one" / "01.json");
  // A compressed file cut short.
  const fs::path cut = folder_ / "cases" / "one" / "01.json.gz";
  write(cut, R"({"request": {"method": "GET", "url": "https://www.youtube.com/", "body": null}})", true);
  // Half the length loses at least the trailer, so the gzip stream has no proper end.
  fs::resize_file(cut, fs::file_size(cut) / 2);
  EXPECT_THROW(TestSupport::PlatformFixtures(folder_).exchanges("one"), std::runtime_error);
  // A folder that does not exist is refused by the constructor itself, before any case is asked
  // for.
  EXPECT_THROW(TestSupport::PlatformFixtures(folder_ / "missing"), std::runtime_error);
}

}  // namespace
