// The detail page's rules without a toolkit: the layout at the widths where it changes, the
// document's offset after a resize, times in texts as seek links, the seek links read back,
// the recommendations kept, what each section's body shows, the cache controls' texts and the
// right-click menu's items.
#include "app/player/video_detail_layout.hpp"
#include "app/player/video_detail_sections.hpp"
#include "app/player/video_timestamp_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Nimbrel;

namespace {

// The ratio as a quotient in doubles, so 896 / k169 gives the 504 expected below to well within
// the tolerance of the comparisons.
constexpr double k169 = 16.0 / 9.0;

// The expected numbers follow from a few sums. Content is the width less 24 on both sides, held
// between 0 and 1440. Beside a side column of 308 and a gap of 28, the main column takes the rest,
// so a width of 1280 gives 1232 and 896. Outside theater the player is the largest box of the
// given ratio within the main column and the height less 48, centred across the column. At
// 1280x500 that leaves a height of 452, a width of 803.5556 and an x of 24 + (896 - 803.5556) / 2
// = 70.2222.
TEST(VideoDetailLayoutTest, WorkedValuesAtTheWidthsWhereItChanges) {
  // Inputs come first, then the expected values. Without a side column, main and sideWidth both
  // equal content, because the sections that would stand beside the video get the full content
  // width.
  struct Case {
    double width, height;
    bool theater;
    double aspect;
    bool side;
    double content, main, sideWidth, playerW, playerH, x, y;
  };
  // A ratio that is not a number compares false with everything, so it needs a row of its own
  // beside zero, negative and infinite ratios.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Theater drops the insets and fits the player to the whole area: 2000x900 allows a height of
  // 900, so the width is 1600 and x is (2000 - 1600) / 2 = 200. The column sizes stay as they are
  // without theater. When the ratio or the height leaves no room, the player's size is zero and
  // its x falls on the middle of the main column, 24 + 896 / 2 = 472.
  const Case cases[] = {
      {1280, 800, false, k169, true, 1232, 896, 308, 896, 504, 24, 24},
      {1280, 800, true, k169, true, 1232, 896, 308, 1280, 720, 0, 0},
      {1280, 500, false, k169, true, 1232, 896, 308, 803.5556, 452, 70.2222, 24},
      {1000, 600, false, k169, false, 952, 952, 952, 952, 535.5, 24, 24},
      // The side column starts at exactly 1080.
      {1080, 900, false, k169, true, 1032, 696, 308, 696, 391.5, 24, 24},
      {1079, 900, false, k169, false, 1031, 1031, 1031, 1031, 579.9375, 24, 24},
      // Very wide: the content stops at 1440 and is centred; theater uses the whole width.
      {2000, 1400, false, k169, true, 1440, 1104, 308, 1104, 621, 280, 24},
      {2000, 1400, true, k169, true, 1440, 1104, 308, 2000, 1125, 0, 0},
      {2000, 900, true, k169, true, 1440, 1104, 308, 1600, 900, 200, 0},
      // A tall video in a low area.
      {1000, 600, false, 9.0 / 16.0, false, 952, 952, 952, 310.5, 552, 344.75, 24},
      // No usable ratio, no room.
      {1280, 800, false, 0, true, 1232, 896, 308, 0, 0, 472, 24},
      {1280, 800, false, -1, true, 1232, 896, 308, 0, 0, 472, 24},
      {1280, 800, false, inf, true, 1232, 896, 308, 0, 0, 472, 24},
      {1280, 800, false, nan, true, 1232, 896, 308, 0, 0, 472, 24},
      {1280, 40, false, k169, true, 1232, 896, 308, 0, 0, 472, 24},
      {30, 800, false, k169, false, 0, 0, 0, 0, 0, 15, 24},
  };
  for (const Case& c : cases) {
    // The rows share one set of checks, so the trace is what tells a failing row from the others.
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << (c.theater ? " theater" : "") << " ratio "
                                      << c.aspect);
    const VideoDetailLayout l({c.width, c.height}, c.theater, c.aspect);
    EXPECT_EQ(l.usesSideColumn, c.side);
    // The inset is the same in theater, although the player itself then starts at y 0; the two
    // values must not be derived from each other.
    EXPECT_EQ(l.topInset, 24);
    // The table rounds to four decimals, 803.5556 for 803.5555 and so on, so the sizes and
    // positions need a tolerance where the inset can be compared exactly.
    EXPECT_NEAR(l.contentWidth, c.content, 1e-3);
    EXPECT_NEAR(l.mainColumnWidth, c.main, 1e-3);
    EXPECT_NEAR(l.sideColumnWidth, c.sideWidth, 1e-3);
    EXPECT_NEAR(l.playerSize.width, c.playerW, 1e-3);
    EXPECT_NEAR(l.playerSize.height, c.playerH, 1e-3);
    EXPECT_NEAR(l.playerOrigin.x, c.x, 1e-3);
    EXPECT_NEAR(l.playerOrigin.y, c.y, 1e-3);
  }
}

// The height is the larger of content and view, and the offset is held between 0 and height less
// view. With content 1500, view 800 and a remembered 1200, the last valid offset is 1500 - 800 =
// 700. An infinite content height counts as no content, so the document is as tall as the view and
// the offset can only be 0.
TEST(VideoDetailLayoutTest, TheDocumentNeverEndsAboveTheViewAndKeepsAValidOffset) {
  struct Case {
    double content, view, remembered;
    double height, offset;
  };
  const Case cases[] = {
      {3000, 800, 500, 3000, 500},
      // Shorter than the view: stretched to it, offset back to 0.
      {300, 800, 0, 800, 0},
      {300, 800, 250, 800, 0},
      // The content shrank: an offset past the new end is pulled back to the last valid one.
      {1500, 800, 1200, 1500, 700},
      {std::numeric_limits<double>::infinity(), 800, 40, 800, 0},
      {2000, 800, -30, 2000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.content << " in " << c.view << " at " << c.remembered);
    // The second function gets the height the first one returned, not the raw content height. With
    // content 300 in a view of 800 the raw value would make the largest offset negative.
    const double height = detailDocumentHeight(c.content, c.view);
    // Exact comparison is fine here, because the table holds whole numbers that doubles represent
    // without rounding.
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(clampedDocumentOffset(c.remembered, height, c.view), c.offset);
  }
}

// patternCompiled() reports state of the whole process, so the order of tests matters: a test that
// asks for times and runs before this one, by its place in the program or through shuffling, makes
// the first check on the flag fail.
TEST(VideoTimestampTextTest, TextWithoutAColonNeverCompilesThePattern) {
  // Runs first in this program: nothing before it asked for a time.
  EXPECT_TRUE(VideoTimestampText::matches("no times here, 12 34", std::nullopt).empty());
  EXPECT_FALSE(VideoTimestampText::patternCompiled());
  // Called for its side effect alone: a text with a colon is what makes the pattern compile.
  VideoTimestampText::matches("at 1:00", std::nullopt);
  EXPECT_TRUE(VideoTimestampText::patternCompiled());
}

// Seconds are hours * 3600 + minutes * 60 + seconds, so 1:02:03 is 3600 + 120 + 3 = 3723. The
// leading part may have one or two digits, the later parts need exactly two and stay below 60,
// which is why 4:60, 1:60:00 and 123:45 give nothing.
TEST(VideoTimestampTextTest, TimesBecomeSecondsWhereTheirNeighboursAllow) {
  struct Case {
    std::string text;
    // No value, zero and a negative length all mean that no bound applies. A positive bound is
    // inclusive: 600 keeps 10:00 and drops 10:01. With 5024, 1:23:45 (5025 seconds) is dropped
    // whole, and its beginning 1:23 does not become a link although 83 would fit.
    std::optional<std::int64_t> bound;
    std::vector<std::pair<std::string, std::int64_t>> links;  // the linked text and its seconds
  };
  const Case cases[] = {
      {"0:00", {}, {{"0:00", 0}}},
      {"4:05 and 04:05", {}, {{"4:05", 245}, {"04:05", 245}}},
      {"1:02:03 01:02:03", {}, {{"1:02:03", 3723}, {"01:02:03", 3723}}},
      {"99:59:59", {}, {{"99:59:59", 359999}}},
      {"1:2 1:2:3 4:60 1:60:00 123:45", {}, {}},
      {"12:34:56:78 and 1:23:4", {}, {}},
      // Look-behind: letters, digits, ':', '.', '/', '_', '@'.
      {"1.2:30 x_1:23 /1:23 a1:23 @1:23 ::1:23", {}, {}},
      // Look-ahead: letters, digits, ':', '_', a point before a digit.
      {"5:07pm 3:45.5 3:45_ 3:45:", {}, {}},
      {"(3:45) ends at 3:45. then 3:45/ then 3:45@x", {}, {{"3:45", 225}, {"3:45", 225}, {"3:45", 225}, {"3:45", 225}}},
      // CJK neighbours are fine; offsets are bytes of the UTF-8 text.
      {"在3:45处", {}, {{"3:45", 225}}},
      // A full-width digit may start a time but never makes a link.
      {"開始１:23 ok", {}, {}},
      // A full-width digit inside a time: no link at all.
      {"1:2\xEF\xBC\x93", {}, {}},
      // The bound: at most the video's length; a dropped time is not tried shorter.
      {"10:00 10:01", 600, {{"10:00", 600}}},
      {"10:00 10:01", 0, {{"10:00", 600}, {"10:01", 601}}},
      {"10:00 10:01", -5, {{"10:00", 600}, {"10:01", 601}}},
      {"1:23:45", 5024, {}},
      {"1:23:45", 5025, {{"1:23:45", 5025}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto found = VideoTimestampText::matches(c.text, c.bound);
    std::vector<std::pair<std::string, std::int64_t>> links;
    links.reserve(found.size());
    // begin and end are a half-open range of byte offsets, so their difference is the length that
    // substr expects. Comparing the cut-out text checks the offsets together with the seconds.
    for (const auto& m : found) links.emplace_back(c.text.substr(m.begin, m.end - m.begin), m.seconds);
    EXPECT_EQ(links, c.links);
  }
  const std::string cjk = "在3:45处";
  const auto m = VideoTimestampText::matches(cjk, std::nullopt);
  // Stops the test when the count is wrong, since m[0] must not be read from an empty result.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].begin, 3u);  // "在" is three bytes
  // The end is one past the last byte: 3 bytes before the time plus the 4 bytes of 3:45.
  EXPECT_EQ(m[0].end, 7u);
}

// Everything outside the links is escaped, both kinds of quotes included, so markup in a text
// shows as typed and cannot become part of the page. A link's target carries the seconds and its
// label keeps the time as written: 1:05 becomes t=65.
TEST(VideoTimestampTextTest, MarkupShowsTheTextLiterallyWithTimesAsLinks) {
  EXPECT_EQ(VideoTimestampText::markup("<b>&</b> at 1:05 \"q\" 'a'", std::nullopt),
            "&lt;b&gt;&amp;&lt;/b&gt; at <a href=\"nimbrel-seek://seek?t=65\">1:05</a> &quot;q&quot; &#39;a&#39;");
  // 3:45 is 225 seconds, past the bound of 200, so the time stays as plain text. The line break
  // passes through unchanged.
  EXPECT_EQ(VideoTimestampText::markup("在3:45处\n下一行", 200), "在3:45处\n下一行");
  // A control character becomes U+FFFD, the three bytes EF BF BD, while a tab is kept. The space
  // after \x07 also ends the hex escape, which would otherwise take in following hex digits.
  EXPECT_EQ(VideoTimestampText::markup("bell\x07 tab\t", std::nullopt), "bell\xEF\xBF\xBD tab\t");
  // Line breaks written the Windows way are line breaks, never a replacement character.
  EXPECT_EQ(VideoTimestampText::markup("one\r\ntwo\rthree 1:05\r\n", 200),
            "one\ntwo\nthree <a href=\"nimbrel-seek://seek?t=65\">1:05</a>\n");
  // A carriage return at the very end has no next character to look at and still counts as one
  // line break.
  EXPECT_EQ(VideoTimestampText::markup("\r", std::nullopt), "\n");
  // The same form of address that markup() puts into its links, and the one that seekSeconds()
  // reads back below.
  EXPECT_EQ(VideoTimestampText::seekLink(83), "nimbrel-seek://seek?t=83");
}

// Host, path and other query items do not matter, and a fragment is not part of the value. The
// first t decides alone: with t=abc&t=5 the result is nothing, not 5. A sign is accepted as long
// as the number is not negative, so +83 and -0 pass and -5 does not. Twenty nines do not fit in 64
// bits and give nothing instead of a wrapped number. The scheme is compared with its case.
TEST(VideoTimestampTextTest, SeekSecondsReadsOnlyTheFirstTOfTheSeekScheme) {
  struct Case {
    std::string url;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"nimbrel-seek://seek?t=83", 83},
      {"nimbrel-seek://other/path/x?t=83", 83},
      {"nimbrel-seek://seek?a=1&t=83", 83},
      {"nimbrel-seek://seek?t=+83", 83},
      {"nimbrel-seek://seek?t=-0", 0},
      {"nimbrel-seek://seek?t=0", 0},
      {"nimbrel-seek://seek?t=83#frag", 83},
      {"nimbrel-seek://seek?t=-5", std::nullopt},
      {"nimbrel-seek://seek?t=", std::nullopt},
      {"nimbrel-seek://seek?t=1.5", std::nullopt},
      {"nimbrel-seek://seek?t=abc", std::nullopt},
      {"nimbrel-seek://seek?x=1", std::nullopt},
      {"nimbrel-seek://seek?t", std::nullopt},
      {"nimbrel-seek://seek?t=abc&t=5", std::nullopt},
      {"nimbrel-seek://seek", std::nullopt},
      {"nimbrel-seek://seek?t=99999999999999999999", std::nullopt},
      {"Nimbrel-Seek://seek?t=83", std::nullopt},
      {"https://seek?t=83", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(VideoTimestampText::seekSeconds(c.url), c.seconds);
  }
}

// Builds a recommendation from the fields these tests look at; the remaining two stay empty.
RecommendedVideo rec(std::string id, std::string title, std::optional<std::string> author = {}) {
  return {std::move(id), std::move(title), std::move(author), {}, {}};
}

// An id must be 11 characters long and may hold ASCII letters and digits but no plus sign. The id
// with é is 9 letters plus the 2 bytes of é, so it has the right length in bytes and only a check
// of the characters rejects it. Of two entries with the same id the first stays. The function is
// not told which video is on display, so that one is kept like the others.
TEST(DetailSectionsTest, RecommendationsKeepTheServersOrderWithoutInvalidIdsOrRepeats) {
  const std::vector<RecommendedVideo> listed{rec("aaaaaaaaaa1", "first", "A"),
                                             rec("short12345", "ten characters"),
                                             rec("bbbbbbbbb+2", "plus sign"),
                                             rec("ccccccccc\xC3\xA9", "non-ASCII letter"),
                                             rec("dddddddddd4", "second"),
                                             rec("aaaaaaaaaa1", "repeat", "B"),
                                             rec("M4gD1WSo5mA", "the video on display")};
  const auto kept = DetailSections::validRecommendations(listed);
  std::vector<std::string> titles;
  titles.reserve(kept.size());
  // The author is added to the title so that the result shows which of two entries with the same
  // id was kept.
  for (const auto& r : kept) titles.push_back(r.title + (r.author ? "/" + *r.author : ""));
  EXPECT_EQ(titles, (std::vector<std::string>{"first/A", "second", "the video on display"}));
  // When no entry is valid the result is an empty list, not the unfiltered one.
  EXPECT_TRUE(DetailSections::validRecommendations({rec("short12345", "x"), rec("bbbbbbbbb+2", "y")}).empty());
}

TEST(DetailSectionsTest, ACollapsedDescriptionKeepsItsFirstThreeLines) {
  EXPECT_EQ(DetailSections::collapsedDescription("one line", 3), "one line");
  EXPECT_EQ(DetailSections::collapsedDescription("a\nb\nc", 3), "a\nb\nc");
  // The break after the third line does not start a fourth one: it is dropped, and no ellipsis is
  // added because no text was cut.
  EXPECT_EQ(DetailSections::collapsedDescription("a\nb\nc\n", 3), "a\nb\nc");
  // An empty line counts towards the three, so the kept part ends at b. The ellipsis follows the
  // last kept character directly.
  EXPECT_EQ(DetailSections::collapsedDescription("a\n\nb\nc\nd", 3), "a\n\nb…");
  EXPECT_EQ(DetailSections::collapsedDescription("在3:45处\n二\n三\n四", 3), "在3:45处\n二\n三…");
  EXPECT_EQ(DetailSections::collapsedDescription("", 3), "");
}

TEST(DetailSectionsTest, EachBodyShowsWhatItsStateAllows) {
  using DetailSections::DetailBody;
  using DetailSections::RecommendationsBody;
  // The first flag decides before the second: when it is set, information is shown even if the
  // second is set too. Without it the second chooses between failure and placeholder.
  EXPECT_EQ(DetailSections::detailBody(true, true), DetailBody::information);
  EXPECT_EQ(DetailSections::detailBody(false, true), DetailBody::failure);
  EXPECT_EQ(DetailSections::detailBody(false, false), DetailBody::placeholder);

  // loadFailed comes last and has a default, so the rows about a load that did not fail can leave
  // it out.
  struct BodyCase {
    bool hasMetadata, hasFullMetadata;
    std::optional<std::size_t> listed;  // nothing: the record has no list at all
    RecommendationsBody want;
    bool loadFailed = false;
  };
  const BodyCase bodies[] = {
      {false, false, std::nullopt, RecommendationsBody::placeholder},
      {false, true, 3, RecommendationsBody::placeholder},
      // A short record without a list waits for the full one; with an empty list it has none.
      {true, false, std::nullopt, RecommendationsBody::placeholder},
      {true, false, 0, RecommendationsBody::noneText},
      // A reload (the full record gone again) keeps the rows of the record still shown.
      {true, false, 3, RecommendationsBody::rows},
      {true, true, 3, RecommendationsBody::rows},
      {true, true, 0, RecommendationsBody::noneText},
      {true, true, std::nullopt, RecommendationsBody::noneText},
      // A failed load leaves nothing to wait for; the rows of a record still shown stay.
      {false, false, std::nullopt, RecommendationsBody::noneText, true},
      {true, false, std::nullopt, RecommendationsBody::noneText, true},
      {true, false, 0, RecommendationsBody::noneText, true},
      {true, false, 3, RecommendationsBody::rows, true},
  };
  // hasMetadata is checked first: without it a list of 3 still gives the placeholder. After that a
  // list with entries gives rows and an empty one the text, whatever the other flags say; an
  // absent list waits only while the full record may still arrive.
  for (const BodyCase& c : bodies)
    EXPECT_EQ(DetailSections::recommendationsBody(c.hasMetadata, c.hasFullMetadata, c.listed, c.loadFailed), c.want)
        << c.hasMetadata << c.hasFullMetadata << (c.listed ? std::to_string(*c.listed) : "absent") << c.loadFailed;

  // The description's box: an empty one holds the full record's place only while that record
  // may still come.
  using DetailSections::DescriptionBox;
  // Content shows the box in any state, and so does the full record, even with an empty
  // description. With neither, a failed load hides the box and otherwise the placeholder stands
  // in.
  struct DescriptionCase {
    bool hasContent, hasFullMetadata, loadFailed;
    DescriptionBox want;
  };
  const DescriptionCase descriptions[] = {
      {true, true, false, DescriptionBox::shown},         {false, true, false, DescriptionBox::shown},
      {true, false, false, DescriptionBox::shown},        {true, false, true, DescriptionBox::shown},
      {false, false, false, DescriptionBox::placeholder}, {false, false, true, DescriptionBox::hidden},
  };
  for (const DescriptionCase& c : descriptions)
    EXPECT_EQ(DetailSections::descriptionBox(c.hasContent, c.hasFullMetadata, c.loadFailed), c.want)
        << c.hasContent << c.hasFullMetadata << c.loadFailed;

  using DetailSections::PlayerStatus;
  // A failure outranks loading when both flags are set.
  EXPECT_EQ(DetailSections::playerStatus(true, true), PlayerStatus::failure);
  EXPECT_EQ(DetailSections::playerStatus(true, false), PlayerStatus::loading);
  EXPECT_EQ(DetailSections::playerStatus(false, false), PlayerStatus::hidden);

  // The expected flags stand in a fixed order. The first is set when nothing is loaded or loading,
  // the second for a loaded page without comments, the third while loading, the fourth after an
  // error. The fifth needs a continuation on a loaded page with neither loading nor an error, so a
  // failed later page sets the fourth and not the fifth.
  struct Case {
    bool loaded, loading, empty, error, continuation;
    DetailSections::CommentsControls want;
  };
  const Case cases[] = {
      {false, false, true, false, false, {true, false, false, false, false}},  // not loaded
      {false, true, true, false, false, {false, false, true, false, false}},   // first page loading
      {true, false, false, false, true, {false, false, false, false, true}},   // more to come
      {true, false, true, false, true, {false, true, false, false, true}},     // empty page with a token
      {true, false, true, false, false, {false, true, false, false, false}},   // no comments
      {false, false, true, true, false, {true, false, false, true, false}},    // the first page failed
      {true, false, false, true, true, {false, false, false, true, false}},    // a later page failed
      {true, true, false, false, true, {false, false, true, false, false}},    // next page loading
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.loaded << c.loading << c.empty << c.error << c.continuation);
    EXPECT_EQ(DetailSections::commentsControls(c.loaded, c.loading, c.empty, c.error, c.continuation), c.want);
  }
}

TEST(DetailSectionsTest, CacheControlsNameTheQualityAndFollowTheStore) {
  // The label changes at exactly 1080, which is why 1079 is tested beside it.
  EXPECT_EQ(DetailSections::cacheLabel(720), "720p（有声音）");
  EXPECT_EQ(DetailSections::cacheLabel(1079), "1079p（有声音）");
  EXPECT_EQ(DetailSections::cacheLabel(1080), "1080p（高清，有声音）");
  EXPECT_EQ(DetailSections::cacheLabel(2160), "2160p（高清，有声音）");
  EXPECT_EQ(DetailSections::cacheHelp(2, std::nullopt), "选择分辨率缓存到这台电脑，下次优先从本地播放");
  EXPECT_EQ(DetailSections::cacheHelp(0, std::nullopt), "当前视频没有可缓存的兼容格式");
  // A stored height decides before the number of options: with none left, the text still names the
  // cached 720p and does not claim that nothing can be cached.
  EXPECT_EQ(DetailSections::cacheHelp(0, 720), "已缓存 720p，可更换清晰度或删除本地缓存");

  using Label = DetailSections::CacheControl::Label;
  using DetailSections::CacheControl;
  // Caching in progress outranks a stored copy and clears both flags. Otherwise the second flag is
  // set, and the first needs at least one option or a stored copy.
  EXPECT_EQ(DetailSections::cacheControl(true, true, 3), (CacheControl{Label::caching, false, false}));
  EXPECT_EQ(DetailSections::cacheControl(false, false, 3), (CacheControl{Label::notCached, true, true}));
  EXPECT_EQ(DetailSections::cacheControl(false, false, 0), (CacheControl{Label::notCached, false, true}));
  EXPECT_EQ(DetailSections::cacheControl(false, true, 0), (CacheControl{Label::cached, true, true}));

  // Opening takes the first flag, no second flag, and either an option to choose or the last flag;
  // the third line has both of these and still stays closed because of the second flag.
  EXPECT_TRUE(DetailSections::cachePickerOpens(true, false, 2, false));
  EXPECT_TRUE(DetailSections::cachePickerOpens(true, false, 0, true));
  EXPECT_FALSE(DetailSections::cachePickerOpens(true, true, 2, true));
  EXPECT_FALSE(DetailSections::cachePickerOpens(true, false, 0, false));
  EXPECT_FALSE(DetailSections::cachePickerOpens(false, false, 2, false));
}

TEST(DetailSectionsTest, TheVideoMenuHoldsItsItemsInOrderAndEnablesThemByState) {
  using Action = DetailSections::VideoMenuItem::Action;
  struct Case {
    // The five inputs in order: the first enables adding to a folder, the second replaces the
    // cache item with the one that removes the local copy, the third and fourth disable the cache
    // item, and the fifth appends removal from the folder. The fourth does not disable removing a
    // local copy, as the row with the second and fourth set shows.
    DetailSections::VideoMenuInputs in;
    std::vector<std::pair<Action, bool>> items;  // action, enabled
    bool separatorBeforeLast;
  };
  const Case cases[] = {
      {{true, false, false, false, false},
       {{Action::play, true}, {Action::addToFolder, true}, {Action::cache, true}},
       false},
      {{false, false, false, false, false},
       {{Action::play, true}, {Action::addToFolder, false}, {Action::cache, true}},
       false},
      {{true, false, true, false, false},
       {{Action::play, true}, {Action::addToFolder, true}, {Action::cache, false}},
       false},
      {{true, false, false, true, false},
       {{Action::play, true}, {Action::addToFolder, true}, {Action::cache, false}},
       false},
      {{true, true, false, true, false},
       {{Action::play, true}, {Action::addToFolder, true}, {Action::removeLocalCache, true}},
       false},
      {{true, false, false, false, true},
       {{Action::play, true}, {Action::addToFolder, true}, {Action::cache, true}, {Action::removeFromFolder, true}},
       true},
  };
  for (const Case& c : cases) {
    const auto items = DetailSections::videoContextMenu(c.in);
    std::vector<std::pair<Action, bool>> got;
    got.reserve(items.size());
    for (const auto& item : items) got.emplace_back(item.action, item.enabled);
    EXPECT_EQ(got, c.items);
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty list. Only the
    // last item may have a separator before it.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) EXPECT_FALSE(items[i].separatorBefore);
    EXPECT_EQ(items.back().separatorBefore, c.separatorBeforeLast);
  }
  // The fifth input gives the longest menu in the table, so one call covers the texts and icons of
  // four items, in order.
  const auto items = DetailSections::videoContextMenu({true, false, false, false, true});
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const auto& item : items) texts.push_back(item.title + "|" + item.icon);
  EXPECT_EQ(texts, (std::vector<std::string>{"播放|play", "添加到文件夹|folder-simple", "缓存|download-simple",
                                             "从文件夹移除|minus-circle"}));
}

}  // namespace
