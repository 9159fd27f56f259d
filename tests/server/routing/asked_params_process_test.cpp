// The server program in front of the fake platform, asked with values the platform's own ids,
// names, continuations and regions could never be, on every route that hands one on: each is
// the client's mistake, answered 400 with the page's message (in the page's language) or the JSON
// API's, and the platform is asked nothing. Values of the shapes the platform's own have are
// handed on.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/server_in_front/server_in_front.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Has the form of a real channel id, "UC" and 22 more characters, so in the cases that use it the
// refusal must come from the other value in the request.
const std::string kChannel = "UCaskedParamsChannel0000";
// Longer than any continuation the platform hands out (its longest, a tab's, about 4,200).
const std::string kOverlong(9000, 'A');

// Looks up the expected message in the locale file the server ships with, so rewording a
// translation does not break these tests. A missing file leaves the text empty and makes the parse
// throw, and a missing key makes at throw; either way the test fails instead of searching for an
// empty string, which would be found in any page.
std::string shipped_text(const std::string& locale, const std::string& key) {
  std::ifstream in(fs::path(NIMBREL_SHIPPED_LOCALES) / (locale + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  // The copy is needed because the parsed value is a temporary that is gone at the end of this
  // statement.
  return std::string(json::parse(text.str()).at(key).as_string());
}

class AskedParams : public TestSupport::ServerInFrontSuite {};

// The json_error field also decides which checks run: a text means a JSON answer with exactly that
// error, and an empty one means an HTML page. The locale comes last and has a default, so a case
// names it only when its page is in another language.
struct RefusedCase {
  std::string name;
  std::string target;
  std::string json_error;  // empty: a page
  std::string locale = "en-US";
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class Refused : public AskedParams, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, IsTheClientsMistakeAndAsksThePlatformNothing) {
  const RefusedCase& c = GetParam();
  // The count is taken right before the request and compared with the count after it, so requests
  // the platform received earlier do not matter.
  const std::size_t asked = platform->requests().size();
  // The target is sent as it is written in the case, with its percent escapes; decoding them is
  // the server's part.
  const HttpTest::Reply reply = get(c.target);
  EXPECT_EQ(reply.status, 400) << reply.body.substr(0, 1500);
  // The status alone would not be enough: the server could also answer 400 after asking the
  // platform and getting an error back. An unchanged count shows that the value was refused first.
  EXPECT_EQ(platform->requests().size(), asked) << "the platform was asked";
  if (!c.json_error.empty()) {
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    // A body that is not JSON, or has no "error" member, makes this line throw, which GoogleTest
    // reports as a failure of the case.
    EXPECT_EQ(json::parse(reply.body).at("error").as_string(), c.json_error) << reply.body;
    return;
  }
  // A missing header is treated as empty text and fails the check without throwing. Only the start
  // is compared, so a charset after the type is accepted.
  EXPECT_TRUE(reply.header("Content-Type").value_or("").starts_with("text/html"));
  // "Invalid parameters." is the key of the message and not necessarily its text: the German case
  // looks for what the de locale has under that key.
  EXPECT_NE(reply.body.find(shipped_text(c.locale, "Invalid parameters.")), std::string::npos)
      << reply.body.substr(0, 3000);
}

// The escapes stand for what the values must not contain: %3C and %3E are angle brackets, %22 is a
// double quote, and %FF is a byte that never occurs in UTF-8. In the clip cases %3F and %3D are an
// escaped question mark and equals sign, so they belong to the id and do not start a query. An
// empty continuation is refused too on the community and posts routes. Regions fail by shape as
// well as by encoding, as with "USA" and "1". When adding a route that passes a value on, add its
// page and its JSON form here.
INSTANTIATE_TEST_SUITE_P(
    Values, Refused,
    testing::Values(
        // Channels: the id, a continuation of a tab, the community cursor.
        RefusedCase{"ChannelMarkupPage", "/channel/UC%3Cscript%3E", ""},
        RefusedCase{"ChannelMarkupJson", "/api/v1/channels/UC%3Cscript%3E", "Invalid channel ID"},
        RefusedCase{"ChannelNotUtf8TabJson", "/api/v1/channels/UC%FF/videos", "Invalid channel ID"},
        RefusedCase{"ChannelOverlongPage", "/channel/UC" + std::string(200, 'x') + "/videos", ""},
        RefusedCase{"ChannelSearchNotUtf8Json", "/api/v1/channels/" + kChannel + "/search?q=%FF",
                    "Invalid query: not UTF-8"},
        RefusedCase{"ChannelSearchRegionJson", "/api/v1/channels/" + kChannel + "/search?q=x&region=%FF",
                    "Invalid region"},
        RefusedCase{"ChannelCommentsRedirectJson", "/api/v1/channels/UC%22x/comments", "Invalid channel ID"},
        RefusedCase{"TabOverlongContinuationPage", "/channel/" + kChannel + "/videos?continuation=" + kOverlong, ""},
        RefusedCase{"TabOverlongContinuationJson", "/api/v1/channels/" + kChannel + "/videos?continuation=" + kOverlong,
                    "Invalid continuation"},
        RefusedCase{"PlaylistsTabMarkupContinuationJson",
                    "/api/v1/channels/" + kChannel + "/playlists?continuation=a%3Cb%3E", "Invalid continuation"},
        RefusedCase{"RelatedChannelsNotUtf8Json", "/api/v1/channels/" + kChannel + "/channels?continuation=%FF",
                    "Invalid continuation"},
        RefusedCase{"CommunityMinusOnePage", "/channel/" + kChannel + "/community?continuation=-1", ""},
        RefusedCase{"CommunityEmptyPage", "/channel/" + kChannel + "/community?continuation=", ""},
        RefusedCase{"CommunityMinusOneJson", "/api/v1/channels/" + kChannel + "/community?continuation=-1",
                    "Invalid continuation"},
        RefusedCase{"CommunityEmptyJson",
                    "/api/v1/channels/" + kChannel + "/community?continuation=", "Invalid continuation"},
        RefusedCase{"PostsEmptyJson", "/api/v1/channels/" + kChannel + "/posts?continuation=", "Invalid continuation"},
        // Names: handles, user and custom names, hashtags.
        RefusedCase{"CustomNameNotUtf8", "/c/%FF", ""}, RefusedCase{"UserNotUtf8", "/user/%FF", ""},
        RefusedCase{"UserLiveMarkup", "/user/a%3Cb%3E/live", ""}, RefusedCase{"HandleNotUtf8", "/@%FF", ""},
        RefusedCase{"HandleTabBlank", "/@a%20b/videos", ""}, RefusedCase{"HashtagNotUtf8Page", "/hashtag/%FF", ""},
        RefusedCase{"HashtagNotUtf8Json", "/api/v1/hashtag/%FF", "Invalid hashtag"},
        // Playlists and mixes.
        RefusedCase{"PlaylistMarkupPage", "/playlist?list=PL%3Cb%3E", ""},
        RefusedCase{"PlaylistQuotePage", "/playlist?list=PL%22quote", ""},
        RefusedCase{"PlaylistMarkupJson", "/api/v1/playlists/PL%3Cb%3E", "Invalid playlist ID"},
        RefusedCase{"PlaylistOverlongContinuationJson", "/api/v1/playlists/PLaskedParams?continuation=" + kOverlong,
                    "Invalid continuation"},
        RefusedCase{"SubscribePlaylistPage", "/subscribe_playlist?list=PL%3Cb%3E", ""},
        RefusedCase{"AddItemsRegionPage", "/add_playlist_items?list=PVaskedParams&region=%FF", ""},
        RefusedCase{"MixMarkupPage", "/mix?list=RD%3Cb%3E", ""},
        RefusedCase{"MixOverlongContinuationPage", "/mix?list=RDaskedParams&continuation=" + kOverlong, ""},
        RefusedCase{"MixMarkupJson", "/api/v1/mixes/RD%3Cb%3E", "Invalid playlist ID"},
        RefusedCase{"MixOverlongContinuationJson", "/api/v1/mixes/RDaskedParams?continuation=" + kOverlong,
                    "Invalid continuation"},
        // Posts and clips.
        RefusedCase{"PostMarkupPage", "/post/%3Cb%3E", ""},
        RefusedCase{"PostChannelMarkupPage", "/post/UgkxAskedParams?ucid=UC%3Cb%3E", ""},
        RefusedCase{"PostMarkupJson", "/api/v1/post/%3Cb%3E?ucid=" + kChannel, "Invalid post ID"},
        RefusedCase{"PostCommentsChannelJson", "/api/v1/post/UgkxAskedParams/comments?ucid=%3Cb%3E",
                    "Invalid channel ID"},
        RefusedCase{"PostCommentsOverlongJson",
                    "/api/v1/post/UgkxAskedParams/comments?ucid=" + kChannel + "&continuation=" + kOverlong,
                    "Invalid continuation"},
        RefusedCase{"ClipQueryPage", "/clip/Ugkx%3Fx%3D1", ""},
        RefusedCase{"ClipQueryJson", "/api/v1/clips/Ugkx%3Fx%3D1", "Invalid clip ID"},
        // Regions, and the texts of searches.
        RefusedCase{"TrendingRegionPage", "/feed/trending?region=%FF", ""},
        RefusedCase{"TrendingRegionGermanPage", "/feed/trending?region=%FF&hl=de", "", "de"},
        RefusedCase{"TrendingRegionJson", "/api/v1/trending?region=%FF", "Invalid region"},
        RefusedCase{"SearchRegionPage", "/search?q=cats&region=%FF", ""},
        RefusedCase{"SearchInChannelMarkupPage", "/search?q=cats&channel=UC%3Cb%3E", ""},
        RefusedCase{"SearchInChannelMarkupJson", "/api/v1/search?q=cats&channel=UC%3Cb%3E", "Invalid channel ID"},
        RefusedCase{"SearchRegionJson", "/api/v1/search?q=cats&region=USA", "Invalid region"},
        RefusedCase{"SearchNotUtf8Json", "/api/v1/search?q=%FF%FE", "Invalid query: not UTF-8"},
        RefusedCase{"SuggestionsNotUtf8Json", "/api/v1/search/suggestions?q=%FF", "Invalid query: not UTF-8"},
        RefusedCase{"WatchRegionPage", "/watch?v=aaaaaaaaaaa&region=%FF", ""},
        RefusedCase{"EmbedRegionPage", "/embed/aaaaaaaaaaa?region=%FF", ""},
        RefusedCase{"VideoRegionJson", "/api/v1/videos/aaaaaaaaaaa?region=%FF", "Invalid region"},
        RefusedCase{"StoryboardsRegionJson", "/api/v1/storyboards/aaaaaaaaaaa?region=%FF", "Invalid region"},
        RefusedCase{"CaptionsRegionJson", "/api/v1/captions/aaaaaaaaaaa?region=%FF", "Invalid region"},
        RefusedCase{"ClipRegionJson", "/api/v1/clips/UgkxAskedParams?region=1", "Invalid region"},
        RefusedCase{"CommentsRegionJson", "/api/v1/comments/aaaaaaaaaaa?region=%FF", "Invalid region"},
        RefusedCase{"CommentsMarkupContinuationJson", "/api/v1/comments/aaaaaaaaaaa?continuation=a%3Cb%3E",
                    "Invalid continuation"},
        RefusedCase{"LatestVersionRegion", "/latest_version?id=aaaaaaaaaaa&itag=18&region=%FF", ""},
        RefusedCase{"DashManifestRegion", "/api/manifest/dash/id/aaaaaaaaaaa?region=%FF", ""}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Values of the shapes the platform's own have: each is handed on (the fake platform, which has
// no recording of them, is asked and answers what it answers).
struct TakenCase {
  // Used as the test's name, so it has to be unique in this list and free of spaces and
  // punctuation.
  std::string name;
  std::string target;
};

void PrintTo(const TakenCase& c, std::ostream* out) { *out << c.name; }

class Taken : public AskedParams, public testing::WithParamInterface<TakenCase> {};

// The counterpart to the refusals: it guards against checks that are too strict and turn away real
// ids, names or tokens.
TEST_P(Taken, IsHandedOnToThePlatform) {
  const TakenCase& c = GetParam();
  const std::size_t asked = platform->requests().size();
  const HttpTest::Reply reply = get(c.target);
  // The status is only printed and not checked, because the fake may well answer with an error.
  // Any increase is enough, since one page may need several requests to the platform.
  EXPECT_GT(platform->requests().size(), asked) << reply.status << " " << reply.body.substr(0, 1500);
}

// These values lie near the limits of what is accepted. The Japanese names are valid UTF-8 with
// three bytes per character, unlike a lone %FF, and the region "de" is accepted in lower case. In
// the long token %253D is decoded once to the text %3D, so the server sees 7 + 4200 + 6 = 4213
// characters, well below the 9000 that are refused. The community cursor contains "-" and "_" and
// ends in two equals signs, all of which a continuation may hold.
INSTANTIATE_TEST_SUITE_P(
    Values, Taken,
    testing::Values(
        TakenCase{"JapaneseHandle", "/@%E3%81%AD%E3%81%93"}, TakenCase{"HandleWithDots", "/@taken.handle_1-x"},
        TakenCase{"AccentedCustomName", "/c/Caf%C3%A9Taken"}, TakenCase{"OldUserName", "/user/takenUserName"},
        TakenCase{"GermanHashtag", "/hashtag/K%C3%A4setaken"}, TakenCase{"HashtagOfWords", "/hashtag/news%20today"},
        TakenCase{"LowerCaseRegion", "/api/v1/trending?region=de"},
        TakenCase{"LongTabToken", "/api/v1/channels/UCaskedParamsTakenToken0/videos?continuation=4qmFsgK" +
                                      std::string(4200, 'A') + "%253D%253D"},
        TakenCase{"CommunityCursor",
                  "/api/v1/channels/UCaskedParamsTakenCursor/community?continuation=Eg5jb21tdW5pdHk-_w%3D%3D"},
        TakenCase{"AlbumPlaylist", "/api/v1/playlists/OLAK5uy_askedParamsTakenAlbum"},
        TakenCase{"MixFromAVideo", "/api/v1/mixes/RDaskedParamsTk?continuation=dQw4w9WgXcQ"},
        TakenCase{"SuggestionsInJapanese", "/api/v1/search/suggestions?q=%E3%81%AD%E3%81%93&region=JP"}),
    [](const testing::TestParamInfo<TakenCase>& info) { return info.param.name; });

}  // namespace
