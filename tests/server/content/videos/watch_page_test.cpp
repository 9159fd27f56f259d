/*
 * Checks how a watch page's merged JSON answer becomes one flat info object, and how a single
 * related video becomes an object of its own. The tests write an answer as text, mostly through
 * `merged`, run it through parse_video_info and compare members of the result; helpers such as
 * `published_for` and `likes_for` reduce that to one input and one output. Relative dates and
 * dates that cannot be read depend on the current time, so the fixture holds the clock at `kNow`
 * while a test runs. A test that expects either kind must use the fixture, or its expected text
 * would drift with the real day.
 */
#include "server/content/videos/watch_page.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/text/clock.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace Parser = Pavona::Videos::Parser;
namespace json = boost::json;
using namespace std::chrono;

// Noon rather than midnight shows where a result came from: "2 days ago" gives 12:00 on January
// 18, while a full date such as "Mar 3, 2021" gives 00:00.
const Pavona::Time kNow = sys_days(2026y / January / 20) + hours(12);

class WatchPage : public testing::Test {
 protected:
  WatchPage() {
    Pavona::set_clock([] { return kNow; });
  }
  // The clock is set through a free function and not held by the fixture, so it has to be given up
  // here or `kNow` could reach later tests.
  ~WatchPage() override { Pavona::set_clock({}); }
};

// A merged answer: `primary` and `secondary` are the two info renderers (as JSON), `extra`
// more top-level members ("" for none).
json::object merged(const std::string& primary, const std::string& secondary = "{}", const std::string& extra = "",
                    const std::string& details = R"({"videoId":"vid00000000","title":"T","lengthSeconds":"61",
                                                     "author":"A","channelId":"UCa","viewCount":"5"})") {
  // The pieces are joined as raw text, so each argument must be valid JSON by itself. `extra` is
  // the exception: it is a list of members without outer braces or a leading comma, and the comma
  // is added here when there is something to separate.
  return Json::parse_object(R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[
      {"videoPrimaryInfoRenderer":)" +
                            primary + R"(},{"videoSecondaryInfoRenderer":)" + secondary + R"(}]}}}},"videoDetails":)" +
                            details + (extra.empty() ? "" : "," + extra) + "}");
}

// Returns the exception's text so that a case can be compared in one expression. Only
// BrokenTubeException is caught; another exception escapes and fails the calling test.
std::string missing_element(const json::object& answer) {
  try {
    Parser::parse_video_info("vid00000000", answer);
  } catch (const Pavona::BrokenTubeException& e) {
    return e.what();
  }
  return "nothing missing";
}

TEST_F(WatchPage, MissingSectionsAreNamedInOrder) {
  const std::string details = R"("videoDetails":{"lengthSeconds":"1"})";
  struct Case {
    std::string answer;
    std::string want;
  };
  // The first four cases hold the video details but lack a section that is asked for earlier. The
  // last has no inner "results", which is allowed: neither renderer is asked for then, and the
  // missing details are what is reported.
  const std::vector<Case> cases = {
      {"{" + details + "}", R"(Missing JSON element "twoColumnWatchNextResults")"},
      {R"({"contents":"x",)" + details + "}", R"(Missing JSON element "twoColumnWatchNextResults")"},
      {R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[]}}}},)" + details + "}",
       R"(Missing JSON element "videoPrimaryInfoRenderer")"},
      {R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[
          {"videoPrimaryInfoRenderer":{}}]}}}},)" +
           details + "}",
       R"(Missing JSON element "videoSecondaryInfoRenderer")"},
      {R"({"contents":{"twoColumnWatchNextResults":{}}})", R"(Missing JSON element "videoDetails")"},
  };
  for (const Case& c : cases) EXPECT_EQ(missing_element(Json::parse_object(c.answer)), c.want) << c.answer;
}

// An empty two-column object needs no renderers, and what they would supply keeps a default: likes
// 0, genreUcid null, subCountText "-". The publish date keeps its calendar day and drops the time
// and offset: 04:00 at -07:00 is 11:00 UTC, yet the result is midnight of May 22.
TEST_F(WatchPage, AnAnswerWithoutResultsFallsBackToItsDefaults) {
  const json::object info =
      Parser::parse_video_info("vid00000000", Json::parse_object(R"({"contents":{"twoColumnWatchNextResults":{}},
          "videoDetails":{"title":"T","lengthSeconds":"61","viewCount":"1234","author":"A","channelId":"UCa"},
          "microformat":{"playerMicroformatRenderer":{"publishDate":"2019-05-22T04:00:00-07:00"}}})"));
  const json::object want = Json::parse_object(R"({"videoType":"Video","title":"T","views":1234,"likes":0,
      "lengthSeconds":61,"published":"2019-05-22T00:00:00Z","allowedRegions":[],"allowRatings":false,
      "isFamilyFriendly":false,"isListed":false,"isUpcoming":false,"commentsEnabled":false,"keywords":[],
      "isPostLiveDvr":false,"relatedVideos":[],"description":"","descriptionHtml":"","shortDescription":"",
      "genre":"","genreUcid":null,"license":"","music":[],"author":"A","ucid":"UCa","authorThumbnail":"",
      "authorVerified":false,"subCountText":"-"})");
  // Boost.JSON compares objects without regard to key order, so this would pass for a reordered
  // document too; the loop below is what checks the order.
  EXPECT_EQ(info, want);
  // The key order is part of the document.
  auto got = info.begin();
  for (auto expected = want.begin(); expected != want.end(); ++expected, ++got) EXPECT_EQ(got->key(), expected->key());
}

// No microformat is passed, so the date text is the one source of a date. It is put into a JSON
// string unescaped and must hold no quote or backslash.
std::string published_for(const std::string& date_text) {
  const json::object info =
      Parser::parse_video_info("vid00000000", merged(R"({"dateText":{"simpleText":")" + date_text + R"("}})"));
  return std::string(info.at("published").as_string());
}

TEST_F(WatchPage, DateTextsGiveTheirDate) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Lead-in words are passed over, day and month may come in either order, and "Sept" is taken
  // with or without a full stop. Relative texts count back from `kNow`, in German as well.
  const std::vector<Case> cases = {
      {"Premiered on Mar 3, 2021", "2021-03-03T00:00:00Z"},
      {"Mar 3, 2021", "2021-03-03T00:00:00Z"},
      {"28 Jan 2015", "2015-01-28T00:00:00Z"},
      {"Started streaming on 4 Jun 2025", "2025-06-04T00:00:00Z"},
      {"2 days ago", "2026-01-18T12:00:00Z"},
      {"9 Sept 2010", "2010-09-09T00:00:00Z"},
      {"Premiered Sept. 9, 2010", "2010-09-09T00:00:00Z"},
      {"Streamed live on September 9, 2010", "2010-09-09T00:00:00Z"},
      {"09.09.2010", "2010-09-09T00:00:00Z"},
      {"vor 2 Tagen", "2026-01-18T12:00:00Z"},
      // A date that cannot be read is the time of reading, as a missing one is.
      {"sometime", "2026-01-20T12:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(published_for(c.text), c.want) << c.text;
}

// A date in each of the answer's places, near and beyond the years that Time holds: the
// far ones are left unread instead of wrapping around to another instant, and the video counts
// as published when it was read.
struct FarDate {
  std::string name;
  std::string primary;  // the primary info renderer
  std::string extra;    // more top-level members
  std::string want;     // the "published" text
};

// The text form of `kNow`; the two have to be changed together.
const std::string kReadAt = "2026-01-20T12:00:00Z";

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// FarDate.
void PrintTo(const FarDate& date, std::ostream* out) { *out << date.name; }

class WatchPageFarDates : public WatchPage, public testing::WithParamInterface<FarDate> {};

// Yields a bare member without outer braces, the form that `merged` takes as `extra`.
std::string micro_with(const std::string& members) {
  return R"("microformat":{"playerMicroformatRenderer":{)" + members + "}}";
}

TEST_P(WatchPageFarDates, AreReadOrLeftUnread) {
  const json::object info = Parser::parse_video_info("vid00000000", merged(GetParam().primary, "{}", GetParam().extra));
  EXPECT_EQ(info.at("published").as_string(), GetParam().want);
  // A start time left unread makes no premiere.
  if (GetParam().want == kReadAt) {
    EXPECT_EQ(info.at("videoType"), "Video");
  }
}

// The limits go by the year as written, with 1678 and 2261 still read. StartLastYear writes 2261;
// its offset moves 23:59:59 on by 23 hours 59 minutes to 23:58:59 of the next day, in 2262, and
// that is still reported. An unread publish date does not end the search: a date text, if present,
// supplies the date. The lambda makes `name` part of the test's name, so names must be unique and
// use plain letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Years, WatchPageFarDates,
    testing::Values(
        FarDate{"PublishDateFirstYear", "{}", micro_with(R"("publishDate":"1678-01-01")"), "1678-01-01T00:00:00Z"},
        FarDate{"PublishDateBefore", "{}", micro_with(R"("publishDate":"1677-12-31")"), kReadAt},
        FarDate{"PublishDateAfter", "{}", micro_with(R"("publishDate":"2262-06-01")"), kReadAt},
        FarDate{"PublishDateUnreadableDateTextRead", R"({"dateText":{"simpleText":"9 Sept 2010"}})",
                micro_with(R"("publishDate":"2262-06-01")"), "2010-09-09T00:00:00Z"},
        FarDate{"StartLastYear", "{}",
                micro_with(R"("liveBroadcastDetails":{"startTimestamp":"2261-12-31T23:59:59-23:59"})"),
                "2262-01-01T23:58:59Z"},
        FarDate{"StartFarAhead", "{}",
                micro_with(R"("liveBroadcastDetails":{"startTimestamp":"9999-12-31T23:59:59Z"})"), kReadAt},
        FarDate{"StartFarBack", "{}",
                micro_with(R"("liveBroadcastDetails":{"startTimestamp":"0001-01-01T00:00:00+01:00"})"), kReadAt},
        FarDate{"DateTextLastYear", R"({"dateText":{"simpleText":"Dec 31, 2261"}})", "", "2261-12-31T00:00:00Z"},
        FarDate{"DateTextMonthFirst", R"({"dateText":{"simpleText":"Premiered Mar 3, 1000"}})", "", kReadAt},
        FarDate{"DateTextDayFirst", R"({"dateText":{"simpleText":"28 Jan 9999"}})", "", kReadAt}),
    [](const testing::TestParamInfo<FarDate>& info) { return info.param.name; });

TEST_F(WatchPage, LiveAndScheduledVideos) {
  // A running stream keeps its publish date: January 1 is reported although a start time on
  // January 2 is present.
  const std::string live = R"("microformat":{"playerMicroformatRenderer":{"publishDate":"2024-01-01",
      "liveBroadcastDetails":{"isLiveNow":true,"startTimestamp":"2024-01-02T10:00:00+00:00"}}})";
  json::object info = Parser::parse_video_info("vid00000000", merged("{}", "{}", live));
  EXPECT_EQ(info.at("videoType"), "Livestream");
  EXPECT_EQ(info.at("published"), "2024-01-01T00:00:00Z");

  // With `isLiveNow` false the start time wins over the publish date and makes the video
  // Scheduled, even though it lies before `kNow`. It is converted to UTC: 10:00 at -02:00 is
  // 12:00Z.
  const std::string scheduled = R"("microformat":{"playerMicroformatRenderer":{"publishDate":"2024-01-01",
      "liveBroadcastDetails":{"isLiveNow":false,"startTimestamp":"2024-01-02T10:00:00-02:00"}}})";
  info = Parser::parse_video_info("vid00000000", merged("{}", "{}", scheduled));
  EXPECT_EQ(info.at("videoType"), "Scheduled");
  EXPECT_EQ(info.at("published"), "2024-01-02T12:00:00Z");

  // An offline slate is enough for Scheduled without any microformat. Its start is a string of
  // Unix seconds: 1767225600 is midnight UTC on 2026-01-01.
  const std::string slate = R"("playabilityStatus":{"liveStreamability":{"liveStreamabilityRenderer":{
      "offlineSlate":{"liveStreamOfflineSlateRenderer":{"scheduledStartTime":"1767225600"}}}}})";
  info = Parser::parse_video_info("vid00000000", merged("{}", "{}", slate));
  EXPECT_EQ(info.at("videoType"), "Scheduled");
  EXPECT_EQ(info.at("published"), "2026-01-01T00:00:00Z");
}

std::int64_t likes_for(const std::string& buttons) {
  const json::object info = Parser::parse_video_info(
      "vid00000000", merged(R"({"videoActions":{"menuRenderer":{"topLevelButtons":)" + buttons + "}}}"));
  return info.at("likes").as_int64();
}

// The count is taken out of the accessibility sentence with its thousands separators dropped, so
// "1,234 other people" gives 1234.
TEST_F(WatchPage, LikesComeFromTheLikeButtonInEachOfItsShapes) {
  const std::string view_model = R"([{"segmentedLikeDislikeButtonViewModel":{"likeButtonViewModel":
      {"likeButtonViewModel":{"toggleButtonViewModel":{"toggleButtonViewModel":{"defaultButtonViewModel":
      {"buttonViewModel":{"accessibilityText":"like this video along with 1,234 other people"}}}}}}}}])";
  // The like button is not the first one here, so the empty button before it has to be passed
  // over.
  const std::string toggle = R"([{"buttonRenderer":{}},{"toggleButtonRenderer":{"defaultIcon":{"iconType":"LIKE"},
      "defaultText":{"accessibility":{"accessibilityData":{"label":"56 likes"}}}}}])";
  const std::string segmented = R"([{"segmentedLikeDislikeButtonRenderer":{"likeButton":{"toggleButtonRenderer":
      {"toggledText":{"accessibility":{"accessibilityData":{"label":"7,890 likes"}}}}}}}])";
  EXPECT_EQ(likes_for(view_model), 1234);
  EXPECT_EQ(likes_for(toggle), 56);
  EXPECT_EQ(likes_for(segmented), 7890);
  // A label without digits counts as 0 likes and is not an error, and neither is an empty button
  // list.
  EXPECT_EQ(likes_for(R"([{"segmentedLikeDislikeButtonViewModel":{"likeButtonViewModel":{"likeButtonViewModel":
      {"toggleButtonViewModel":{"toggleButtonViewModel":{"defaultButtonViewModel":{"buttonViewModel":
      {"accessibilityText":"Like"}}}}}}}}])"),
            0);
  EXPECT_EQ(likes_for("[]"), 0);
}

// The section is recognised among the results' contents, where it follows the two info renderers.
// Without it the member is false, as the test of the defaults expects.
TEST_F(WatchPage, CommentsAreEnabledByTheirSection) {
  json::object answer = merged(R"({"videoActions":{"menuRenderer":{"topLevelButtons":[]}}})");
  answer.at("contents")
      .at("twoColumnWatchNextResults")
      .at("results")
      .at("results")
      .at("contents")
      .as_array()
      .push_back(Json::parse(R"({"itemSectionRenderer":{"targetId":"comments-section"}})"));
  EXPECT_TRUE(Parser::parse_video_info("vid00000000", answer).at("commentsEnabled").as_bool());
}

// The emoji is one code point but two UTF-16 units, so "here" covers units 5 to 8; it would start
// at 4 in code points and at 7 in UTF-8 bytes. The range refers to the raw text: applying it after
// "&" had become "&amp;" would miss by four.
TEST_F(WatchPage, DescriptionLinksReplaceTheirRangeCountedInUtf16Units) {
  const std::string secondary = R"({"attributedDescription":{"content":"\ud83d\ude00 & here!",
      "commandRuns":[{"startIndex":5,"length":4,"onTap":{"innertubeCommand":{"urlEndpoint":
      {"url":"https://example.com/page"}}}}]}})";
  const json::object info = Parser::parse_video_info("vid00000000", merged("{}", secondary));
  const std::string html(info.at("descriptionHtml").as_string());
  EXPECT_TRUE(html.starts_with("\U0001F600 &amp; <a ")) << html;
  EXPECT_NE(html.find("href=\"https://example.com/page\""), std::string::npos) << html;
  EXPECT_TRUE(html.ends_with(">here</a>!")) << html;

  // Escaping does not depend on links: a text without `commandRuns` is escaped too.
  const std::string plain = R"({"attributedDescription":{"content":"<b>"}})";
  EXPECT_EQ(Parser::parse_video_info("vid00000000", merged("{}", plain)).at("descriptionHtml"), "&lt;b&gt;");
}

TEST_F(WatchPage, MetadataRowsSetGenreAndLicense) {
  const std::string micro = R"("microformat":{"playerMicroformatRenderer":{"category":"Music"}})";
  // A Category row settles the genre even when it yields none. Its content here is simpleText
  // instead of runs, and the genre comes out empty, not as the microformat's "Music".
  const std::string cleared = R"({"metadataRowContainer":{"metadataRowContainerRenderer":{"rows":[
      {"metadataRowRenderer":{"title":{"simpleText":"Category"},"contents":[{"simpleText":"Music"}]}}]}}})";
  json::object info = Parser::parse_video_info("vid00000000", merged("{}", cleared, micro));
  EXPECT_EQ(info.at("genre"), "");
  EXPECT_EQ(info.at("genreUcid"), nullptr);

  // Row titles are matched in both text forms, runs and simpleText. The content's run gives the
  // genre, and its browse endpoint gives `genreUcid`.
  const std::string rows = R"({"metadataRowContainer":{"metadataRowContainerRenderer":{"rows":[
      {"metadataRowRenderer":{"title":{"runs":[{"text":"Category"}]},"contents":[{"runs":[{"text":"Gaming",
        "navigationEndpoint":{"browseEndpoint":{"browseId":"UCgaming"}}}]}]}},
      {"metadataRowRenderer":{"title":{"simpleText":"License"},"contents":[{"runs":[{"text":"CC BY"}]}]}}]}}})";
  info = Parser::parse_video_info("vid00000000", merged("{}", rows, micro));
  EXPECT_EQ(info.at("genre"), "Gaming");
  EXPECT_EQ(info.at("genreUcid"), "UCgaming");
  EXPECT_EQ(info.at("license"), "CC BY");
}

// The music section sits behind an empty panel and two empty items, which must not stop the parse.
// Song and artist come from `defaultMetadata` but the license from `expandedMetadata`, and the
// album, having no row, becomes empty text. The second lockup has neither title text nor rows and
// adds no entry.
TEST_F(WatchPage, MusicCreditsTakeTheSongRowOverTheTitle) {
  const std::string panels = R"("engagementPanels":[{},{"engagementPanelSectionListRenderer":{"content":
      {"structuredDescriptionContentRenderer":{"items":[{},{},{"videoDescriptionMusicSectionRenderer":
      {"carouselLockups":[{"carouselLockupRenderer":{"videoLockup":{"compactVideoRenderer":{"title":
      {"simpleText":"Lockup title"}}},"infoRows":[
        {"infoRowRenderer":{"title":{"simpleText":"SONG"},"defaultMetadata":{"simpleText":"Real song"}}},
        {"infoRowRenderer":{"title":{"simpleText":"ARTIST"},"defaultMetadata":{"runs":[{"text":"Band"}]}}},
        {"infoRowRenderer":{"title":{"simpleText":"LICENSES"},"expandedMetadata":{"simpleText":"Label"}}}]}},
      {"carouselLockupRenderer":{"videoLockup":{"compactVideoRenderer":{"title":{}}}}}]}}]}}}}])";
  const json::object info = Parser::parse_video_info("vid00000000", merged("{}", "{}", panels));
  EXPECT_EQ(info.at("music"), Json::parse(R"([{"song":"Real song","album":"","artist":"Band","license":"Label"}])"));
}

TEST_F(WatchPage, RelatedVideosFlattenTheirRenderer) {
  // Two of the three results drop out: the playlist, and the video without a `videoId`. Numbers
  // and flags become strings: "4:13" gives "253" (4 * 60 + 13), and the absent view count gives
  // "0".
  const std::string related = R"("playerOverlays":{"playerOverlayRenderer":{"endScreen":
      {"watchNextEndScreenRenderer":{"results":[{"endScreenPlaylistRenderer":{}},{"endScreenVideoRenderer":{
        "videoId":"rel00000001","title":{"simpleText":"Next"},"lengthText":{"simpleText":"4:13"},
        "shortBylineText":{"runs":[{"text":"Chan","navigationEndpoint":{"browseEndpoint":{"browseId":"UCc"}}}]},
        "publishedTimeText":{"simpleText":"3 days ago"}}},{"endScreenVideoRenderer":{"title":{}}}]}}}})";
  const json::object info = Parser::parse_video_info("vid00000000", merged("{}", "{}", related));
  EXPECT_EQ(info.at("relatedVideos"), Json::parse(R"([{"id":"rel00000001","title":"Next","author":"Chan",
      "ucid":"UCc","length_seconds":"253","short_view_count":"0","author_verified":"false",
      "published":"2026-01-17T12:00:00Z"}])"));
}

// A number of seconds too large for 32 bits, whichever form of number carries it, reads as
// absent: the length text stands in.
TEST_F(WatchPage, ARelatedVideosLengthTooLargeIsAbsent) {
  const auto length = [](const std::string& members) {
    const std::optional<json::object> related = Parser::parse_related_video(
        Json::parse_object(R"({"videoId":"rel00000001","title":{"simpleText":"Next"},)" + members + "}"));
    return std::string(related->at("length_seconds").as_string());
  };
  // 2147483648 is one more than a signed 32-bit integer holds, the 36-digit number exceeds 64
  // bits, and the last two are written with exponents. They are spliced in unquoted, so the parser
  // meets them as numbers and not as strings.
  for (const std::string seconds : {"2147483648", "123456789012345678901234567890123456", "1e999", "4e9"}) {
    EXPECT_EQ(length(R"("lengthInSeconds":)" + seconds), "0") << seconds;
    EXPECT_EQ(length(R"("lengthInSeconds":)" + seconds + R"(,"lengthText":{"simpleText":"4:13"})"), "253") << seconds;
  }
  // The largest signed 32-bit value is still accepted.
  EXPECT_EQ(length(R"("lengthInSeconds":2147483647)"), "2147483647");
}

// The id is looked at before the title. Both inputs have the same empty title, but with an id that
// throws, while without one the result is simply empty.
TEST_F(WatchPage, ARelatedVideoWithoutATitleIsAKeyError) {
  EXPECT_THROW(Parser::parse_related_video(Json::parse_object(R"({"videoId":"x","title":{}})")), Json::MissingMember);
  EXPECT_FALSE(Parser::parse_related_video(Json::parse_object(R"({"title":{}})")));
}

}  // namespace
