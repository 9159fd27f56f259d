/*
 * Checks the entries built from reels, lockups and rich items, which scatter a video's or
 * playlist's data over nested view models. Small builders such as reel(), lockup_with() and
 * lockup_playlist() paste the varying parts into a fixed JSON frame, and parse() sends the whole
 * through parse_item with a fallback author. Lengths, counts and dates are found by the form of a
 * text and not by a field of their own, so many cases hold texts that look alike but must not
 * match. The ViewModels fixture fixes the clock for the relative dates.
 */
#include "server/platform/extractors/parsers.hpp"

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
using Pavona::SearchPlaylist;
using Pavona::SearchVideo;
using Pavona::Time;
using Pavona::VideoBadges;
using testing::Contains;
using TestSupport::item_as;

const Pavona::AuthorFallback kFallback{"Fallback", "UCfallback"};

Pavona::ParseResult parse(std::string_view entry) { return Pavona::parse_item(Json::parse(entry), kFallback); }

// Also the base of LockupForms, so the parameterized cases run under the same fixed clock.
class ViewModels : public testing::Test {
 protected:
  TestSupport::FixedClock clock_;
};

// `label` goes inside a JSON string, so it must not hold unescaped quotes. `header` is pasted as
// the members of reelPlayerOverlayRenderer; an empty one leaves an empty object, which means a
// reel without a header.
std::string reel(std::string_view label, std::string_view header) {
  return R"({"reelItemRenderer": {"videoId": "reelVideo01",
    "headline": {"simpleText": "Headline"}, "viewCountText": {"simpleText": "1.5K views"},
    "accessibility": {"accessibilityData": {"label": ")" +
         std::string(label) + R"("}},
    "navigationEndpoint": {"reelWatchEndpoint": {"overlay": {"reelPlayerOverlayRenderer": {)" +
         std::string(header) + "}}}}}}";
}

// Without a header the title comes from the headline, the author from the fallback and the date
// from the clock.
TEST_F(ViewModels, ReelItemWithoutHeader) {
  SearchVideo video = item_as<SearchVideo>(parse(reel("Title - 1 minute 5 seconds - play", "")));
  EXPECT_EQ(video.id, "reelVideo01");
  EXPECT_EQ(video.title, "Headline");
  EXPECT_EQ(video.author, "Fallback");
  EXPECT_EQ(video.ucid, "UCfallback");
  EXPECT_EQ(video.views, 1500);
  // The length is found only in the accessibility label, between the dashes: 1 minute 5 seconds is
  // 60 + 5.
  EXPECT_EQ(video.length_seconds, 65);
  EXPECT_EQ(video.published, TestSupport::kFixedNow);
  // The field holds a zero time here, whereas a plain videoRenderer without a premiere leaves it
  // unset.
  EXPECT_EQ(video.premiere_timestamp, Time{});
  EXPECT_EQ(video.badges, VideoBadges::None);
}

// A header takes precedence: its title replaces "Headline", and it supplies the author, the
// channel id and the date.
TEST_F(ViewModels, ReelItemWithHeader) {
  SearchVideo video = item_as<SearchVideo>(parse(reel("Title - 42 seconds -", R"(
    "reelPlayerHeaderSupportedRenderers": {"reelPlayerHeaderRenderer": {
      "channelTitleText": {"runs": [{"text": "Maker"}]},
      "channelNavigationEndpoint": {"browseEndpoint": {"browseId": "UCmaker"}},
      "reelTitleText": {"runs": [{"text": "Reel title"}]},
      "timestampText": {"simpleText": "3 hours ago"}}})")));
  EXPECT_EQ(video.author, "Maker");
  EXPECT_EQ(video.ucid, "UCmaker");
  EXPECT_EQ(video.title, "Reel title");
  EXPECT_EQ(video.published, TestSupport::kFixedNow - hours(3));
  // The views still come from the renderer itself, since the header has none.
  EXPECT_EQ(video.views, 1500);
  EXPECT_EQ(video.length_seconds, 42);
  // A label without a length gives 0 and does not fail the reel.
  EXPECT_EQ(item_as<SearchVideo>(parse(reel("no length here", ""))).length_seconds, 0);
}

// Builds a video lockup with one metadata row made of `parts` and a fixed length badge of "12:34".
std::string lockup_video(std::string_view parts) {
  return R"({"lockupViewModel": {"contentType": "LOCKUP_CONTENT_TYPE_VIDEO", "contentId": "lockupVid01",
    "contentImage": {"thumbnailViewModel": {"image": {"sources": [{"url": "https://i.ytimg.com/x.jpg"}]},
      "overlays": [{"thumbnailBottomOverlayViewModel": {"badges": [{"thumbnailBadgeViewModel": {"text": "12:34"}}]}}]}},
    "metadata": {"lockupMetadataViewModel": {"title": {"content": "Lockup title"},
      "metadata": {"contentMetadataViewModel": {"metadataRows": [{"metadataParts": )" +
         std::string(parts) + "}]}}}}}}";
}

// The first part has an icon and reads "Channel views". It must be passed over although it
// contains the word "views", so that the count comes from "2.3M views".
TEST_F(ViewModels, LockupVideo) {
  SearchVideo video = item_as<SearchVideo>(parse(lockup_video(R"([
    {"text": {"content": "Channel views"}, "icon": {}},
    {"text": {"content": "2.3M views"}}, {"text": {"content": "5 days ago"}}])")));
  EXPECT_EQ(video.id, "lockupVid01");
  EXPECT_EQ(video.title, "Lockup title");
  EXPECT_EQ(video.views, 2300000);
  EXPECT_EQ(video.published, TestSupport::kFixedNow - days(5));
  // "12:34" is 12 * 60 + 34 = 754 seconds.
  EXPECT_EQ(video.length_seconds, 754);
  EXPECT_EQ(video.author, "Fallback");
  EXPECT_EQ(video.premiere_timestamp, Time{});

  // An empty row is no failure: the views become 0 and the date the current time.
  SearchVideo quiet = item_as<SearchVideo>(parse(lockup_video("[]")));
  EXPECT_EQ(quiet.views, 0);
  EXPECT_EQ(quiet.published, TestSupport::kFixedNow);
}

// A video lockup with its overlays and metadata rows as given.
std::string lockup_with(std::string_view overlays, std::string_view rows) {
  return R"({"lockupViewModel": {"contentType": "LOCKUP_CONTENT_TYPE_VIDEO", "contentId": "lockupVid01",
    "contentImage": {"thumbnailViewModel": {"image": {"sources": [{"url": "https://i.ytimg.com/x.jpg"}]},
      "overlays": )" +
         std::string(overlays) + R"(}},
    "metadata": {"lockupMetadataViewModel": {"title": {"content": "Lockup title"},
      "metadata": {"contentMetadataViewModel": {"metadataRows": )" +
         std::string(rows) + "}}}}}}";
}

// The first of two places where the length badge can sit; it reads as 754 seconds.
const std::string kBottomLength =
    R"([{"thumbnailBottomOverlayViewModel": {"badges": [{"thumbnailBadgeViewModel": {"text": "12:34"}}]}}])";
// The second place, under another overlay type and with hours: 1 * 3600 + 2 * 60 + 3 = 3723
// seconds. The hover overlay after it carries no length and has to be ignored.
const std::string kBadgeLength =
    R"([{"thumbnailOverlayBadgeViewModel": {"thumbnailBadges": [{"thumbnailBadgeViewModel": {"text": "1:02:03"}}]}},
        {"thumbnailHoverOverlayToggleActionsViewModel": {}}])";
// Views and date share one row here; other cases spread their texts over two.
const std::string kOneRow =
    R"([{"metadataParts": [{"text": {"content": "314 views"}}, {"text": {"content": "1 week ago"}}]}])";

// `name` becomes part of the test name, so it must be unique and made of characters that
// GoogleTest allows there. `length` is in seconds and `published` is an absolute time worked out
// from kFixedNow.
struct LockupCase {
  const char* name;
  std::string overlays;
  std::string rows;
  std::int32_t length;
  Pavona::Time published;
};

// Prints the short name for a failing case instead of its long JSON texts.
void PrintTo(const LockupCase& c, std::ostream* out) { *out << c.name; }

// ViewModels already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LockupForms : public ViewModels, public testing::WithParamInterface<LockupCase> {};

// The length and the date are searched for independently, so overlay forms and row layouts can be
// combined freely.
TEST_P(LockupForms, ReadTheLengthAndTheDateWhereverTheListPutsThem) {
  const SearchVideo video = item_as<SearchVideo>(parse(lockup_with(GetParam().overlays, GetParam().rows)));
  EXPECT_EQ(video.length_seconds, GetParam().length);
  EXPECT_EQ(video.published, GetParam().published);
}

// The first two cases share their row and differ only in the overlay. In "NoDate" the letters
// "ago" occur inside "Chicago" and no text is a date, so the current time is expected. The
// function at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockupForms,
    testing::Values(LockupCase{"BottomOverlay", kBottomLength, kOneRow, 754, TestSupport::kFixedNow - weeks(1)},
                    LockupCase{"BadgeOverlay", kBadgeLength, kOneRow, 3723, TestSupport::kFixedNow - weeks(1)},
                    // Related lists name the channel in the first row and the date in the second.
                    LockupCase{"DateInSecondRow", kBadgeLength,
                               R"([{"metadataParts": [{"text": {"content": "Some channel"}}]},
                       {"metadataParts": [{"text": {"content": "1.1m views"}}, {"text": {"content": "Streamed 3 days ago"}}]}])",
                               3723, TestSupport::kFixedNow - days(3)},
                    // A name that holds the letters "ago" is no date.
                    LockupCase{"NameWithAgo", kBadgeLength,
                               R"([{"metadataParts": [{"text": {"content": "ImagineDragons"}}]},
                       {"metadataParts": [{"text": {"content": "2.9m views"}}, {"text": {"content": "22 hours ago"}}]}])",
                               3723, TestSupport::kFixedNow - hours(22)},
                    LockupCase{"NoDate", kBottomLength,
                               R"([{"metadataParts": [{"text": {"content": "Chicago Sessions"}}]},
                       {"metadataParts": [{"text": {"content": "201 watching"}}]}])",
                               754, TestSupport::kFixedNow}),
    [](const auto& info) { return std::string(info.param.name); });

// A lockup needs a length badge: without one the entry fails even though its row is readable,
// whereas a videoRenderer without a length gets 0.
TEST_F(ViewModels, LockupVideoWithoutALengthBadgeIsAPlaceholder) {
  EXPECT_TRUE(std::holds_alternative<Pavona::ProblematicTimelineItem>(std::get<Pavona::ListingItem>(
      parse(lockup_with(R"([{"thumbnailHoverOverlayToggleActionsViewModel": {}}])", kOneRow)))));
}

// Builds a playlist lockup. `badges` and `rows` must each be a complete JSON array, and "[]"
// stands for none.
std::string lockup_playlist(std::string_view badges, std::string_view rows) {
  return R"({"lockupViewModel": {"contentType": "LOCKUP_CONTENT_TYPE_PLAYLIST", "contentId": "PLlockup",
    "contentImage": {"collectionThumbnailViewModel": {"primaryThumbnail": {"thumbnailViewModel": {
      "image": {"sources": [{"url": "https://i.ytimg.com/p.jpg"}]},
      "overlays": [{"thumbnailOverlayBadgeViewModel": {"thumbnailBadges": )" +
         std::string(badges) + R"(}}]}}}},
    "metadata": {"lockupMetadataViewModel": {"title": {"content": "Lockup list"},
      "metadata": {"contentMetadataViewModel": {"metadataRows": )" +
         std::string(rows) + "}}}}}}";
}

// The owner is in the second row, behind a text that is no name. The tap command holds the channel
// id, and the attached check image is what marks the owner as verified.
constexpr std::string_view kOwnerRows = R"([
  {"metadataParts": [{"text": {"content": "View full playlist"}}]},
  {"metadataParts": [{"text": {"content": "Owner", "commandRuns": [{"onTap": {"innertubeCommand": {
      "browseEndpoint": {"browseId": "UCowner"}}}}],
    "attachmentRuns": [{"element": {"type": {"imageType": {"image": {"sources": [
      {"clientResource": {"imageName": "CHECK_CIRCLE_FILLED"}}]}}}}}]}}]}])";

// Covers a full playlist, one without badges and rows, and badges whose text has to be
// interpreted.
TEST_F(ViewModels, LockupPlaylist) {
  SearchPlaylist playlist = item_as<SearchPlaylist>(parse(lockup_playlist(
      R"([{"thumbnailBadgeViewModel": {"text": "Mix"}}, {"thumbnailBadgeViewModel": {"text": "12 videos"}}])",
      kOwnerRows)));
  EXPECT_EQ(playlist.id, "PLlockup");
  EXPECT_EQ(playlist.title, "Lockup list");
  EXPECT_EQ(playlist.thumbnail, "https://i.ytimg.com/p.jpg");
  // The "Mix" badge comes first but holds no count, so the search goes on to "12 videos".
  EXPECT_EQ(playlist.video_count, 12);
  EXPECT_EQ(playlist.author, "Owner");
  EXPECT_EQ(playlist.ucid, "UCowner");
  EXPECT_TRUE(playlist.author_verified);

  SearchPlaylist uncounted = item_as<SearchPlaylist>(parse(lockup_playlist("[]", "[]")));
  // -1 means that no badge gave a count, which keeps it apart from a playlist with 0 videos.
  EXPECT_EQ(uncounted.video_count, -1);
  EXPECT_EQ(uncounted.author, "Fallback");
  EXPECT_EQ(uncounted.ucid, "UCfallback");
  EXPECT_FALSE(uncounted.author_verified);

  EXPECT_EQ(
      item_as<SearchPlaylist>(
          parse(lockup_playlist(
              R"([{"thumbnailBadgeViewModel": {"text": "1,234 episodes"}}])",
              R"([{"metadataParts": []}, {"metadataParts": [{"text": {"content": "Late", "commandRuns": []}}]}])")))
          .video_count,
      1);
  // A badge that speaks of videos but has no number fails the playlist, while one like "Mix" is
  // merely passed over.
  EXPECT_TRUE(TestSupport::placeholder_message(
      parse(lockup_playlist(R"([{"thumbnailBadgeViewModel": {"text": "many videos"}}])", "[]"))));
}

// A rich item is only a wrapper: the result is the inner item itself, whether video or playlist.
// Content of an unknown kind, or none, gives nothing, just as such an entry would by itself.
TEST_F(ViewModels, RichItemReadsItsContentWithTheInnerParsers) {
  EXPECT_EQ(item_as<SearchVideo>(parse(R"({"richItemRenderer": {"content":
              {"videoRenderer": {"videoId": "richVideo01"}}}})"))
                .id,
            "richVideo01");
  EXPECT_EQ(
      item_as<SearchPlaylist>(parse(R"({"richItemRenderer": {"content": )" + lockup_playlist("[]", "[]") + "}}")).id,
      "PLlockup");
  EXPECT_TRUE(TestSupport::is_nothing(parse(R"({"richItemRenderer": {"content": {"adSlotRenderer": {}}}})")));
  EXPECT_TRUE(TestSupport::is_nothing(parse(R"({"richItemRenderer": {"other": 1}})")));
}

// Shorts lockups hold little more than an id, a title and a view count, so the remaining fields
// get set values.
TEST_F(ViewModels, RichItemReadsShortsLockups) {
  SearchVideo video = item_as<SearchVideo>(parse(R"({"richItemRenderer": {"content": {
    "shortsLockupViewModel": {
      "onTap": {"innertubeCommand": {"reelWatchEndpoint": {"videoId": "shortVideo1"}}},
      "overlayMetadata": {"primaryText": {"content": "Short"}, "secondaryText": {"content": "3.1K views"}}}}}})"));
  // The id is taken from the endpoint that a tap opens.
  EXPECT_EQ(video.id, "shortVideo1");
  EXPECT_EQ(video.title, "Short");
  EXPECT_EQ(video.views, 3100);
  // No length is given in the entry; 60 seconds is assumed, the same value that a "SHORTS" overlay
  // gives a videoRenderer.
  EXPECT_EQ(video.length_seconds, 60);
  // The date is a zero time and not the current time, unlike a reel or a lockup without a date.
  EXPECT_EQ(video.published, Time{});
  EXPECT_EQ(video.premiere_timestamp, Time{});
  EXPECT_EQ(video.author, "Fallback");
  EXPECT_EQ(video.description_html, "");
  EXPECT_FALSE(video.author_verified);
}

// Each reader catches its own failures and logs them under its own name, so the log shows how deep
// the problem lay.
TEST_F(ViewModels, FailuresAreNamedAfterTheReaderThatFailed) {
  TestSupport::LogCapture log;
  EXPECT_TRUE(TestSupport::placeholder_message(parse(R"({"richItemRenderer": {"content": {
    "shortsLockupViewModel": {"overlayMetadata": {}}}}})")));
  EXPECT_THAT(log.texts(), Contains("Parsers::ShortsLockupViewModelParser: Failed to render item."));
  // The inner placeholder is an ordinary result to the wrapper, so parse_item reports success
  // under the rich item parser.
  EXPECT_THAT(log.texts(), Contains("parse_item: Successfully parsed via Parsers::RichItemRendererParser"));

  TestSupport::LogCapture nested;
  // Here the content is an array and no inner reader gets to run, so the failure is logged under
  // the wrapper's name.
  EXPECT_TRUE(TestSupport::placeholder_message(parse(R"({"richItemRenderer": {"content": []}})")));
  EXPECT_THAT(nested.texts(), Contains("Parsers::RichItemRendererParser: Failed to render item."));

  TestSupport::LogCapture lockup;
  EXPECT_TRUE(
      TestSupport::placeholder_message(parse(R"({"lockupViewModel": {"contentType": "LOCKUP_CONTENT_TYPE_VIDEO"}})")));
  // contentId and contentImage are absent as well, so the expected message also requires that
  // "metadata" is looked up before them.
  EXPECT_THAT(lockup.texts(),
              Contains("Parsers::LockupViewModelParser: Got exception: Missing hash key: \"metadata\""));
}

}  // namespace
