/*
 * Feeds hand-written JSON entries through Pavona::parse_item and checks the channels, playlists,
 * shelves, item sections, continuations and hashtags that come back. The local parse() hands the
 * same fallback author to each entry, so "Fallback" or "UCfallback" in a result means the parser
 * took no author from the entry itself. item_as picks the expected kind of item out of the result,
 * while is_nothing and placeholder_message tell apart a renderer that does not apply and one that
 * applies but fails. Tests that read videos hold a FixedClock while parsing, because a video
 * without a date takes the current time.
 */
#include "server/platform/extractors/parsers.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/platform/extractors/parse_item.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/server/platform/extractors/listing_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <ostream>
#include <string>

namespace {

using Pavona::SearchChannel;
using Pavona::SearchHashtag;
using Pavona::SearchPlaylist;
using Pavona::SearchVideo;
using TestSupport::item_as;

// The name and the id differ from the values in the entries, so an expectation can tell a fallback
// from a value that was read.
const Pavona::AuthorFallback kFallback{"Fallback", "UCfallback"};

// Errors thrown by the JSON reader or by parse_item pass straight through, which the EXPECT_THROW
// check on a continuation token relies on.
Pavona::ParseResult parse(std::string_view entry) { return Pavona::parse_item(Json::parse(entry), kFallback); }

// When subscriberCountText starts with "@" it is taken as the handle, and the subscriber count
// then comes from videoCountText. The number of videos is unknown in that layout and stays 0.
TEST(ChannelRenderer, TakesAHandleAndTheCountOfTheVideoCountText) {
  SearchChannel channel = item_as<SearchChannel>(parse(R"({"channelRenderer": {
    "channelId": "UCabc", "title": {"simpleText": "Name"},
    "thumbnail": {"thumbnails": [{"url": "//yt3.ggpht.com/a=s88"}]},
    "subscriberCountText": {"simpleText": "@name"},
    "videoCountText": {"simpleText": "1.2M subscribers"},
    "descriptionSnippet": {"runs": [{"text": "About & more"}]},
    "ownerBadges": [{"metadataBadgeRenderer": {"style": "BADGE_STYLE_TYPE_VERIFIED_ARTIST"}}]}})"));
  EXPECT_EQ(channel.author, "Name");
  EXPECT_EQ(channel.ucid, "UCabc");
  EXPECT_EQ(channel.author_thumbnail, "//yt3.ggpht.com/a=s88");
  EXPECT_EQ(channel.channel_handle, "@name");
  // "1.2M" is 1.2 times 1,000,000.
  EXPECT_EQ(channel.subscriber_count, 1200000);
  EXPECT_EQ(channel.video_count, 0);
  // The field holds HTML, so the plain "&" of the snippet must come out escaped.
  EXPECT_EQ(channel.description_html, "About &amp; more");
  // The presence of videoCountText decides this, even though the text holds subscribers here; the
  // topic channel in the next test lacks it and is marked.
  EXPECT_FALSE(channel.auto_generated);
  EXPECT_TRUE(channel.author_verified);
}

// Covers the layout in which each count stands in its own field, then a channel that has no
// videoCountText at all.
TEST(ChannelRenderer, ReadsClassicCountsAndMarksChannelsWithoutVideoCount) {
  SearchChannel classic = item_as<SearchChannel>(parse(R"({"gridChannelRenderer": {
    "title": {"runs": [{"text": "Old"}]}, "thumbnail": {"thumbnails": [{"url": "u"}]},
    "subscriberCountText": {"simpleText": "3.4K subscribers"},
    "videoCountText": {"runs": [{"text": "1,234"}, {"text": " videos"}]}}})"));
  // The entry has no channelId, so the id comes from the fallback while the title is still read
  // from the entry.
  EXPECT_EQ(classic.ucid, "UCfallback");
  EXPECT_EQ(classic.subscriber_count, 3400);
  // The number is split over two runs and carries a grouping comma, which must not end it at 1.
  EXPECT_EQ(classic.video_count, 1234);
  // "3.4K subscribers" does not start with "@", so it is a count and no handle is set.
  EXPECT_EQ(classic.channel_handle, std::nullopt);

  SearchChannel topic = item_as<SearchChannel>(parse(R"({"channelRenderer": {
    "title": {}, "thumbnail": {"thumbnails": [{"url": "u"}]},
    "subscriberCountText": {"simpleText": "@topic"}}})"));
  // An empty title object counts as no name rather than as an error.
  EXPECT_EQ(topic.author, "Fallback");
  EXPECT_TRUE(topic.auto_generated);
  // The subscriber text is a handle and there is no videoCountText to take the count from, which
  // leaves 0.
  EXPECT_EQ(topic.subscriber_count, 0);
}

// 5B is 5,000,000,000, above the int32 maximum of 2,147,483,647. The count is given up instead of
// wrapping round, and the check on the author shows that the rest of the channel survives.
TEST(ChannelRenderer, ACountBeyondInt32IsLeftAtZero) {
  const SearchChannel channel = item_as<SearchChannel>(parse(R"({"channelRenderer": {
    "title": {"simpleText": "Big"}, "thumbnail": {"thumbnails": [{"url": "u"}]},
    "subscriberCountText": {"simpleText": "5B subscribers"}}})"));
  EXPECT_EQ(channel.author, "Big");
  EXPECT_EQ(channel.subscriber_count, 0);
}

// A thumbnail is required for a channel: its absence fails the whole entry, unlike a missing id or
// an empty title, which have fallbacks.
TEST(ChannelRenderer, AChannelWithoutPictureBecomesAPlaceholder) {
  EXPECT_TRUE(TestSupport::placeholder_message(parse(R"({"channelRenderer": {
    "title": {"simpleText": "No picture"}}})")));
}

// Covers the full playlist layout with preview videos, the grid layout without them, and an entry
// that cannot be read.
TEST(PlaylistRenderers, ReadPlaylistsWithTheirPreviews) {
  SearchPlaylist playlist = item_as<SearchPlaylist>(parse(R"({"playlistRenderer": {
    "playlistId": "PL1", "title": {"simpleText": "Mix"}, "videoCount": "12",
    "thumbnails": [{"thumbnails": [{"url": "https://i.ytimg.com/vi/a/hq.jpg"}]}],
    "shortBylineText": {"runs": [{"text": "Owner", "navigationEndpoint": {"browseEndpoint": {"browseId": "UCowner"}}}]},
    "videos": [{"childVideoRenderer": {"title": {"simpleText": "One"}, "videoId": "aaaaaaaaaaa",
                                       "lengthText": {"simpleText": "1:05"}}},
               {"childVideoRenderer": {}}]}})"));
  EXPECT_EQ(playlist.id, "PL1");
  EXPECT_EQ(playlist.title, "Mix");
  // The count arrives as a JSON string, not a number, and is converted.
  EXPECT_EQ(playlist.video_count, 12);
  EXPECT_EQ(playlist.thumbnail, "https://i.ytimg.com/vi/a/hq.jpg");
  EXPECT_EQ(playlist.author, "Owner");
  EXPECT_EQ(playlist.ucid, "UCowner");
  // This has to be an ASSERT, since the lines below index into the vector.
  ASSERT_EQ(playlist.videos.size(), 2u);
  EXPECT_EQ(playlist.videos[0].title, "One");
  EXPECT_EQ(playlist.videos[0].id, "aaaaaaaaaaa");
  // "1:05" is 1 * 60 + 5 = 65 seconds.
  EXPECT_EQ(playlist.videos[0].length_seconds, 65);
  // An empty childVideoRenderer still takes a place in the list, with default values, so the
  // previews keep their positions.
  EXPECT_EQ(playlist.videos[1].title, "");
  EXPECT_EQ(playlist.videos[1].length_seconds, 0);

  // In the grid layout the count comes from videoCountText, and the byline is deliberately present
  // to show that it is not used: the author stays the fallback.
  SearchPlaylist grid = item_as<SearchPlaylist>(parse(R"({"gridPlaylistRenderer": {
    "playlistId": "PL2", "title": {"runs": [{"text": "Grid"}]},
    "videoCountText": {"runs": [{"text": "7"}, {"text": " videos"}]},
    "thumbnail": {"thumbnails": [{"url": "t"}]},
    "shortBylineText": {"runs": [{"text": "Ignored"}]}}})"));
  EXPECT_EQ(grid.title, "Grid");
  EXPECT_EQ(grid.video_count, 7);
  EXPECT_EQ(grid.author, "Fallback");
  EXPECT_EQ(grid.ucid, "UCfallback");
  EXPECT_TRUE(grid.videos.empty());

  // The entry has no playlistId, a count that is not a number and an empty thumbnail list. Only
  // the outcome is checked, not which of these is reported.
  EXPECT_TRUE(TestSupport::placeholder_message(parse(R"({"playlistRenderer": {
    "title": {"simpleText": "t"}, "videoCount": "many", "thumbnails": []}})")));
}

// Of the four items in the shelf only the two videos are kept, in their order. The continuation
// and the unknown renderer vanish without leaving a placeholder.
TEST(ShelfRenderer, ReadsItsItemsAndDropsContinuations) {
  TestSupport::FixedClock clock;
  Pavona::ParseResult result = parse(R"({"shelfRenderer": {
    "title": {"simpleText": "Latest"},
    "endpoint": {"commandMetadata": {"webCommandMetadata": {"url": "/feed/latest"}}},
    "subtitle": {"simpleText": "new & hot"},
    "badges": [{"metadataBadgeRenderer": {"style": "BADGE_STYLE_TYPE_SIMPLE", "label": "New"}}],
    "content": {"verticalListRenderer": {"items": [
      {"videoRenderer": {"videoId": "aaaaaaaaaaa"}},
      {"continuationItemRenderer": {"continuationEndpoint": {"continuationCommand": {"token": "T"}}}},
      {"unknownRenderer": {}},
      {"videoRenderer": {"videoId": "bbbbbbbbbbb"}}]}}}})");
  auto category = item_as<std::shared_ptr<Pavona::Category>>(result);
  // The item is held through a shared_ptr, so it must be checked for null before the fields are
  // read.
  ASSERT_TRUE(category);
  EXPECT_EQ(category->title, "Latest");
  EXPECT_EQ(category->url, "/feed/latest");
  EXPECT_EQ(category->description_html, "new &amp; hot");
  ASSERT_EQ(category->badges.size(), 1u);
  // A badge is kept as a pair of style and label, in that order.
  EXPECT_EQ(category->badges[0], std::make_pair(std::string("BADGE_STYLE_TYPE_SIMPLE"), std::string("New")));
  ASSERT_EQ(category->contents.size(), 2u);
  EXPECT_EQ(std::get<SearchVideo>(category->contents[0]).id, "aaaaaaaaaaa");
  // The nested video names no author, so this shows that the shelf passes the fallback on to its
  // items.
  EXPECT_EQ(std::get<SearchVideo>(category->contents[0]).author, "Fallback");
  EXPECT_EQ(std::get<SearchVideo>(category->contents[1]).id, "bbbbbbbbbbb");
}

// A shelf with content of another kind gives nothing, so it can be skipped quietly. A shelf with
// an empty title and no content is treated as a failure and gives a placeholder.
TEST(ShelfRenderer, DoesNotApplyToContentOfAnotherKind) {
  EXPECT_TRUE(TestSupport::is_nothing(parse(R"({"shelfRenderer": {
    "title": {"simpleText": "Shorts"}, "content": {"reelShelfRenderer": {"items": []}}}})")));
  EXPECT_TRUE(TestSupport::placeholder_message(parse(R"({"shelfRenderer": {"title": {}}})")));
}

// Taken from the parser's own constant, so the cases below move with the limit.
constexpr int kDepth = Pavona::Parsers::kMaxShelfDepth;

// `levels` shelves, each holding the next, the innermost holding one video.
std::string nested_shelves(int levels) {
  // The text is built from the inside out, starting with the video; with zero levels it would be
  // returned bare.
  std::string entry = R"({"videoRenderer": {"videoId": "aaaaaaaaaaa"}})";
  // Each turn wraps the text so far in one more shelf. The prefix opens three braces and one
  // bracket, and the suffix closes them in reverse. These shelves use "contents" with "items",
  // another form than the "content" with "verticalListRenderer" read above.
  for (int i = 0; i < levels; ++i) entry.insert(0, R"({"shelfRenderer": {"contents": {"items": [)").append("]}}}");
  return entry;
}

// One nesting depth and what is expected of it. `read` never exceeds kDepth, and the video is
// reached only when `levels` does not exceed it either.
struct ShelfNesting {
  int levels;
  int read;  // shelves read before the video or the placeholder
  bool reaches_the_video;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter of a
// failing case.
void PrintTo(const ShelfNesting& c, std::ostream* out) { *out << c.levels << " levels"; }

class NestedShelves : public testing::TestWithParam<ShelfNesting> {};

// Walks down the parsed shelves one by one, counts them, and then looks at what the innermost one
// holds.
TEST_P(NestedShelves, AreReadUpToTheDepthLimit) {
  TestSupport::FixedClock clock;
  Pavona::ParseResult result = parse(nested_shelves(GetParam().levels));
  // The pointer looks into `result`, which must stay alive during the walk. It is null if the
  // entry gave no item, which ends the loop at once and fails the assertion after it.
  const Pavona::ListingItem* item = std::get_if<Pavona::ListingItem>(&result);
  int read = 0;
  while (item && std::holds_alternative<std::shared_ptr<Pavona::Category>>(*item)) {
    const auto& contents = std::get<std::shared_ptr<Pavona::Category>>(*item)->contents;
    // One child is expected at each level, the last included: a shelf that is too deep leaves a
    // placeholder in its parent and is not dropped. The check also guards the call to front().
    ASSERT_EQ(contents.size(), 1u);
    item = &contents.front();
    ++read;
  }
  ASSERT_TRUE(item);
  EXPECT_EQ(read, GetParam().read);
  if (GetParam().reaches_the_video) {
    EXPECT_EQ(std::get<SearchVideo>(*item).id, "aaaaaaaaaaa");
  } else {
    const auto* problem = std::get_if<Pavona::ProblematicTimelineItem>(item);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message(), "Shelves nested deeper than " + std::to_string(kDepth) + " levels");
  }
}

// The cases are a single shelf, the limit itself, one level past it, and 1000 levels. The last two
// both stop after kDepth shelves, so deeper input does not cause deeper reading.
INSTANTIATE_TEST_SUITE_P(Depths, NestedShelves,
                         testing::Values(ShelfNesting{1, 1, true}, ShelfNesting{kDepth, kDepth, true},
                                         ShelfNesting{kDepth + 1, kDepth, false}, ShelfNesting{1000, kDepth, false}));

// A section stands for one item, so its first video wins and the second is ignored. A section
// without contents gives nothing.
TEST(ItemSectionRenderer, ReadsTheFirstVideoOrPlaylist) {
  TestSupport::FixedClock clock;
  EXPECT_EQ(item_as<SearchVideo>(parse(R"({"itemSectionRenderer": {"contents": [
      {"videoRenderer": {"videoId": "aaaaaaaaaaa"}}, {"videoRenderer": {"videoId": "bbbbbbbbbbb"}}]}})"))
                .id,
            "aaaaaaaaaaa");
  EXPECT_EQ(item_as<SearchPlaylist>(parse(R"({"itemSectionRenderer": {"contents": [
      {"playlistRenderer": {"playlistId": "PL", "title": {}, "thumbnails": [{"thumbnails": [{"url": "u"}]}]}}]}})"))
                .id,
            "PL");
  EXPECT_TRUE(TestSupport::is_nothing(parse(R"({"itemSectionRenderer": {"contents": []}})")));
  // Nested content of the wrong kind fails under the section's name.
  EXPECT_TRUE(TestSupport::placeholder_message(parse(R"({"itemSectionRenderer": {"contents": [[]]}})")));
}

// A continuation is an alternative of ParseResult next to ListingItem, which is why it is taken
// from the result directly and not with item_as.
TEST(ContinuationItemRenderer, GivesItsTokenOrNothing) {
  Pavona::ParseResult result = parse(R"({"continuationItemRenderer": {
    "continuationEndpoint": {"continuationCommand": {"token": "4qmFsgK"}}}})");
  ASSERT_TRUE(std::holds_alternative<Pavona::Continuation>(result));
  EXPECT_EQ(std::get<Pavona::Continuation>(result).token, "4qmFsgK");
  // Without a continuationEndpoint there is no token to give, and that is not an error.
  EXPECT_TRUE(TestSupport::is_nothing(parse(R"({"continuationItemRenderer": {"trigger": "x"}})")));
  // A token of the wrong type throws out of parse_item; unlike a broken video or channel, it does
  // not become a placeholder.
  EXPECT_THROW(parse(R"({"continuationItemRenderer": {
    "continuationEndpoint": {"continuationCommand": {"token": 5}}}})"),
               Json::TypeError);
}

// `renderer` is the JSON value placed under "hashtagTileRenderer", and `want` lists title, url,
// video count and channel count in that order.
struct HashtagCase {
  std::string renderer;
  SearchHashtag want;
};

std::ostream& operator<<(std::ostream& out, const HashtagCase& c) { return out << c.renderer; }

class HashtagRenderer : public testing::TestWithParam<HashtagCase> {};

// The fields are compared one at a time, so a failure names the one that differs.
TEST_P(HashtagRenderer, ReadsTheTileAndItsCounts) {
  SearchHashtag hashtag = item_as<SearchHashtag>(parse(R"({"hashtagTileRenderer": )" + GetParam().renderer + "}"));
  EXPECT_EQ(hashtag.title, GetParam().want.title);
  EXPECT_EQ(hashtag.url, GetParam().want.url);
  EXPECT_EQ(hashtag.video_count, GetParam().want.video_count);
  EXPECT_EQ(hashtag.channel_count, GetParam().want.channel_count);
}

// Counts come from hashtagInfoText only when the bullet splits it into exactly two parts; three
// parts give 0 and 0. In the third case hashtagVideoCount wins over the info text (3M, not 1),
// which still supplies the 45 channels. That tile has no link, so its url is built from the title:
// "#" is dropped, "é" becomes its UTF-8 bytes %C3%A9 and a space becomes %20. The last tile takes
// its url from onTapCommand.
INSTANTIATE_TEST_SUITE_P(Hashtags, HashtagRenderer,
                         testing::Values(HashtagCase{R"({"hashtag": {"simpleText": "#cats"},
                        "hashtagInfoText": {"simpleText": "7.2K videos \u2022 1.2K channels"}})",
                                                     {"#cats", "/hashtag/cats", 7200, 1200}},
                                         HashtagCase{R"({"hashtag": {"simpleText": "#cats"},
                        "hashtagInfoText": {"simpleText": "7.2K videos \u2022 1.2K channels \u2022 more"}})",
                                                     {"#cats", "/hashtag/cats", 0, 0}},
                                         HashtagCase{
                                             R"({"hashtag": {"simpleText": "#caf\u00e9 au lait"},
                        "hashtagVideoCount": {"simpleText": "3M videos"},
                        "hashtagInfoText": {"simpleText": "1 videos \u2022 45 channels"}})",
                                             {"#caf\u00e9 au lait", "/hashtag/caf%C3%A9%20au%20lait", 3000000, 45}},
                                         HashtagCase{R"({"hashtag": {"runs": [{"text": "#dogs"}]},
                        "onTapCommand": {"commandMetadata": {"webCommandMetadata": {"url": "/hashtag/dogs"}}},
                        "hashtagVideoCount": {"simpleText": "12 videos"},
                        "hashtagChannelCount": {"simpleText": "3 channels"}})",
                                                     {"#dogs", "/hashtag/dogs", 12, 3}}));

// The title is required: an empty hashtag object and a missing one both fail the tile.
TEST(HashtagRenderer, ATileWithoutTextBecomesAPlaceholder) {
  EXPECT_TRUE(TestSupport::placeholder_message(parse(R"({"hashtagTileRenderer": {"hashtag": {}}})")));
  EXPECT_TRUE(TestSupport::placeholder_message(parse(R"({"hashtagTileRenderer": {}})")));
}

}  // namespace
