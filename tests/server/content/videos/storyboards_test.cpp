// Storyboard levels read from the information document, their proxied addresses, and the
// WebVTT sprite map of one level.
#include "server/content/videos/storyboards.hpp"

#include "lib/json/error.hpp"
#include "server/base/text/text_errors.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Pavona::Videos::Storyboard;
using Pavona::Videos::StoryboardError;

// The storyboards key is left out altogether when the text is empty, which is how the tests
// describe a video without one. The length matters for levels whose spec gives an interval of 0.
Pavona::Video video_with(const std::string& storyboards, int length = 0) {
  std::string info = "{\"lengthSeconds\":" + std::to_string(length);
  if (!storyboards.empty()) info += ",\"storyboards\":" + storyboards;
  info += "}";
  return Pavona::Video{"abcdefghijk", boost::json::parse(info).as_object(), {}};
}

// The spec goes into the JSON text unescaped, so a backslash sequence in it is resolved by the
// JSON parser.
std::string regular(const std::string& spec) { return R"({"playerStoryboardSpecRenderer":{"spec":")" + spec + "\"}}"; }

std::vector<Storyboard> levels_of(const std::string& storyboards, int length = 0, const std::string& base = "") {
  return Pavona::Videos::storyboards(video_with(storyboards, length), base);
}

// $L is to be filled with the level's number, counted from 0, and $N with the level's name. A name
// such as M$M keeps its own placeholder, which stands for the sheet number and is filled in only
// by the sprite map.
constexpr const char* kBase = "https://i9.ytimg.com/sb/abcdefghijk/storyboard3_L$L/$N.jpg?sqp=xyz";

// Both specs are present and the live one wins, so one level comes back instead of the regular
// list. Its address is the text before the first #; the rest of the live spec is not used for the
// numbers, which are fixed, with -1 for the unknown frame and sheet counts.
TEST(Storyboards, LiveSpecGivesOneFixedLevelAtItsFirstPiece) {
  const auto levels =
      levels_of(R"({"playerLiveStoryboardSpecRenderer":{"spec":"https://i.ytimg.com/sb/id/live/M$M.jpg?rs=1#a#b"},)"
                R"("playerStoryboardSpecRenderer":{"spec":"https://i.ytimg.com/x|1#1#1#1#1#1#a#b"}})");
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].url.text(), "https://i.ytimg.com/sb/id/live/M$M.jpg?rs=1");
  EXPECT_EQ(levels[0].proxied_url.text(), "/sb/i/id/live/M$M.jpg?rs=1");
  EXPECT_EQ((std::vector<int>{levels[0].width, levels[0].height, levels[0].count, levels[0].interval, levels[0].rows,
                              levels[0].columns, levels[0].images_count}),
            (std::vector<int>{106, 60, -1, 5000, 3, 3, -1}));
}

TEST(Storyboards, EachLevelFillsItsNumberNameAndSignature) {
  // Levels are separated by | after the address. A level starts with width, height and frame
  // count, then has the two sheet sides, the interval in milliseconds, the name and the signature.
  // An interval of 0 is worked out from the video's length: 250 * 1000 / 100 = 2500.
  const auto levels = levels_of(regular(std::string(kBase) + "|48#27#100#10#10#0#default#s0|"
                                                             "80#45#101#5#5#2000#M$M#s1|160#90#100#5#5#1000#M$M#s2"),
                                250, "https://nimbrel.example");
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].url.text(), "https://i9.ytimg.com/sb/abcdefghijk/storyboard3_L0/default.jpg?sqp=xyz&sigh=s0");
  EXPECT_EQ(levels[1].url.text(), "https://i9.ytimg.com/sb/abcdefghijk/storyboard3_L1/M$M.jpg?sqp=xyz&sigh=s1");
  EXPECT_EQ(levels[2].proxied_url.text(),
            "https://nimbrel.example/sb/i9/abcdefghijk/storyboard3_L2/M$M.jpg?sqp=xyz&sigh=s2");
  // 100 frames over 250 s; 100 frames in sheets of 10 x 10; 101 frames in sheets of 5 x 5.
  EXPECT_EQ(levels[0].interval, 2500);
  EXPECT_EQ(levels[0].images_count, 1);
  // 101 / 25 is 4.04, and the last, partly filled sheet counts as a whole one, so the division
  // rounds up.
  EXPECT_EQ(levels[1].images_count, 5);
  EXPECT_EQ(levels[2].images_count, 4);
  EXPECT_EQ((std::vector<int>{levels[1].width, levels[1].height, levels[1].count, levels[1].columns, levels[1].rows,
                              levels[1].interval}),
            (std::vector<int>{80, 45, 101, 5, 5, 2000}));
}

TEST(Storyboards, SignatureReplacesEveryEarlierOneInItsPlace) {
  const auto levels =
      levels_of(regular("https://i.ytimg.com/sb/id/L$L/$N.jpg?a=1&sigh=old&b=x+y&sigh=older|1#1#1#1#1#1#n#new+sig"));
  ASSERT_EQ(levels.size(), 1u);
  // The new signature takes the place of the first sigh, and the later one disappears. Its plus
  // sign is escaped as %2B, while the plus in b=x+y passes through as it was.
  EXPECT_EQ(levels[0].url.query, "a=1&sigh=new%2Bsig&b=x+y");
}

TEST(Storyboards, PathOutsideSbIsKeptWholeAfterTheAuthority) {
  const auto levels = levels_of(regular("https://i3.ytimg.com/vi/id/L$L.jpg|1#1#1#1#1#1#n#s"));
  ASSERT_EQ(levels.size(), 1u);
  // A leading /sb is dropped from the path because the proxied address supplies its own. This path
  // has none, so it follows the slash after the authority with its own slash, giving two in a row.
  EXPECT_EQ(levels[0].proxied_url.text(), "/sb/i3//vi/id/L0.jpg?sigh=s");
}

// The last text is a spec with an address but no | and so no levels; like a missing key, it gives
// an empty list and not an error.
TEST(Storyboards, NoDescriptionGivesNoLevels) {
  for (const std::string& storyboards :
       {std::string(), std::string("{}"), std::string(R"({"playerStoryboardSpecRenderer":{}})"),
        regular("https://i.ytimg.com/sb/id/x.jpg")}) {
    EXPECT_TRUE(levels_of(storyboards).empty()) << storyboards;
  }
}

struct BadSpec {
  std::string storyboards;
  std::string message;  // empty: only the error's type is checked
};

class UnreadableStoryboards : public testing::TestWithParam<BadSpec> {};

TEST_P(UnreadableStoryboards, EndTheRequest) {
  try {
    levels_of(GetParam().storyboards, 0);
    // Reached when nothing was thrown; it records the failure and returns, so the handler below
    // does not run.
    FAIL() << "no error";
  } catch (const std::exception& error) {
    if (!GetParam().message.empty()) {
      EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
  }
}

// The first spec has seven parts and lacks the signature. 4294967296 is 2^32 and doesn't fit an
// Int32 as it stands, while 65536 * 65536 reaches the same value only when the sheet sides are
// multiplied. A sheet side of 0 would make the sheet count divide by zero, and a frame count of 0
// with an interval of 0 would do so for the interval; both are reported as overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableStoryboards,
    testing::Values(BadSpec{regular("https://i.ytimg.com/x|1#1#1#1#1#1#n"), "Index out of bounds"},
                    BadSpec{regular("https://i.ytimg.com/x|1#1x#1#1#1#1#n#s"), "Invalid Int32: \"1x\""},
                    BadSpec{regular("https://i.ytimg.com/x|1#1#4294967296#1#1#1#n#s"), "Invalid Int32: \"4294967296\""},
                    BadSpec{regular("https://i.ytimg.com/x|1#1#1#65536#65536#1#n#s"), "Arithmetic overflow"},
                    BadSpec{regular("https://i.ytimg.com/x|1#1#1#0#1#1#n#s"), "Arithmetic overflow"},
                    BadSpec{regular("https://i.ytimg.com/x|1#1#0#1#1#0#n#s"), "Arithmetic overflow"},
                    BadSpec{regular("https://img.example.com/x|1#1#1#1#1#1#n#s"), "Match not found"},
                    BadSpec{regular("/relative/x|1#1#1#1#1#1#n#s"), "Match not found"},
                    BadSpec{R"({"playerStoryboardSpecRenderer":{"spec":5}})", ""},
                    BadSpec{R"({"playerLiveStoryboardSpecRenderer":{"spec":null}})", ""}));

TEST(Storyboards, NumberPartsAllowBlanksAroundThem) {
  // The doubled backslash leaves \t in the JSON text, which the parser turns into a real tab, so
  // spaces and a tab are both covered.
  const auto levels = levels_of(regular("https://i.ytimg.com/x| 10 #\\t20#30#1#1#7#n#s"));
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].width, 10);
  EXPECT_EQ(levels[0].height, 20);
}

struct AuthorityCase {
  std::string host;
  std::string authority;  // empty: no match
};

class ImageHost : public testing::TestWithParam<AuthorityCase> {};

TEST_P(ImageHost, NamesTheProxiedAuthority) {
  Pavona::Web::Url url = Pavona::Web::Url::parse("https://" + GetParam().host + "/sb/p.jpg?q=1");
  // Storyboard::make builds the proxied address itself, so a host that does not match is refused
  // there, before a Storyboard exists.
  if (GetParam().authority.empty()) {
    EXPECT_THROW(Storyboard::make(url, 1, 1, 1, 1, 1, 1, 1, ""), StoryboardError);
    return;
  }
  EXPECT_EQ(Storyboard::make(url, 1, 1, 1, 1, 1, 1, 1, "").proxied_url.text(),
            "/sb/" + GetParam().authority + "/p.jpg?q=1");
}

// The host is searched rather than compared whole: xi1 matches from its i onwards. The character
// before ytimg.com need not be a dot, as i-ytimg.com shows, and at most one digit may follow the
// i, so i12 fails.
INSTANTIATE_TEST_SUITE_P(Cases, ImageHost,
                         testing::Values(AuthorityCase{"i.ytimg.com", "i"}, AuthorityCase{"i9.ytimg.com", "i9"},
                                         AuthorityCase{"xi1.ytimg.com", "i1"}, AuthorityCase{"i-ytimg.com", "i"},
                                         AuthorityCase{"i12.ytimg.com", ""}, AuthorityCase{"ytimg.com", ""},
                                         AuthorityCase{"i.example.com", ""}));

// Splits a map into its cues, skipping the header. Every cue has to end in a blank line, the last
// one too, since the loop steps on from that ending. A map of only the header gives an empty list.
std::vector<std::string> cues(const std::string& map) {
  std::vector<std::string> out;
  std::size_t at = map.find("\n\n") + 2;
  while (at < map.size()) {
    const std::size_t end = map.find("\n\n", at);
    out.push_back(map.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// The frame count is derived so that every sheet is full; the tests choose only the grid, the
// number of sheets and the interval.
Storyboard level(int rows, int columns, int images, int interval = 2000) {
  return Storyboard::make(Pavona::Web::Url::parse("https://i.ytimg.com/sb/id/L1/M$M.jpg?sqp=a&sigh=b"), 160, 90,
                          rows * columns * images, interval, rows, columns, images, "https://n.example");
}

// Frames run along a row, then down the rows, then on to the next sheet. Frame 6 is row 1, column
// 1, at x 160 and y 90. Frame 49 is number 24 of sheet 1, at x 4 * 160 = 640 and y 4 * 90 = 360,
// and starts at 49 * 2 = 98 seconds. The cut is 158 wide, two less than the frame's 160, while the
// steps stay at 160.
TEST(SpriteMap, CutsEveryFrameOutOfItsSheet) {
  const std::string map = Pavona::Videos::sprite_map(level(5, 5, 2));
  ASSERT_TRUE(map.starts_with("WEBVTT\n\n"));
  const auto list = cues(map);
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0], "00:00:00.000 --> 00:00:02.000\nhttps://n.example/sb/i/id/L1/M0.jpg?sqp=a&sigh=b#xywh=0,0,158,90");
  EXPECT_EQ(list[5],
            "00:00:10.000 --> 00:00:12.000\nhttps://n.example/sb/i/id/L1/M0.jpg?sqp=a&sigh=b#xywh=0,90,158,90");
  EXPECT_EQ(list[6],
            "00:00:12.000 --> 00:00:14.000\nhttps://n.example/sb/i/id/L1/M0.jpg?sqp=a&sigh=b#xywh=160,90,158,90");
  EXPECT_EQ(list[25],
            "00:00:50.000 --> 00:00:52.000\nhttps://n.example/sb/i/id/L1/M1.jpg?sqp=a&sigh=b#xywh=0,0,158,90");
  EXPECT_EQ(list[49],
            "00:01:38.000 --> 00:01:40.000\nhttps://n.example/sb/i/id/L1/M1.jpg?sqp=a&sigh=b#xywh=640,360,158,90");
}

TEST(SpriteMap, EmptySheetsGiveOnlyTheHeader) {
  for (const auto& [rows, columns, images] : {std::tuple{0, 5, 2}, std::tuple{5, 0, 2}, std::tuple{5, 5, 0}}) {
    EXPECT_EQ(Pavona::Videos::sprite_map(level(rows, columns, images)), "WEBVTT\n\n");
  }
}

TEST(SpriteMap, TimesPastADayKeepTheirHours) {
  // The interval is 25 hours and 1 ms, so the second cue ends at twice that, 50 hours and 2 ms.
  // Hours run on past 24 instead of wrapping into days.
  const auto list = cues(Pavona::Videos::sprite_map(level(1, 2, 1, 25 * 3'600'000 + 1)));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[1].starts_with("25:00:00.001 --> 50:00:00.002\n")) << list[1];
}

TEST(SpriteMap, RefusesDescriptionsOfTooManyFrames) {
  // 100 * 100 * 11 is 110,000 frames, refused by number alone, as the times and offsets would
  // still fit. The next case has just three frames, but the third starts at x 2 * 1,100,000,000,
  // beyond an Int32.
  EXPECT_THROW(Pavona::Videos::sprite_map(level(100, 100, 11)), StoryboardError);
  EXPECT_THROW(Pavona::Videos::sprite_map(Storyboard::make(Pavona::Web::Url::parse("https://i.ytimg.com/a"),
                                                           1'100'000'000, 1, 3, 1, 1, 3, 1, "")),
               Pavona::ArithmeticOverflow);
}

}  // namespace
