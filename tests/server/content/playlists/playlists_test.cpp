// Reading playlists and mixes from the platform's answers, without the platform: the sidebar
// of a playlist's browse answer, its entry pages, the position tokens, a watch page's mix
// panel. Hand-made answers (small, written here) show the rules; the recorded answers show
// that what the platform sends is read, with expectations taken from the recordings.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/dates.hpp"
#include "server/content/playlists/mix.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"

namespace {

namespace json = boost::json;
using Pavona::Playlist;
using Pavona::PlaylistEntry;
using Pavona::PlaylistVideo;

// The moment lies later than the calendar dates used in the cases below, the latest being 13 Jan
// 2026. A date that was read from such a text therefore cannot be mistaken for the fallback to the
// time of reading.
const Pavona::Time kNow = Pavona::from_unix_seconds(1'800'000'000);

// Freezes the program's clock for the length of one test, so fields that fall back to the time of
// reading can be compared exactly with kNow. Without it the two readings of the clock could differ
// between the call and the check.
class FixedClock : public testing::Test {
 protected:
  void SetUp() override {
    Pavona::set_clock([] { return kNow; });
  }
  // The clock is shared by the whole program, so the frozen one is taken out after each test and
  // does not leak into tests that run later.
  void TearDown() override { Pavona::set_clock({}); }
};

// A browse answer with a sidebar: `info` members of the primary renderer, and an owner.
std::string sidebar(const std::string& info, const std::string& second = R"({"playlistSidebarSecondaryInfoRenderer":)"
                                                                         R"({"videoOwner":{"videoOwnerRenderer":)"
                                                                         R"({"title":{"runs":[{"text":"Owner",)"
                                                                         R"("navigationEndpoint":{"browseEndpoint":)"
                                                                         R"({"browseId":"UCowner"}}}]}}}}})") {
  // `info` is pasted as raw members between braces, so an empty string gives an empty primary
  // renderer. `second` is a complete list item. When it is empty the comma is left out with it,
  // which keeps the JSON valid and gives a sidebar with no owner item at all.
  return R"({"sidebar":{"playlistSidebarRenderer":{"items":[{"playlistSidebarPrimaryInfoRenderer":{)" + info + "}}" +
         (second.empty() ? "" : "," + second) + "]}}}";
}

// The id handed over is the fixed "PLx". The answers built here do not carry it, so a playlist's
// id can only have come from this argument.
Playlist read(const std::string& answer) { return Pavona::read_playlist(Json::parse_object(answer), "PLx"); }

// --- statistics lines ------------------------------------------------------------------

struct StatsCase {
  // Becomes the end of the test's name, so it must be unique within the suite and made of letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  const char* stats;  // the "stats" list
  // Zero stands both for a list with no count of videos and for a count that could not be read.
  std::int32_t videos;
  std::int64_t views;
  std::optional<const char*> updated;  // the text the date reader gets; none: the time of reading
};

// FixedClock is already a testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring a second testing::Test base and make the class ambiguous.
class StatsLines : public FixedClock, public testing::WithParamInterface<StatsCase> {};

TEST_P(StatsLines, SetCountsAndDate) {
  const StatsCase& c = GetParam();
  // The default owner is kept here because an owner item that lacks its owner is refused, and the
  // statistics would then never be checked.
  const Playlist playlist = read(sidebar(std::string(R"("stats":)") + c.stats));
  EXPECT_EQ(playlist.video_count, c.videos);
  EXPECT_EQ(playlist.views, c.views);
  // The expected date goes through decode_date too, so this checks which piece of text reaches the
  // date reader, not how dates are parsed. Both calls see the same frozen clock, so a relative
  // text such as "today" gives the same moment on both sides.
  EXPECT_EQ(playlist.updated, c.updated ? Pavona::decode_date(*c.updated) : kNow);
}

// Each line is judged by its joined text: "1,234" and " videos" give 1234 with the comma dropped.
// 99999999999 does not fit 32 bits and leaves the count at 0 instead of wrapping or throwing. Of
// two video lines the later one stands, so 3 and then 7 gives 7, and the empty item after them
// changes nothing. An unreadable date falls back to the time of reading.
INSTANTIATE_TEST_SUITE_P(
    Playlist, StatsLines,
    testing::Values(StatsCase{"videos", R"([{"runs":[{"text":"1,234"},{"text":" videos"}]}])", 1234, 0, std::nullopt},
                    StatsCase{"episodes", R"([{"simpleText":"5 episodes"}])", 5, 0, std::nullopt},
                    StatsCase{"views", R"([{"simpleText":"10,203 views"}])", 0, 10203, std::nullopt},
                    StatsCase{"last_updated", R"([{"runs":[{"text":"Last updated on "},{"text":"Jan 5, 2024"}]}])", 0,
                              0, "Jan 5, 2024"},
                    StatsCase{"updated_today", R"([{"simpleText":"Updated today"}])", 0, 0, "today"},
                    StatsCase{"pay_to_watch", R"([{"simpleText":"Pay to watch"}])", 0, 0, std::nullopt},
                    StatsCase{"day_first_date", R"([{"runs":[{"text":"Last updated on "},{"text":"13 Jan 2026"}]}])", 0,
                              0, "13 Jan 2026"},
                    StatsCase{"unreadable_date", R"([{"runs":[{"text":"Last updated on "},{"text":"a while back"}]}])",
                              0, 0, std::nullopt},
                    StatsCase{"overflowing_count", R"([{"simpleText":"99999999999 videos"}])", 0, 0, std::nullopt},
                    StatsCase{"later_wins", R"([{"simpleText":"3 videos"},{"simpleText":"7 videos"},{}])", 7, 0,
                              std::nullopt},
                    StatsCase{"all_three",
                              R"([{"runs":[{"text":"150"},{"text":" videos"}]},{"simpleText":"143,206 views"},)"
                              R"({"simpleText":"Last updated on Jul 10, 2000"}])",
                              150, 143206, "Jul 10, 2000"}),
    [](const testing::TestParamInfo<StatsCase>& info) { return std::string(info.param.name); });

// --- the sidebar's other fields and its failures -------------------------------------------

TEST_F(FixedClock, SidebarFieldsAndTheirDefaults) {
  // The empty second argument leaves the owner item out entirely. That is accepted and gives an
  // empty author and ucid, unlike an owner item that is present but holds no owner, which
  // BrokenSidebar shows being refused.
  const Playlist bare = read(sidebar(R"("title":{"runs":[{"text":"T"}]})", ""));
  EXPECT_EQ(bare.title, "T");
  EXPECT_EQ(bare.id, "PLx");
  EXPECT_EQ(bare.description, "");
  // The HTML form of a missing description is an empty paragraph, not an empty string, so a caller
  // cannot test it for emptiness to learn whether there is a description.
  EXPECT_EQ(bare.description_html, "<p></p>");
  EXPECT_EQ(bare.author, "");
  EXPECT_EQ(bare.ucid, "");
  EXPECT_EQ(bare.thumbnail, std::nullopt);
  EXPECT_EQ(bare.subtitle, std::nullopt);
  EXPECT_EQ(bare.updated, kNow);

  // The first run holds text that looks like markup and the second is marked bold. The plain
  // description must join them untouched, while the HTML one must escape the first and add real
  // tags for the second only.
  const Playlist full = read(sidebar(
      R"("description":{"runs":[{"text":"a <b>"},{"text":"c","bold":true}]},)"
      R"("thumbnailRenderer":{"playlistCustomThumbnailRenderer":{"thumbnail":{"thumbnails":[{"url":"https://i/t.jpg"}]}}})"));
  EXPECT_EQ(full.description, "a <b>c");
  EXPECT_EQ(full.description_html, "a &lt;b&gt;<b>c</b>");
  EXPECT_EQ(full.thumbnail, "https://i/t.jpg");
  EXPECT_EQ(full.author, "Owner");
  EXPECT_EQ(full.ucid, "UCowner");
  // Text may also arrive as one simpleText instead of a list of runs, and both forms must be read.
  EXPECT_EQ(read(sidebar(R"("description":{"simpleText":"plain"})")).description, "plain");
}

struct BrokenCase {
  const char* name;
  std::string answer;
  // Compared character by character with what(), so rewording an error in the reader, even its
  // final full stop, needs the same change here.
  const char* message;
};

class BrokenSidebar : public testing::TestWithParam<BrokenCase> {};

// An answer without the sidebar, its primary info or its owner is an information error naming
// what is missing, an answer that holds only the platform's alert too.
TEST_P(BrokenSidebar, IsAnInfoExceptionNamingWhatIsMissing) {
  // A try block is used because the message has to be looked at as well as the type. An exception
  // of another type is not caught here and fails the test through GoogleTest.
  try {
    read(GetParam().answer);
    FAIL() << "no exception";
  } catch (const Pavona::InfoException& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

// An empty item list and a first item of another kind give the same message, since both lack the
// primary info. The last case has an empty primary renderer, yet the error is about the author: a
// primary renderer without members is not itself an error.
INSTANTIATE_TEST_SUITE_P(
    Playlist, BrokenSidebar,
    testing::Values(BrokenCase{"nothing", R"({"alerts":[]})", "Could not extract playlistSidebarRenderer."},
                    BrokenCase{"alert_does_not_exist",
                               R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"runs":[{"text":)"
                               R"("The playlist does not exist."}]}}}]})",
                               "Could not extract playlistSidebarRenderer."},
                    BrokenCase{"alert_unviewable",
                               R"({"alerts":[{"alertRenderer":{"text":{"simpleText":"unviewable"}}}]})",
                               "Could not extract playlistSidebarRenderer."},
                    BrokenCase{"no_items", R"({"sidebar":{"playlistSidebarRenderer":{"items":[]}}})",
                               "Could not extract playlist info"},
                    BrokenCase{"no_primary", R"({"sidebar":{"playlistSidebarRenderer":{"items":[{"other":{}}]}}})",
                               "Could not extract playlist info"},
                    BrokenCase{"second_without_owner", sidebar("", R"({"playlistSidebarSecondaryInfoRenderer":{}})"),
                               "Could not extract author info"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// A number where text belongs is neither taken as missing nor turned into a default. It surfaces
// as a JSON type error, which callers can tell from the InfoException for a part that is absent.
TEST(PlaylistSidebar, TextOfAnotherKindIsATypeError) {
  EXPECT_THROW(read(sidebar(R"("title":{"runs":[{"text":5}]})")), Json::TypeError);
}

// --- ids and titles ----------------------------------------------------------------------------

TEST(PlaylistIds, ChannelIdsNameTheirUploadsAndPvIdsAreOwn) {
  // Only the second letter changes and the rest of the id is kept. The "xUCabc" case shows that
  // the letters count at the start of the id only.
  EXPECT_EQ(Pavona::platform_playlist_id("UC0123456789012345678901"), "UU0123456789012345678901");
  EXPECT_EQ(Pavona::platform_playlist_id("PLabc"), "PLabc");
  EXPECT_EQ(Pavona::platform_playlist_id("xUCabc"), "xUCabc");
  // The prefix alone is enough and nothing needs to follow it. "P" is too short, and "PLV" has
  // both letters but not side by side at the start.
  EXPECT_TRUE(Pavona::is_own_playlist_id("PV"));
  EXPECT_TRUE(Pavona::is_own_playlist_id("PVPLabc"));
  EXPECT_FALSE(Pavona::is_own_playlist_id("P"));
  EXPECT_FALSE(Pavona::is_own_playlist_id("PLV"));
}

struct TitleCase {
  const char* name;
  std::string title;
  std::string want;
};

class TitleCut : public testing::TestWithParam<TitleCase> {};

// The limit counts bytes, and a character that would cross it is dropped whole, since half of one
// would leave invalid UTF-8. After 149 letters a two-byte character would end at byte 151, so 149
// bytes remain. After 148 letters it ends at exactly 150 and stays.
TEST_P(TitleCut, KeepsWholeCharactersWithin150Bytes) {
  EXPECT_EQ(Pavona::playlist_title(GetParam().title), GetParam().want);
}

// "é" is two bytes, "€" three, "😀" four.
INSTANTIATE_TEST_SUITE_P(
    Playlist, TitleCut,
    testing::Values(
        TitleCase{"short", "My list", "My list"},
        TitleCase{"exactly_150", std::string(150, 'a'), std::string(150, 'a')},
        TitleCase{"ascii_200", std::string(200, 'b'), std::string(150, 'b')},
        TitleCase{"two_byte_split", std::string(149, 'a') + "\xC3\xA9" + "zz", std::string(149, 'a')},
        TitleCase{"two_byte_fits", std::string(148, 'a') + "\xC3\xA9" + "zz", std::string(148, 'a') + "\xC3\xA9"},
        TitleCase{"three_byte_split", std::string(148, 'a') + "\xE2\x82\xAC" + "z", std::string(148, 'a')},
        TitleCase{"four_byte_split", std::string(147, 'a') + "\xF0\x9F\x98\x80" + "z", std::string(147, 'a')}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

// --- position tokens -----------------------------------------------------------------------

// The fields of a token, read back with the codec: (browse id, inner request count, inner
// position, the plain id).
struct TokenFields {
  std::string browse_id;
  // The numbers start at -1 because 0 is a real value for both. A field missing from the token
  // then fails the comparison instead of passing as the first page.
  std::int64_t request_count = -1;
  std::int64_t position = -1;
  std::string id;
};

// Undoes the token layer by layer: the decoded message becomes JSON, whose keys begin with the
// field number and a colon, and the position sits in a second message encoded as text inside the
// first.
TokenFields fields_of(const std::string& token) {
  const json::value outer = Quillon::Any::cast_json(Quillon::decode_token(token));
  const json::value& browse = outer.at("80226972:0:embedded");
  TokenFields fields;
  for (const auto& member : browse.as_object()) {
    const std::string_view key = member.key();
    // The colon belongs to the prefix. Without it "3" would also match the key of field 35, and
    // "1" further down would match field 15.
    if (key.starts_with("2:")) fields.browse_id = std::string(member.value().as_string());
    if (key.starts_with("35:")) fields.id = std::string(member.value().as_string());
    if (key.starts_with("3:")) {
      for (const auto& inner : member.value().as_object()) {
        if (inner.key().starts_with("1:")) fields.request_count = inner.value().as_int64();
        if (inner.key().starts_with("15:")) {
          std::string_view text = inner.value().is_string() ? std::string_view(inner.value().as_string()) : "";
          EXPECT_TRUE(text.starts_with("PT:")) << text;
          // The three characters cut off are the "PT:" marker checked above. What follows is
          // base64 of a small message of its own, which has to be decoded separately.
          const Quillon::Any position = Quillon::Any::from_io(Quillon::base64_decode(text.substr(3)), false);
          // The first member is taken whatever its key is, so the position must stay the first
          // field of that small message.
          fields.position = Quillon::Any::cast_json(position).as_object().begin()->value().as_int64();
        }
      }
    }
  }
  return fields;
}

struct TokenCase {
  std::int64_t position;
  // The position divided by 100, rounded down: 99 gives 0, 100 gives 1 and 250 gives 2.
  std::int64_t request_count;
};

class PlaylistToken : public testing::TestWithParam<TokenCase> {};

TEST_P(PlaylistToken, EncodesPositionAndRequestCount) {
  const std::string token = Pavona::produce_playlist_continuation("UC0123456789012345678901", GetParam().position);
  EXPECT_EQ(token.find('='), std::string::npos) << "padding is form-encoded: " << token;
  const TokenFields fields = fields_of(token);
  // The channel id passed in is first turned into the id of its uploads, UC to UU, and the browse
  // id is that with "VL" in front. The plain id checked next has the same change but no "VL".
  EXPECT_EQ(fields.browse_id, "VLUU0123456789012345678901");
  EXPECT_EQ(fields.id, "UU0123456789012345678901");
  EXPECT_EQ(fields.request_count, GetParam().request_count);
  // The exact position travels beside the request count, which alone would lose the remainder: 250
  // and 299 both count as 2 requests.
  EXPECT_EQ(fields.position, GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(Playlist, PlaylistToken,
                         testing::Values(TokenCase{0, 0}, TokenCase{99, 0}, TokenCase{100, 1}, TokenCase{250, 2},
                                         TokenCase{1'000'000, 10'000}));

// --- entry pages ----------------------------------------------------------------------------

// A continuation answer listing `items`.
std::string page_of(const std::string& items) {
  // The answer also holds a selected tab without content. The reader has to pass over it and go on
  // to the list of actions, so every test built on this page covers that step too.
  return R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"selected":true}}]}},"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[)" +
         items + "]}}]}";
}

// Builds one entry. `watch` and `badge` are raw JSON objects, and an empty string leaves out the
// whole branch around them, so a test can take away the video link or the length without writing
// the entry anew.
std::string lockup(const std::string& watch, const std::string& badge = R"({"text":"1:02:03"})") {
  std::string text = R"({"lockupViewModel":{)";
  if (!watch.empty()) {
    text += R"("rendererContext":{"commandContext":{"onTap":{"innertubeCommand":{"watchEndpoint":)" + watch + "}}}},";
  }
  // The first metadata row has text but no commandRuns, and the author with the channel link
  // stands in the second. A reader that simply took the first row would report "no runs" as the
  // author.
  text +=
      R"("metadata":{"lockupMetadataViewModel":{"title":{"content":"Title"},"metadata":{"contentMetadataViewModel":)"
      R"({"metadataRows":[{"metadataParts":[{"text":{"content":"no runs"}}]},{"metadataParts":[{"text":)"
      R"({"content":"Author","commandRuns":[{"onTap":{"innertubeCommand":{"browseEndpoint":{"browseId":"UCa"}}}}]}}]}]}}}})";
  if (!badge.empty()) {
    text += R"(,"contentImage":{"thumbnailViewModel":{"overlays":[{"thumbnailBottomOverlayViewModel":{"badges":[)"
            R"({"thumbnailBadgeViewModel":)" +
            badge + "}]}}]}}";
  }
  return text + "}}";
}

// The asked id differs from the "PLother" an entry may name, which lets a test see which of the
// two ended up in the result.
std::vector<PlaylistEntry> extract(const std::string& answer) {
  return Pavona::extract_playlist_videos("PLasked", Json::parse_object(answer));
}

TEST_F(FixedClock, LockupEntriesAndTheirDefaults) {
  // The third item is a continuation marker, not a video. It adds nothing to the result, hence two
  // entries from three items.
  const std::vector<PlaylistEntry> entries =
      extract(page_of(lockup(R"({"videoId":"v1","playlistId":"PLother","index":4})") + "," + lockup("", "") + "," +
                      R"({"continuationItemRenderer":{}})"));
  ASSERT_EQ(entries.size(), 2u);
  const auto& first = std::get<PlaylistVideo>(entries[0]);
  // The badge 1:02:03 is 3600 + 120 + 3 = 3723 seconds. The playlist id named by the entry's own
  // link goes before the one that was asked for.
  EXPECT_EQ(first, (PlaylistVideo{"Title", "v1", "Author", "UCa", 3723, kNow, "PLother", 4, false}));
  const auto& second = std::get<PlaylistVideo>(entries[1]);
  // With neither link nor badge the entry is still kept: its id is empty, the asked playlist fills
  // in, the index is -1, the length is 0 and the last flag turns true.
  EXPECT_EQ(second, (PlaylistVideo{"Title", "", "Author", "UCa", 0, kNow, "PLasked", -1, true}));
}

// The second item has a number as its video id and the third an empty title. Each becomes a
// ProblematicTimelineItem in its own position, so the good entries around them survive and the
// order of the page is kept.
TEST(PlaylistEntries, AMalformedEntryTakesOnlyItsOwnPlace) {
  const std::vector<PlaylistEntry> entries =
      extract(page_of(lockup(R"({"videoId":"a"})") + "," + lockup(R"({"videoId":12})") + "," +
                      R"({"playlistVideoRenderer":{"title":{}}})" + "," + lockup(R"({"videoId":"b"})")));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(std::get<PlaylistVideo>(entries[0]).id, "a");
  EXPECT_TRUE(std::holds_alternative<Pavona::ProblematicTimelineItem>(entries[1]));
  EXPECT_TRUE(std::holds_alternative<Pavona::ProblematicTimelineItem>(entries[2]));
  EXPECT_EQ(std::get<PlaylistVideo>(entries[3]).id, "b");
}

struct FrameCase {
  const char* name;
  std::string answer;
  // Empty without `throws` means the opposite: the frame is accepted and simply lists no entries.
  std::vector<std::string> ids;  // empty with `throws`: the frame is refused
  bool throws = false;
};

class EntryFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(EntryFrames, FindTheListOrRefuseTheFrame) {
  const FrameCase& c = GetParam();
  if (c.throws) {
    // Only the refusal is fixed here. The kind of exception may differ from case to case.
    EXPECT_ANY_THROW(extract(c.answer));
    return;
  }
  std::vector<std::string> ids;
  // std::get throws when the entry is a ProblematicTimelineItem, so an entry that failed to parse
  // fails the test instead of being left out of the list.
  for (const PlaylistEntry& entry : extract(c.answer)) ids.push_back(std::get<PlaylistVideo>(entry).id);
  EXPECT_EQ(ids, c.ids);
}

const std::string kEntry = lockup(R"({"videoId":"x"})");
// Ends inside the open "tabs" list, so each case that uses it has to supply the tabs and close
// every bracket itself.
const std::string kTabs = R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[)";

// An answer with no known frame, or with an empty list of actions, is an empty page and no error.
// Once there are tabs, one of them must be selected with a real boolean, and a list must be a JSON
// array, or the page is refused. Both the append and the reload action can carry the entries.
INSTANTIATE_TEST_SUITE_P(
    Playlist, EntryFrames,
    testing::Values(
        FrameCase{"append_action", page_of(kEntry), {"x"}}, FrameCase{"neither_frame", R"({"responseContext":{}})", {}},
        FrameCase{"selected_tab_content",
                  kTabs +
                      R"({"tabRenderer":{"selected":false}},{"tabRenderer":{"selected":true,"content":)"
                      R"({"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
                      kEntry + "]}}]}}}}]}}}",
                  {"x"}},
        FrameCase{
            "tab_without_content_reads_actions",
            kTabs +
                R"({"tabRenderer":{"selected":true}}]}},"onResponseReceivedActions":[{"reloadContinuationItemsCommand":)"
                R"({"continuationItems":[)" +
                kEntry + "]}}]}",
            {"x"}},
        FrameCase{"tab_without_content_no_actions",
                  kTabs + R"({"tabRenderer":{"selected":true}}]}},"onResponseReceivedActions":[]})",
                  {}},
        FrameCase{
            "response_form",
            R"({"response":{"continuationContents":{"playlistVideoListContinuation":{"contents":[)" + kEntry + "]}}}}",
            {"x"}},
        FrameCase{"no_selected_tab", kTabs + R"({"tabRenderer":{}}]}}})", {}, true},
        FrameCase{"selected_not_boolean", kTabs + R"({"tabRenderer":{"selected":"yes"}}]}}})", {}, true},
        FrameCase{"list_not_a_list",
                  R"({"response":{"continuationContents":{"playlistVideoListContinuation":{"contents":{}}}}})",
                  {},
                  true}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Every recorded entry page: the entries the recording lists, in its order, none of them a
// parse error.
TEST(RecordedPlaylistPages, ReadEveryRecordedEntry) {
  // Counts the pages that were compared, so a run without recordings is reported as skipped and
  // not as passed.
  std::size_t pages = 0;
  for (const PlaylistsTest::RecordedPlaylist& playlist : PlaylistsTest::recorded_playlists()) {
    for (const TestSupport::PlatformExchange* page : playlist.pages) {
      SCOPED_TRACE(page->case_name + "/" + page->file_name);
      std::vector<std::string> ids;
      for (const PlaylistEntry& entry :
           Pavona::extract_playlist_videos(playlist.id, Json::parse_object(page->response.body))) {
        // ASSERT is needed here, not EXPECT: the std::get below would throw on a
        // ProblematicTimelineItem and hide its message.
        ASSERT_TRUE(std::holds_alternative<PlaylistVideo>(entry))
            << std::get<Pavona::ProblematicTimelineItem>(entry).message();
        const PlaylistVideo& video = std::get<PlaylistVideo>(entry);
        EXPECT_FALSE(video.title.empty());
        ids.push_back(video.id);
      }
      // Whole lists are compared, so a lost, added or reordered entry shows up as well as a wrong
      // id.
      EXPECT_EQ(ids, PlaylistsTest::recorded_entry_ids(page->response.body));
      ++pages;
    }
  }
  if (pages == 0) GTEST_SKIP() << "no recorded playlist entry page";
}

TEST(RecordedPlaylistHeaders, ReadTitleAndOwnerOrRefuse) {
  // Counts only answers that hold a sidebar. Recordings made up of refusals alone still end as
  // skipped. The name hides the helper read() in this test, which is why read_playlist is called
  // directly.
  std::size_t read = 0;
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists()) {
    SCOPED_TRACE(recorded.header->case_name + "/" + recorded.header->file_name);
    const json::object answer = Json::parse_object(recorded.header->response.body);
    if (!PlaylistsTest::has_sidebar(*recorded.header)) {
      // An answer without the sidebar, with or without the platform's alert, holds no playlist.
      try {
        Pavona::read_playlist(answer, recorded.id);
        ADD_FAILURE() << "no error";
      } catch (const Pavona::InfoException& error) {
        EXPECT_STREQ(error.what(), "Could not extract playlistSidebarRenderer.");
      }
      continue;
    }
    const Playlist playlist = Pavona::read_playlist(answer, recorded.id);
    EXPECT_EQ(playlist.title, PlaylistsTest::recorded_title(*recorded.header));
    EXPECT_EQ(playlist.author, PlaylistsTest::recorded_owner(*recorded.header));
    EXPECT_GT(playlist.video_count, 0);
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "no recorded playlist browse answer";
}

// --- mix panels ------------------------------------------------------------------------------

std::string panel_entry(const std::string& id, int index, bool titled = true) {
  // An untitled entry loses its title, byline and length together but keeps its video id and
  // index. It is thus a well-formed entry that the reader leaves out, not a broken one.
  std::string text = R"({"playlistPanelVideoRenderer":{"videoId":")" + id + "\"";
  if (titled) {
    text += R"(,"title":{"simpleText":"T )" + id +
            R"("},"longBylineText":{"runs":[{"text":"A","navigationEndpoint":)"
            R"({"browseEndpoint":{"browseId":"UCa"}}}]},"lengthText":{"simpleText":"2:05"})";
  }
  text += R"(,"navigationEndpoint":{"watchEndpoint":{"index":)" + std::to_string(index) + "}}}}";
  return text;
}

// Wraps the entries in a watch page whose panel is titled "Mix – X". They are pasted as raw JSON,
// so a test can also pass a deliberately malformed one.
json::value watch_data(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
  return Json::parse(
      R"({"contents":{"twoColumnWatchNextResults":{"playlist":{"playlist":{"title":"Mix – X","contents":[)" + list +
      "]}}}}}");
}

std::vector<std::string> ids_of(const std::vector<Pavona::MixVideo>& videos) {
  std::vector<std::string> ids;
  ids.reserve(videos.size());
  for (const Pavona::MixVideo& video : videos) ids.push_back(video.id);
  return ids;
}

TEST(MixPanel, StartsAtTheVideoAndSkipsEntriesWithoutTitle) {
  const json::value data = watch_data({panel_entry("a", 0), panel_entry("b", 1), panel_entry("c", 2, false),
                                       panel_entry("d", 3), panel_entry("e", 4), panel_entry("f", 5)});
  // Reading starts at the named video and drops what stands before it. A video that is not in the
  // panel gives the whole panel from its start, and in both cases "c" is left out for want of a
  // title.
  EXPECT_EQ(ids_of(Pavona::read_mix_page(data, "RDa", "e").videos), (std::vector<std::string>{"e", "f"}));
  EXPECT_EQ(ids_of(Pavona::read_mix_page(data, "RDa", "zz").videos),
            (std::vector<std::string>{"a", "b", "d", "e", "f"}));
  const Pavona::MixPage page = Pavona::read_mix_page(data, "RDa", "d");
  EXPECT_EQ(page.title, "Mix – X");
  ASSERT_EQ(page.videos.size(), 3u);
  const Pavona::MixVideo& d = page.videos[0];
  EXPECT_EQ(d.title, "T d");
  EXPECT_EQ(d.author, "A");
  EXPECT_EQ(d.ucid, "UCa");
  // "2:05" is 2 * 60 + 5 = 125 seconds.
  EXPECT_EQ(d.length_seconds, 125);
  // The index is the one the panel states, not the place in the returned list, where this video
  // comes first.
  EXPECT_EQ(d.index, 3);
  EXPECT_EQ(d.rdid, "RDa");
}

// The byline is a single run for both names, and its link opens a dialog instead of a channel. The
// channel id therefore comes from the first item of the list inside that dialog, while the author
// keeps the text of the whole run.
TEST(MixPanel, AnEntryOfSeveralChannelsTakesTheFirstListed) {
  const std::string dialog =
      R"({"playlistPanelVideoRenderer":{"videoId":"c","title":{"simpleText":"t"},"lengthText":{"simpleText":"1:00"},)"
      R"("navigationEndpoint":{"watchEndpoint":{"index":0}},"longBylineText":{"runs":[{"text":"A and B",)"
      R"("navigationEndpoint":{"showDialogCommand":{"panelLoadingStrategy":{"inlineContent":{"dialogViewModel":)"
      R"({"customContent":{"listViewModel":{"listItems":[)"
      R"({"listItemViewModel":{"rendererContext":{"commandContext":{"onTap":{"innertubeCommand":{"browseEndpoint":)"
      R"({"browseId":"UCfirst"}}}}}}},{"listItemViewModel":{"rendererContext":{"commandContext":{"onTap":)"
      R"({"innertubeCommand":{"browseEndpoint":{"browseId":"UCsecond"}}}}}}}]}}}}}}}}]}}})";
  const Pavona::MixPage page = Pavona::read_mix_page(watch_data({dialog}), "RDc", "c");
  ASSERT_EQ(page.videos.size(), 1u);
  EXPECT_EQ(page.videos[0].author, "A and B");
  EXPECT_EQ(page.videos[0].ucid, "UCfirst");
}

TEST(MixPanel, RefusesPagesWithoutPanelOrWithBrokenEntries) {
  // A watch page that merely has no panel gives an InfoException, while an answer without even the
  // outer structure, in the next check, is a JSON error.
  EXPECT_THROW(Pavona::read_mix_page(Json::parse(R"({"contents":{"twoColumnWatchNextResults":{}}})"), "RDa", "a"),
               Pavona::InfoException);
  EXPECT_THROW(Pavona::read_mix_page(Json::parse("{}"), "RDa", "a"), Json::Error);
  // Unlike the entry pages of a playlist, one broken entry here refuses the whole panel. An empty
  // renderer is not passed over as an untitled entry is.
  EXPECT_THROW(Pavona::read_mix_page(watch_data({R"({"playlistPanelVideoRenderer":{}})"}), "RDa", "a"), Json::Error);
  // Swaps the nine characters of "index":0, quotes included, for an index written as a string,
  // which is refused and not converted.
  EXPECT_THROW(
      Pavona::read_mix_page(
          watch_data({panel_entry("a", 0).replace(panel_entry("a", 0).find("\"index\":0"), 9, "\"index\":\"0\"")}),
          "RDa", "a"),
      Json::Error);
  // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0 and look like a
  // valid first index, so the reader has to refuse it.
  EXPECT_ANY_THROW(Pavona::read_mix_page(
      watch_data({panel_entry("a", 0).replace(panel_entry("a", 0).find("\"index\":0"), 9, "\"index\":4294967296")}),
      "RDa", "a"));
}

// Albums are read at their fixed video; a read that names no video asks with the playlist
// alone, whatever the mix id looks like.
TEST(MixPanel, AlbumsAreReadAtTheirFixedVideo) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Pavona::mix_next_fields("RDabc", "vid"), (Fields{{"videoId", "vid"}, {"playlistId", "RDabc"}}));
  // For an album id the fixed video replaces the one that was asked for, and the next check shows
  // it is also filled in when none was asked for.
  EXPECT_EQ(Pavona::mix_next_fields("OLAK5uy_x", "vid"),
            (Fields{{"videoId", "CvFH_6DNRCY"}, {"playlistId", "OLAK5uy_x"}}));
  EXPECT_EQ(Pavona::mix_next_fields("OLAK5uy_x", ""),
            (Fields{{"videoId", "CvFH_6DNRCY"}, {"playlistId", "OLAK5uy_x"}}));
  // The values come back raw: "&", "=" and "#" are not encoded at this stage, so whoever puts them
  // into a request as form text must do that.
  EXPECT_EQ(Pavona::mix_next_fields("RD&x=1", "v#"), (Fields{{"videoId", "v#"}, {"playlistId", "RD&x=1"}}));
  for (const std::string rdid : {"RDdQw4w9WgXcQ", "RDMMdQw4w9WgXcQ", "RDGMEMQ1dJ7wXfLlqCjwV0xfSNbA", "RDCLAK5uy_x"}) {
    SCOPED_TRACE(rdid);
    // With no video the videoId field is left out, not sent empty. Some of these mix ids end in
    // what looks like a video id, and none is taken from them.
    EXPECT_EQ(Pavona::mix_next_fields(rdid, ""), (Fields{{"playlistId", rdid}}));
  }
}

TEST(MixPanel, DistinctVideosKeepTheFirstAndAtMostFifty) {
  std::vector<Pavona::MixVideo> videos;
  videos.reserve(80);
  // The ids run from v0 to v59 and then from v0 to v19 again, 60 distinct ones among 80. The cap
  // of fifty therefore cuts within the first round and v49 is the last one kept.
  for (int i = 0; i < 80; ++i) videos.push_back({"", "v" + std::to_string(i % 60), "", "", 0, i, "RD"});
  const std::vector<Pavona::MixVideo> kept = Pavona::distinct_mix_videos(videos);
  ASSERT_EQ(kept.size(), Pavona::kMaxMixVideos);
  EXPECT_EQ(kept.front().id, "v0");
  EXPECT_EQ(kept.back().id, "v49");
  // The list above reaches its cap before any id repeats, so this short one is what shows that a
  // repeated id is dropped.
  const std::vector<Pavona::MixVideo> repeated = Pavona::distinct_mix_videos(
      {{"", "a", "", "", 0, 0, ""}, {"", "b", "", "", 0, 1, ""}, {"", "a", "", "", 0, 2, ""}});
  EXPECT_EQ(ids_of(repeated), (std::vector<std::string>{"a", "b"}));
  // The survivors keep the index they came with and are not numbered anew.
  EXPECT_EQ(repeated[1].index, 1);
}

// Every recorded mix panel: read from its recorded video, the entries the recording lists.
TEST(RecordedMixPanels, ReadFromTheRecordedVideo) {
  std::size_t read = 0;
  for (const PlaylistsTest::RecordedMixPage& page : PlaylistsTest::recorded_mix_pages()) {
    SCOPED_TRACE(page.page->case_name + "/" + page.page->file_name);
    const Pavona::MixPage mix = Pavona::read_mix_page(Json::parse(page.page->response.body), page.rdid, page.video_id);
    EXPECT_EQ(mix.title, PlaylistsTest::recorded_mix_title(page));
    // The expected ids are worked out for the same starting video that was given to read_mix_page.
    // Both sides must use one video, or the lists would begin at different entries.
    EXPECT_EQ(ids_of(mix.videos), PlaylistsTest::recorded_panel_ids(page, page.video_id));
    ++read;
  }
  // Without recordings the loop checks nothing, so the test reports itself as skipped instead of
  // passing.
  if (read == 0) GTEST_SKIP() << "no recorded mix panel";
}

}  // namespace
