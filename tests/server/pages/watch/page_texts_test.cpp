// The texts the embed page and the download route read from a request or a platform page.
#include "server/pages/watch/page_texts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// An empty want means that no run of ids was found, which is different from an empty list.
struct SeriesCase {
  std::string text;
  std::optional<std::vector<std::string>> want;
};

void PrintTo(const SeriesCase& c, std::ostream* out) { *out << c.text; }

class VideoSeries : public ::testing::TestWithParam<SeriesCase> {};

// An id is eleven letters, digits, hyphens or underscores; a run is such ids joined by single
// commas, and it begins at the first place where one fits.
TEST_P(VideoSeries, FirstRunOfIds) { EXPECT_EQ(Pavona::Routes::Embed::video_series(GetParam().text), GetParam().want); }

// An id is cut after eleven characters: "abcdefghijkl" loses its "l", and "%20abcdefghijk" starts
// at the "2" and gives "20abcdefghi". A double comma or a short piece such as ",x" ends the run.
INSTANTIATE_TEST_SUITE_P(Texts, VideoSeries,
                         ::testing::Values(SeriesCase{"", std::nullopt}, SeriesCase{"abcdefghij", std::nullopt},
                                           SeriesCase{"a,b,c", std::nullopt},
                                           SeriesCase{"abcdefghijk", {{"abcdefghijk"}}},
                                           SeriesCase{"abcdefghijkl", {{"abcdefghijk"}}},
                                           SeriesCase{"!!abcdefghijk,ABCDEFGHIJK,x", {{"abcdefghijk", "ABCDEFGHIJK"}}},
                                           SeriesCase{"abcdefghijk,,ABCDEFGHIJK", {{"abcdefghijk"}}},
                                           SeriesCase{"a-_defghijk,0123456789A,0123456789B",
                                                      {{"a-_defghijk", "0123456789A", "0123456789B"}}},
                                           SeriesCase{"%20abcdefghijk", {{"20abcdefghi"}}}));

TEST(LiveVideoId, FirstCompleteMatch) {
  using Pavona::Routes::Embed::live_video_id;
  EXPECT_EQ(live_video_id(R"({"video_id":"abcdefghijk"})"), "abcdefghijk");
  // The first value has fourteen characters, so no closing quote follows the eleventh and the
  // search goes on to the next one.
  EXPECT_EQ(live_video_id(R"("video_id":"toolongvideoid","video_id":"abcdefghijk")"), "abcdefghijk");
  // The match is literal: a space after the colon is enough to miss it, as is the missing closing
  // quote below.
  EXPECT_EQ(live_video_id(R"("video_id": "abcdefghijk")"), std::nullopt);
  EXPECT_EQ(live_video_id(R"("video_id":"abcdefghijk)"), std::nullopt);
  EXPECT_EQ(live_video_id(""), std::nullopt);
  // Underscore and hyphen stay; the space, slash, percent sign and the whole of the two-byte
  // letter go.
  EXPECT_EQ(Pavona::Routes::Embed::clean_list_id("PL a/b_c-d%ü"), "PLab_c-d");
}

struct NameCase {
  std::string title;
  std::string ext;
  std::string want;
};

// Shows the wanted name, as the titles here can hold control characters.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.want; }

class DownloadFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadFileName, LosesControlCharactersAndSeparators) {
  EXPECT_EQ(Pavona::Routes::Download::file_name(GetParam().title, "abcdefghijk", GetParam().ext), GetParam().want);
}

// Separators go but dots stay, so "../../etc/passwd" becomes "....etcpasswd". The extension is
// treated alike: "../webm" becomes "..webm" after the joining dot. The explicit length 8 keeps the
// bytes behind the NUL.
INSTANTIATE_TEST_SUITE_P(Names, DownloadFileName,
                         ::testing::Values(NameCase{"My clip", "mp4", "My clip-abcdefghijk.mp4"},
                                           NameCase{"../../etc/passwd", "mp4", "....etcpasswd-abcdefghijk.mp4"},
                                           NameCase{"a\\b\r\nContent-Type: x\x7f\t", "en.vtt",
                                                    "abContent-Type: x-abcdefghijk.en.vtt"},
                                           NameCase{"Ünïcode ✓", "../webm", "Ünïcode ✓-abcdefghijk...webm"},
                                           NameCase{std::string("nul\0byte", 8), "mp4", "nulbyte-abcdefghijk.mp4"}));

}  // namespace
