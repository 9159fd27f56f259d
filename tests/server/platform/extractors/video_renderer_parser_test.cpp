/*
 * Checks how a single videoRenderer entry becomes a SearchVideo, which of its fields may be
 * missing, and which malformed values turn the whole entry into a placeholder. The local parse()
 * wraps a renderer body in its outer object and calls parse_item, which tries its parsers in turn
 * until one applies. Dates are relative to the current time, so tests that read videos keep a
 * FixedClock alive and compare with kFixedNow. The last tests cover parse_item on entries it
 * cannot match and the ids of placeholders.
 */
#include "server/platform/extractors/parsers.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/platform/extractors/parse_item.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/server/platform/extractors/listing_test_support.hpp"
#include "tests/support/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <ostream>
#include <string>

namespace {

using namespace std::chrono;
using Pavona::SearchVideo;
using Pavona::VideoBadges;
using Pavona::Core::LogLevel;
using testing::ElementsAre;
using TestSupport::item_as;

// Callers pass only the body of the renderer. The default fallback is a temporary that lives until
// the end of the calling expression.
Pavona::ParseResult parse(std::string_view renderer,
                          const Pavona::AuthorFallback& fallback = {"Fallback", "UCfallback"}) {
  // The string_view is turned into a std::string first so that it can be joined to the literals
  // with +.
  return Pavona::parse_item(Json::parse(R"({"videoRenderer": )" + std::string(renderer) + "}"), fallback);
}

// GoogleTest builds a new fixture for each test, so the clock is in place before the test body
// runs and is released after it.
class VideoRenderer : public testing::Test {
 protected:
  TestSupport::FixedClock clock_;
};

// The entry fills the optional fields with values that need work: split runs, markup, grouping
// commas, stray spaces and repeated badges.
TEST_F(VideoRenderer, ReadsEveryField) {
  Pavona::ParseResult result = parse(R"({
    "videoId": "dQw4w9WgXcQ",
    "title": {"runs": [{"text": "Never "}, {"text": "Gonna"}]},
    "ownerText": {"runs": [{"text": "Rick", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCrick"}}}]},
    "channelThumbnailSupportedRenderers": {"channelThumbnailWithLinkRenderer": {"thumbnail": {
      "thumbnails": [{"url": "https://yt3.ggpht.com/rick=s68"}]}}},
    "ownerBadges": [{"metadataBadgeRenderer": {"style": "BADGE_STYLE_TYPE_VERIFIED"}}],
    "publishedTimeText": {"simpleText": "2 days ago"},
    "viewCountText": {"simpleText": "1,234,567 views"},
    "descriptionSnippet": {"runs": [{"text": "a <b>", "bold": true}, {"text": "\nline"}]},
    "lengthText": {"simpleText": "3:33"},
    "upcomingEventData": {"startTime": " 1700000000 "},
    "badges": [{"metadataBadgeRenderer": {"label": "LIVE"}},
               {"metadataBadgeRenderer": {"label": "CC"}},
               {"metadataBadgeRenderer": {"label": "live"}},
               {"metadataBadgeRenderer": {"style": "no label"}}]})");
  SearchVideo video = item_as<SearchVideo>(result);
  EXPECT_EQ(video.id, "dQw4w9WgXcQ");
  EXPECT_EQ(video.title, "Never Gonna");
  EXPECT_EQ(video.author, "Rick");
  EXPECT_EQ(video.ucid, "UCrick");
  EXPECT_EQ(video.author_thumbnail, "https://yt3.ggpht.com/rick=s68");
  EXPECT_TRUE(video.author_verified);
  // "2 days ago" is counted back from the fixed clock.
  EXPECT_EQ(video.published, TestSupport::kFixedNow - days(2));
  EXPECT_EQ(video.views, 1234567);
  // The bold run is wrapped in <b>, its own "<b>" is escaped so that it shows as text, and the
  // newline becomes <br>.
  EXPECT_EQ(video.description_html, "<b>a &lt;b&gt;</b><br>line");
  // "3:33" is 3 * 60 + 33 = 213 seconds.
  EXPECT_EQ(video.length_seconds, 213);
  // The start time is a string with a space on each side, which are ignored.
  EXPECT_EQ(video.premiere_timestamp, Pavona::Time(seconds(1700000000)));
  // Four badges give two flags: the second live label, in lower case, adds none of its own, and
  // the badge without a label is passed over.
  EXPECT_EQ(video.badges, VideoBadges::LiveNow | VideoBadges::ClosedCaptions);
}

// Only the video id is needed. The other fields fall back to empty values, zero, the current time
// or the given author.
TEST_F(VideoRenderer, FillsDefaultsAndTheFallbackAuthor) {
  SearchVideo video = item_as<SearchVideo>(parse(R"({"videoId": "abcdefghijk",
    "ownerText": {"runs": []}, "viewCountText": {"simpleText": "No views"}})"));
  EXPECT_EQ(video.title, "");
  // An ownerText with no runs counts as having no owner, so both the name and the id come from the
  // fallback.
  EXPECT_EQ(video.author, "Fallback");
  EXPECT_EQ(video.ucid, "UCfallback");
  EXPECT_EQ(video.published, TestSupport::kFixedNow);
  EXPECT_EQ(video.views, 0);
  EXPECT_EQ(video.length_seconds, 0);
  EXPECT_EQ(video.premiere_timestamp, std::nullopt);
  EXPECT_EQ(video.author_thumbnail, std::nullopt);
  EXPECT_FALSE(video.author_verified);
  EXPECT_EQ(video.badges, VideoBadges::None);

  // This calls parse_item without a fallback, so the author stays empty, and it shows that a
  // gridVideoRenderer is read as a video too.
  SearchVideo bare =
      item_as<SearchVideo>(Pavona::parse_item(Json::parse(R"({"gridVideoRenderer": {"videoId": "abcdefghijk"}})")));
  EXPECT_EQ(bare.author, "");
  EXPECT_EQ(bare.ucid, "");
}

// Without ownerText the name comes from shortBylineText. That byline has no link, and the id stays
// empty instead of taking "UCfallback", so one author's name is not paired with another's id.
TEST_F(VideoRenderer, TakesTheBylineWhenThereIsNoOwner) {
  SearchVideo video = item_as<SearchVideo>(parse(R"({"videoId": "abcdefghijk",
    "shortBylineText": {"runs": [{"text": "Byline"}]}})"));
  EXPECT_EQ(video.author, "Byline");
  EXPECT_EQ(video.ucid, "");
}

// `overlays` is the JSON array put under "thumbnailOverlays", and `want` is the length in seconds.
struct OverlayCase {
  std::string overlays;
  std::int32_t want;
};

std::ostream& operator<<(std::ostream& out, const OverlayCase& c) { return out << c.overlays; }

// Derives from TestWithParam and not from VideoRenderer, so the test below has to create its own
// clock.
class VideoRendererOverlay : public testing::TestWithParam<OverlayCase> {};

// The entry has no lengthText, which leaves the overlays as the source of the length.
TEST_P(VideoRendererOverlay, TakesTheLengthOfTheTimeStatusOverlay) {
  TestSupport::FixedClock clock;
  SearchVideo video =
      item_as<SearchVideo>(parse(R"({"videoId": "abcdefghijk", "thumbnailOverlays": )" + GetParam().overlays + "}"));
  EXPECT_EQ(video.length_seconds, GetParam().want);
}

// "SHORTS" stands for a fixed 60 seconds. "4:05" is 4 * 60 + 5 = 245 and is found behind an
// overlay of another kind. An overlay without text, or no time overlay at all, gives 0.
INSTANTIATE_TEST_SUITE_P(
    Overlays, VideoRendererOverlay,
    testing::Values(OverlayCase{R"([{"thumbnailOverlayTimeStatusRenderer": {"text": {"simpleText": "SHORTS"}}}])", 60},
                    OverlayCase{
                        R"([{"other": {}}, {"thumbnailOverlayTimeStatusRenderer": {"text": {"simpleText": "4:05"}}}])",
                        245},
                    OverlayCase{R"([{"thumbnailOverlayTimeStatusRenderer": {"text": {"runs": []}}}])", 0},
                    OverlayCase{R"([{"other": {}}])", 0}, OverlayCase{"[]", 0}));

// Fixes the full sequence of log lines. The rich item parser declines and the next one is tried;
// the video parser fails, logs its exception and returns a placeholder. parse_item counts that as
// a successful parse, so no further parser is tried.
TEST_F(VideoRenderer, ABrokenRendererBecomesAPlaceholderAndEndsTheCycle) {
  // The capture has to exist before parse() runs, or the lines would be missed.
  TestSupport::LogCapture log;
  Pavona::ParseResult result = parse(R"({"title": {"simpleText": "no id"}})");
  EXPECT_EQ(TestSupport::placeholder_message(result), "Missing hash key: \"videoId\"");
  using Line = TestSupport::LogCapture::Line;
  // ElementsAre demands these lines in this order and no others, so adding a log line or moving a
  // parser ahead of the video parser breaks this test.
  EXPECT_THAT(
      log.lines(),
      ElementsAre(
          Line{LogLevel::Trace,
               R"(parse_item: Attempting to parse item using "Parsers::RichItemRendererParser" (cycling...))"},
          Line{LogLevel::Trace,
               R"(parse_item: Parser "Parsers::RichItemRendererParser" does not apply. Cycling to the next one...)"},
          Line{LogLevel::Trace,
               R"(parse_item: Attempting to parse item using "Parsers::VideoRendererParser" (cycling...))"},
          Line{LogLevel::Debug, "Parsers::VideoRendererParser: Failed to render item."},
          Line{LogLevel::Debug, "Parsers::VideoRendererParser: Got exception: Missing hash key: \"videoId\""},
          Line{LogLevel::Debug, "parse_item: Successfully parsed via Parsers::VideoRendererParser"}));
}

// Fields may be absent, but a field that is present must have the right shape. A badge without a
// label is passed over in the first test, while one without its metadataBadgeRenderer fails the
// video here, as does an owner run without text.
TEST_F(VideoRenderer, ValuesOfTheWrongShapeBecomePlaceholders) {
  for (std::string renderer : {
           R"({"videoId": "abcdefghijk", "lengthText": {"runs": []}})",
           R"({"videoId": 5})",
           R"({"videoId": "abcdefghijk", "upcomingEventData": {"startTime": "soon"}})",
           R"({"videoId": "abcdefghijk", "badges": [{"label": "LIVE"}]})",
           R"({"videoId": "abcdefghijk", "ownerText": {"runs": [{"bold": true}]}})",
       }) {
    // Adds the entry to any failure message, since the checks in the loop share one source line.
    SCOPED_TRACE(renderer);
    EXPECT_TRUE(TestSupport::placeholder_message(parse(renderer)));
  }
}

// A date that cannot be read is treated like a missing one and does not cost the video its other
// fields, in contrast to the malformed start time above.
TEST_F(VideoRenderer, AnUnreadableDateLeavesTheVideoWithTheTimeOfReading) {
  const SearchVideo video = item_as<SearchVideo>(parse(R"({"videoId": "abcdefghijk",
    "publishedTimeText": {"simpleText": "some time"}, "viewCountText": {"simpleText": "12 views"}})"));
  EXPECT_EQ(video.published, TestSupport::kFixedNow);
  EXPECT_EQ(video.views, 12);
}

// Placeholders cover failures inside a renderer. An entry that is not an object at all throws to
// the caller, even when it is an array around a proper object.
TEST(ParseItem, RefusesEntriesThatAreNotObjects) {
  EXPECT_THROW(Pavona::parse_item(Json::parse(R"([{"videoRenderer": {}}])")), Json::TypeError);
  EXPECT_THROW(Pavona::parse_item(Json::parse(R"("videoRenderer")")), Json::TypeError);
}

// An unknown key and an empty object are both ordinary input: no parser applies, and the result is
// nothing instead of a placeholder.
TEST(ParseItem, GivesNothingForUnknownRenderers) {
  EXPECT_TRUE(TestSupport::is_nothing(Pavona::parse_item(Json::parse(R"({"adSlotRenderer": {}})"))));
  EXPECT_TRUE(TestSupport::is_nothing(Pavona::parse_item(Json::parse("{}"))));
}

// Both items are built from the same exception, so the differing ids show that the id does not
// depend on the error. It is 16 lower-case hex digits, enough for 64 bits.
TEST(ProblematicTimelineItem, DrawsAFreshHexIdEveryTime) {
  // make_exception_ptr gives an exception_ptr without a throw and catch.
  std::exception_ptr error = std::make_exception_ptr(std::runtime_error("broken"));
  Pavona::ProblematicTimelineItem first(error);
  Pavona::ProblematicTimelineItem second(error);
  EXPECT_THAT(first.id, testing::MatchesRegex("[0-9a-f]{16}"));
  EXPECT_THAT(second.id, testing::MatchesRegex("[0-9a-f]{16}"));
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.message(), "broken");
  // The kind is the readable C++ type name, with its namespace.
  EXPECT_EQ(first.error_kind(), "std::runtime_error");
}

}  // namespace
