// What the native pages draw for their data: cards of search results, channel videos and
// playlist rows, the texts built from values, and the addresses they hand to navigation.
#include "app/pages/native_page_layout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nimbrel::Pages {
namespace {

// Makes a result with nothing but its type set, so a test adds just the fields whose presence or
// absence decides between a card and nothing.
NativeSearchResult item(std::string type) {
  NativeSearchResult r;
  r.type = std::move(type);
  return r;
}

TEST(NativePageLayout, SearchResultsBecomeTheirCardsOrNothing) {
  NativeSearchResult video = item("video");
  video.videoId = "abcdefghijk";
  video.title = "T";
  video.viewCount = 1234;
  video.publishedText = "2 days ago";
  // The star takes the card out of the optional and std::get throws when the variant holds another
  // kind of card, so a result turned into the wrong kind fails here, before its fields are
  // compared.
  const auto card = std::get<VideoCardData>(*searchCard(video, AppLanguage::english));
  // Only a number and a date text are set on the result, so the views part is written from 1234
  // with grouping, and the middle dot joins the two parts.
  EXPECT_EQ(card.metadata, "1,234 views \u00B7 2 days ago");
  EXPECT_EQ(card.address, "http://127.0.0.1:38473/watch?v=abcdefghijk");
  EXPECT_EQ(card.menuAuthor, std::nullopt) << "a search result carries no video menu";
  // An id of five characters, against the eleven of the one that worked, costs the card its
  // address but not its place in the list.
  video.videoId = "short";
  EXPECT_EQ(std::get<VideoCardData>(*searchCard(video, AppLanguage::english)).address, std::nullopt);
  // The id is still "short", which gave a card a line earlier, so it is the missing title that
  // takes the card away.
  video.title.reset();
  EXPECT_FALSE(searchCard(video, AppLanguage::english));

  NativeSearchResult channel = item("channel");
  channel.authorId = "UC1";
  channel.author = "C";
  // Id and name are enough for a channel card; without thumbnails the picture is left out.
  EXPECT_EQ(std::get<ChannelCardData>(*searchCard(channel, AppLanguage::english)).avatarURL, std::nullopt);
  // The empty braces leave the other two fields of each source unset, so the choice rests on the
  // address or the order. The expected source is the last one and also has the largest number
  // after "=s".
  channel.authorThumbnails = std::vector<NativeImageSource>{{"https://yt3.ggpht.com/a=s32", {}, {}},
                                                            {"https://yt3.ggpht.com/b=s88", {}, {}},
                                                            {"https://yt3.ggpht.com/c=s176", {}, {}}};
  const auto channelCard = std::get<ChannelCardData>(*searchCard(channel, AppLanguage::english));
  ASSERT_TRUE(channelCard.avatarURL);
  // Looks for a part of the address, not the whole, so the text around it may differ from the
  // source's.
  EXPECT_NE(channelCard.avatarURL->find("c=s176"), std::string::npos);
  EXPECT_EQ(channelCard.address, "http://127.0.0.1:38473/channel/UC1");

  NativeSearchResult playlist = item("playlist");
  // Unlike a video with an unusable id, which keeps its card and loses its link, a playlist
  // without an id gives no card at all.
  playlist.title = "P";
  EXPECT_FALSE(searchCard(playlist, AppLanguage::english));
  playlist.playlistId = "PL1";
  EXPECT_EQ(std::get<PlaylistCardData>(*searchCard(playlist, AppLanguage::english)).address,
            "http://127.0.0.1:38473/playlist?list=PL1");
  EXPECT_FALSE(searchCard(item("hashtag"), AppLanguage::english));
}

TEST(NativePageLayout, PlaylistThumbnailsComeFromTheVideoAfterVi) {
  const auto local = playlistThumbnailURL(std::string("/vi/abcdefghijk/mqdefault.jpg"));
  ASSERT_TRUE(local);
  // Host and file name differ between the two inputs (mqdefault and hqdefault), yet the results
  // are equal: the address is rebuilt from the video id and keeps nothing else of the input.
  EXPECT_EQ(local, playlistThumbnailURL(std::string("https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg")));
  EXPECT_NE(local->find("/vi/abcdefghijk/"), std::string::npos);
  // The marker is matched in lower case, so "/VI/" is refused. In "/a/b/vi" it is the last
  // segment, with no id after it. Text that is no address and empty text also end in nullopt, not
  // in an error.
  for (const char* none : {"/VI/abcdefghijk/x.jpg", "/a/b/vi", "not a url\x01", ""})
    EXPECT_EQ(playlistThumbnailURL(std::string(none)), std::nullopt) << none;
  EXPECT_EQ(playlistThumbnailURL(std::nullopt), std::nullopt);
}

TEST(NativePageLayout, TextsBuiltFromValues) {
  // Hours appear from 3600 seconds on, and minutes get a leading zero only behind hours: 3661 is 1
  // hour, 1 minute and 1 second, so "1:01:01", while 61 is "1:01". A negative length is shown as
  // zero.
  for (const auto& [seconds, text] : std::vector<std::pair<std::int64_t, std::string>>{{0, "0:00"},
                                                                                       {59, "0:59"},
                                                                                       {61, "1:01"},
                                                                                       {3599, "59:59"},
                                                                                       {3600, "1:00:00"},
                                                                                       {3661, "1:01:01"},
                                                                                       {36000, "10:00:00"},
                                                                                       {-5, "0:00"}})
    EXPECT_EQ(durationText(seconds), text) << seconds;
  // The server's text wins over the number when both are there: "5 views" is kept and 1234
  // ignored.
  EXPECT_EQ(videoMetadata(std::string("5 views"), 1234, std::string("now"), AppLanguage::english),
            "5 views \u00B7 now");
  // An empty text counts as a missing one, so the number steps in; with no date behind it the
  // separator is left out too.
  EXPECT_EQ(videoMetadata(std::string(""), 1234, std::nullopt, AppLanguage::english), "1,234 views");
  EXPECT_EQ(videoMetadata(std::nullopt, std::nullopt, std::string("now"), AppLanguage::english), "now");
  // With no part to show the result is nullopt, not an empty string, so a caller can leave the
  // line out.
  EXPECT_EQ(videoMetadata(std::nullopt, std::nullopt, std::nullopt, AppLanguage::english), std::nullopt);
}

// The server answers 0 for a channel that shows no view count: the header leaves it out.
TEST(NativePageLayout, AChannelsViewsShowOnlyWhenCounted) {
  EXPECT_EQ(channelViewsText(1234, AppLanguage::english), "1,234 views");
  EXPECT_EQ(channelViewsText(0, AppLanguage::english), std::nullopt);
  EXPECT_EQ(channelViewsText(std::nullopt, AppLanguage::english), std::nullopt);
}

TEST(NativePageLayout, CompactCountsFollowTheLanguage) {
  // The suffix multiplies what stands before it: "1.2M" is 1.2 × 1,000,000, and "B" and "bn" both
  // mean 1,000,000,000, which is why the count needs 64 bits. Commas are skipped as grouping. A
  // suffix without digits, a second point or a whole word after the number makes the text
  // unreadable, giving nullopt instead of a partial count.
  for (const auto& [text, want] :
       std::vector<std::pair<std::string, std::optional<std::int64_t>>>{{"935K", 935000},
                                                                        {"1.2M", 1200000},
                                                                        {"3B", 3000000000},
                                                                        {"3.9bn", 3900000000},
                                                                        {"bn", std::nullopt},
                                                                        {"12,345", 12345},
                                                                        {"7", 7},
                                                                        {"", std::nullopt},
                                                                        {"K", std::nullopt},
                                                                        {"1.2.3K", std::nullopt},
                                                                        {"935 thousand", std::nullopt}})
    EXPECT_EQ(countOfShortText(text), want) << text;
  EXPECT_EQ(compactNumber(935000, AppLanguage::english), "935K");
  // Chinese, Japanese and Korean count in ten thousands: 935,000 / 10,000 is 93.5, rounded to 94
  // before the unit sign.
  EXPECT_EQ(compactNumber(935000, AppLanguage::zhHans), "94\u4E07");
  EXPECT_EQ(compactNumber(935000, AppLanguage::japanese), "94\u4E07");
  EXPECT_EQ(compactNumber(935000, AppLanguage::korean), "94\uB9CC");
}

// The server speaks no Thai: its English texts give way to the numbers, written in Thai.
TEST(NativePageLayout, ThaiCardsAreWrittenFromTheNumbers) {
  // 73 hours is three whole days and one hour over, far enough from both the third and the fourth
  // day's edge that the running time of the test can't change the day count.
  const std::int64_t threeDaysAgo = std::chrono::duration_cast<std::chrono::seconds>(
                                        (std::chrono::system_clock::now() - std::chrono::hours(73)).time_since_epoch())
                                        .count();
  const std::optional<std::string> thai =
      cardMetadata(std::string("1.2K views"), 1234, std::string("3 days ago"), threeDaysAgo, AppLanguage::thai);
  ASSERT_TRUE(thai);
  EXPECT_EQ(thai->find("views"), std::string::npos) << *thai;
  EXPECT_EQ(thai->find("ago"), std::string::npos) << *thai;
  // The exact count is written, not the 1.2K that the server's text would have given.
  EXPECT_NE(thai->find("1,234"), std::string::npos) << *thai;
  EXPECT_NE(thai->find("3 วัน"), std::string::npos) << *thai;  // "3 days"
  // Without a number or a time to write from, the English date is dropped, not shown as a last
  // resort.
  EXPECT_EQ(cardMetadata(std::nullopt, std::nullopt, std::string("3 days ago"), std::nullopt, AppLanguage::thai),
            std::nullopt);
  EXPECT_EQ(shownPublished(std::string("3 days ago"), std::nullopt, AppLanguage::thai), std::nullopt);
  EXPECT_EQ(shownPublished(std::string("vor 3 Tagen"), threeDaysAgo, AppLanguage::german), "vor 3 Tagen");
  // A language the server speaks keeps the server's texts.
  EXPECT_EQ(
      cardMetadata(std::string("1.234 Aufrufe"), 1234, std::string("vor 3 Tagen"), threeDaysAgo, AppLanguage::german),
      "1.234 Aufrufe \u00B7 vor 3 Tagen");
}

// The server writes its short counts in English whatever the language ("1.8K Aufrufe"): the
// card writes that count as the language does, the rest of the server's text as it stands.
TEST(NativePageLayout, TheServersShortCountIsWrittenInTheLanguage) {
  struct Case {
    std::string views;
    AppLanguage language;
    std::string want;
  };
  // "1.8K" is read as 1800, which German leaves in full, while 2,200,000 gets the short form with
  // a decimal comma and a no-break space. Japanese turns 1,200,000 into 120 ten thousands and
  // finds the count in the middle of the text. Texts with no short count, with no digits or with
  // nothing in them come back unchanged.
  for (const Case& c : {Case{"1.8K Aufrufe", AppLanguage::german, "1800 Aufrufe"},
                        Case{"2.2M Aufrufe", AppLanguage::german, "2,2\u00A0Mio. Aufrufe"},
                        Case{"1.8K views", AppLanguage::english, "1.8K views"},
                        Case{"935K views", AppLanguage::spanish, "935\u00A0mil views"},
                        Case{"視聴回数 1.2M 回", AppLanguage::japanese, "視聴回数 120万 回"},
                        Case{"999 Aufrufe", AppLanguage::german, "999 Aufrufe"},
                        Case{"Keine Aufrufe", AppLanguage::german, "Keine Aufrufe"}, Case{"", AppLanguage::german, ""}})
    EXPECT_EQ(localizedViewsText(c.views, c.language), c.want) << c.views;
  // The text's rounded count is used although the exact 1832 is at hand: 1.8 × 1000 gives 1800.
  EXPECT_EQ(
      cardMetadata(std::string("1.8K Aufrufe"), 1832, std::string("vor 3 Tagen"), std::nullopt, AppLanguage::german),
      "1800 Aufrufe \u00B7 vor 3 Tagen");
}

TEST(NativePageLayout, PlaylistRowsTakeThePlaylistsAuthorWhenTheirsIsEmpty) {
  const PlaylistImportRoute route{PlaylistKind::playlist, "PL1", std::nullopt};
  // The card's author line and the author its video menu names.
  struct Case {
    std::string rowAuthor;
    std::optional<std::string> playlistAuthor;
    std::optional<std::string> author;
    std::string menuAuthor;
  };
  // With no author on either side the card's line is absent but the menu's author is an empty
  // string. That differs from the nullopt of a search card, which stands for having no video menu.
  const Case cases[] = {{"", "Owner", "Owner", "Owner"},
                        {"", std::nullopt, std::nullopt, ""},
                        {"Someone", "Owner", "Someone", "Someone"},
                        {"Someone", std::nullopt, "Someone", "Someone"}};
  for (const Case& c : cases) {
    PlaylistImport playlist;
    playlist.author = c.playlistAuthor;
    const PlaylistVideoItem row{"abcdefghijk", "T", c.rowAuthor, 4, 30, 4};
    const VideoCardData card = playlistVideoCard(row, playlist, route);
    EXPECT_EQ(card.author, c.author) << c.rowAuthor;
    EXPECT_EQ(card.menuAuthor, c.menuAuthor) << c.rowAuthor;
    // The list id comes from the route and the index from the row, so the watch address keeps its
    // place in the playlist.
    EXPECT_EQ(card.address, "http://127.0.0.1:38473/watch?v=abcdefghijk&list=PL1&index=4");
  }
  // A channel's video: no author line, the channel's name in its menu.
  const VideoCardData upload = channelVideoCard(NativeVideo{"abcdefghijk", "T", "A", "UC", {}, {}, {}, {}, 5},
                                                "The Channel", AppLanguage::english);
  // The video's own author "A" shows up in neither place; the name passed in as the second
  // argument is used for the menu.
  EXPECT_EQ(upload.author, std::nullopt);
  EXPECT_EQ(upload.menuAuthor, "The Channel");
}

TEST(NativePageLayout, CollapsedHomeSectionsShowTwoRows) {
  // Two rows of as many columns as fit, where n cards of 96 with gaps of 18 need n × 96 + (n − 1)
  // × 18. Two columns need 210, so 209 still holds one column and a limit of 2. At 1000 eight
  // columns fit, giving 16. A width of 0 still counts as one column.
  for (const auto& [width, limit] : std::vector<std::pair<double, int>>{{0, 2}, {209, 2}, {210, 4}, {1000, 16}})
    EXPECT_EQ(homeGridCollapsedLimit(width, 96, 18), limit) << width;
  // Without a card width no columns can be worked out, and the limit falls back to that of a
  // single column.
  EXPECT_EQ(homeGridCollapsedLimit(1000, std::nullopt, 18), 2);
  // Two columns at 208 leave 16 for the gap, so the spacing used when none is given is at most 16;
  // with 18 the limit would be 2.
  EXPECT_EQ(homeGridCollapsedLimit(208, 96, std::nullopt), 4);
}

}  // namespace
}  // namespace Nimbrel::Pages
