// The list entries' exact text: each kind's key order, which keys appear when a value is
// missing, the avatar sizes, the stored key of a playlist entry in hexadecimal, and that the
// locale changes only the two texts it translates.
#include "server/content/jsonify/listing_items.hpp"

#include "lib/json/builder.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/jsonify/video.hpp"
#include "tests/server/base/i18n/locale_folder.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

namespace json = boost::json;
namespace APIv1 = Pavona::JSONify::APIv1;
using Pavona::from_unix_seconds;

// Together with kThreeWeeks this fixes the relative text the tests expect: 1705881600 - 1704067200
// = 1814400 seconds, which is 21 days, hence "3 weeks ago". Changing one of the two means changing
// those texts.
constexpr std::int64_t kNow = 1705881600;         // 2024-01-22T00:00:00Z
constexpr std::int64_t kThreeWeeks = 1704067200;  // 2024-01-01T00:00:00Z

// Copies the file whole through its stream buffer. The open is not checked, so an unreadable file
// gives an empty string here instead of an error.
std::string shipped_english() {
  std::ifstream file(std::string(NIMBREL_SHIPPED_LOCALES) + "/en-US.json");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Base of the parameterised suites below as well. gtest runs the suite-level set-up and tear-down
// once for each derived suite, so each loads the locale tables anew and clears them before the
// next begins. The tables and the clock are global, and the writers pick them up without being
// handed them.
class ListingWriters : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // English as shipped; German with its own two texts, to see what a locale changes.
    folder = std::make_unique<TestSupport::LocaleFolder>(TestSupport::LocaleTexts{
        {"en-US", shipped_english()},
        {"de",
         R"({"`x` ago":"vor `x`","generic_views_count":"{{count}} Aufruf",)"
         R"("generic_views_count_plural":"{{count}} Aufrufe","generic_count_weeks_plural":"{{count}} Wochen"})"}});
    // The folder has to be written before this load. The tables replace the global ones, and tests
    // then choose between them by name, "en-US" or "de".
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(folder->path());
  }
  // Leaves empty tables behind, so the two test locales do not reach a later suite in the same
  // program.
  static void TearDownTestSuite() {
    Pavona::LOCALE_TABLES = Pavona::LocaleTables();
    folder.reset();
  }
  void SetUp() override {
    // Relative texts such as "3 weeks ago" depend on the current time; a fixed clock keeps them
    // the same on whatever day the tests run.
    Pavona::set_clock([] { return from_unix_seconds(kNow); });
  }
  // Replaces the fixed clock with an empty one, so the fixed time does not outlast the test.
  void TearDown() override { Pavona::set_clock({}); }

  // Accepts whatever callable takes a builder, so one helper serves writers with different
  // argument lists. The string is declared before the builder that writes into it and so outlives
  // it.
  template <class Write>
  static std::string written(Write write) {
    std::string out;
    Json::Builder builder(out);
    write(builder);
    return out;
  }

  // Static because set-up and tear-down of a suite are static; inline so that it needs no
  // definition outside the class. It is null except between those two calls.
  static inline std::unique_ptr<TestSupport::LocaleFolder> folder;
};

// The thumbnail list of a video id, as the video object writes it (its own tests show the
// text).
std::string thumbs(const std::string& id) {
  std::string out;
  Json::Builder builder(out);
  // The expected text comes from the real thumbnail writer. Tests that embed it therefore check
  // where the list stands and which id it was given, not the list's own wording. The empty last
  // argument is the public address.
  APIv1::thumbnails(builder, id, "");
  return out;
}

// The six avatar sizes of an avatar URL whose size part reads "=s<side>" at `at`.
std::string avatars(const std::string& before, const std::string& after) {
  std::string text = "[";
  for (int side : {32, 48, 76, 100, 176, 512}) {
    // A size above 1 means that an entry already follows the opening bracket, so the comma goes
    // between entries and not before the first.
    if (text.size() > 1) text += ",";
    const std::string s = std::to_string(side);
    text.append(R"({"url":")").append(before).append("=s").append(s).append(after);
    text.append(R"(","width":)").append(s).append(R"(,"height":)").append(s).append("}");
  }
  return text + "]";
}

// Boost.JSON objects iterate in insertion order, so the names come back in the order the text has
// them. They are copied into strings because the parsed value ends with the function. Text that is
// not a JSON object throws.
std::vector<std::string> keys(const std::string& object) {
  std::vector<std::string> names;
  const json::value parsed = json::parse(object);
  for (const auto& entry : parsed.as_object()) names.emplace_back(entry.key());
  return names;
}

// Returns JSON text, not the decoded value: a string keeps its quotes, and a key holding null
// gives "null". A missing key gives a marker that no JSON value serialises to, so tests can tell
// the two apart.
std::string member(const std::string& object, const std::string& key) {
  const json::value parsed = json::parse(object);
  const json::value* found = parsed.as_object().if_contains(key);
  return found ? json::serialize(*found) : std::string("<absent>");
}

Pavona::SearchVideo sample_video() {
  Pavona::SearchVideo video;
  // The quotes show that the writer escapes text; the expected JSON has a backslash before both.
  video.title = "A \"title\"";
  video.id = "abcdefghijk";
  video.author = "Someone";
  video.ucid = "UCxxxxxxxxxxxxxxxxxxxxxx";
  video.published = from_unix_seconds(kThreeWeeks);
  video.views = 1234;
  // One field feeds two keys: "descriptionHtml" carries it as it stands, while "description" turns
  // the line break into a newline and the entity into a plain ampersand.
  video.description_html = "Line one<br>Line &amp; two";
  video.length_seconds = 212;
  // The epoch is a set value, not a missing one, so "premiereTimestamp" appears as 0 while
  // "isUpcoming" stays false.
  video.premiere_timestamp = from_unix_seconds(0);
  video.author_verified = true;
  video.author_thumbnail = "https://yt3.example/a=s88-c-k";
  // Three flags in one value; they show up as "liveNow", "is4k" and "hasCaptions" being true while
  // the other badge keys are written as false.
  video.badges = Pavona::VideoBadges::LiveNow | Pavona::VideoBadges::FourK | Pavona::VideoBadges::ClosedCaptions;
  return video;
}

// Comparing the whole text pins key order and spacing, which a comparison of parsed objects would
// miss. The 1234 views appear twice, as the number and shortened to "1.2K views".
TEST_F(ListingWriters, SearchVideoWritesEveryKeyInOrder) {
  EXPECT_EQ(written([](Json::Builder& j) { APIv1::item(sample_video(), j, "en-US", ""); }),
            R"({"type":"video","title":"A \"title\"","videoId":"abcdefghijk","author":"Someone",)"
            R"("authorId":"UCxxxxxxxxxxxxxxxxxxxxxx","authorUrl":"/channel/UCxxxxxxxxxxxxxxxxxxxxxx",)"
            R"("authorVerified":true,"authorThumbnails":)" +
                avatars("https://yt3.example/a", "-c-k") + R"(,"videoThumbnails":)" + thumbs("abcdefghijk") +
                R"(,"description":"Line one\nLine & two","descriptionHtml":"Line one<br>Line &amp; two",)"
                R"("viewCount":1234,"viewCountText":"1.2K views","published":1704067200,)"
                R"("publishedText":"3 weeks ago","lengthSeconds":212,"liveNow":true,"premium":false,)"
                R"("isUpcoming":false,"premiereTimestamp":0,"isNew":false,"is4k":true,"is8k":false,)"
                R"("isVr180":false,"isVr360":false,"is3d":false,"hasCaptions":true})");
}

// The two expected values are JSON text as member() returns it, so false is "false" and a missing
// key is its marker.
struct PremiereCase {
  const char* name;
  std::optional<std::int64_t> premiere;
  const char* upcoming;
  const char* timestamp;
};

// ListingWriters already derives from testing::Test, so the parameter interface is added alone;
// testing::TestWithParam would bring in a second Test base.
class SearchVideoPremiere : public ListingWriters, public testing::WithParamInterface<PremiereCase> {};

TEST_P(SearchVideoPremiere, UpcomingOnlyForAPremiereAfterTheEpoch) {
  Pavona::SearchVideo video = sample_video();
  // The sample already has a premiere at the epoch. Without this reset the "None" case would run
  // with 0 instead of no value.
  video.premiere_timestamp.reset();
  if (GetParam().premiere) video.premiere_timestamp = from_unix_seconds(*GetParam().premiere);
  const std::string out = written([&](Json::Builder& j) { APIv1::item(video, j, "en-US", ""); });
  EXPECT_EQ(member(out, "isUpcoming"), GetParam().upcoming);
  EXPECT_EQ(member(out, "premiereTimestamp"), GetParam().timestamp);
}

// Zero and a negative time are still written as numbers, but do not count as upcoming. Leaving the
// value unset drops the timestamp key and keeps "isUpcoming".
INSTANTIATE_TEST_SUITE_P(Cases, SearchVideoPremiere,
                         testing::Values(PremiereCase{"None", std::nullopt, "false", "<absent>"},
                                         PremiereCase{"Epoch", 0, "false", "0"},
                                         PremiereCase{"Before1970", -5, "false", "-5"},
                                         PremiereCase{"Later", 1800000000, "true", "1800000000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The wanted text is an owning string because the cases build it with helpers that return
// temporaries; a plain pointer would dangle.
struct AvatarCase {
  const char* name;
  std::optional<std::string> url;
  std::string want;  // the text of "authorThumbnails"
};

class SearchVideoAvatar : public ListingWriters, public testing::WithParamInterface<AvatarCase> {};

TEST_P(SearchVideoAvatar, EverySizePartIsReplaced) {
  Pavona::SearchVideo video = sample_video();
  video.author_thumbnail = GetParam().url;
  const std::string out = written([&](Json::Builder& j) { APIv1::item(video, j, "en-US", ""); });
  EXPECT_EQ(member(out, "authorThumbnails"), GetParam().want);
}

// Expected list for a URL without a replaceable size part: the same URL six times, with just width
// and height changing. The sides must match those in avatars(), in the same order.
std::string unchanged_six(const std::string& url) {
  std::string text = "[";
  for (int side : {32, 48, 76, 100, 176, 512}) {
    if (text.size() > 1) text += ",";
    const std::string s = std::to_string(side);
    text.append(R"({"url":")")
        .append(url)
        .append(R"(","width":)")
        .append(s)
        .append(R"(,"height":)")
        .append(s)
        .append("}");
  }
  return text + "]";
}

// A size part needs digits after "=s": "a=sx" is left alone, while "a=s900" becomes "a=s32" and so
// on. An unset avatar omits the key altogether. gtest builds these values before the suite set-up
// runs, so they must not rely on the locale tables or the fixed clock.
INSTANTIATE_TEST_SUITE_P(Cases, SearchVideoAvatar,
                         testing::Values(AvatarCase{"NoAvatar", std::nullopt, "<absent>"},
                                         AvatarCase{"NoSizePart", std::string("https://yt3.example/plain"),
                                                    unchanged_six("https://yt3.example/plain")},
                                         AvatarCase{"SizeWithoutDigits", std::string("https://yt3.example/a=sx"),
                                                    unchanged_six("https://yt3.example/a=sx")},
                                         AvatarCase{"OneSizePart", std::string("https://yt3.example/a=s900"),
                                                    avatars("https://yt3.example/a", "")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListingWriters, TwoSizePartsAreBothReplaced) {
  Pavona::SearchVideo video = sample_video();
  // The two parts differ in digit count, so the replacement has to cope with text that grows by
  // different amounts: "=s1" and "=s22" both become "=s512" in the last entry.
  video.author_thumbnail = "https://yt3.example/a=s1/b=s22";
  const json::value list =
      json::parse(member(written([&](Json::Builder& j) { APIv1::item(video, j, "en-US", ""); }), "authorThumbnails"));
  // An assertion that stops the test, because the indexing below does no bounds check.
  ASSERT_EQ(list.as_array().size(), 6u);
  EXPECT_EQ(list.as_array()[0].at("url"), "https://yt3.example/a=s32/b=s32");
  EXPECT_EQ(list.as_array()[5].at("url"), "https://yt3.example/a=s512/b=s512");
}

TEST_F(ListingWriters, TheLocaleChangesOnlyTheTwoTexts) {
  const std::string english = written([](Json::Builder& j) { APIv1::item(sample_video(), j, "en-US", ""); });
  const std::string german = written([](Json::Builder& j) { APIv1::item(sample_video(), j, "de", ""); });
  // The number part, "1.2K", is the same in both locales; the plural template supplies the word
  // after it.
  EXPECT_EQ(member(german, "viewCountText"), R"("1.2K Aufrufe")");
  // Built from two entries of the table: the weeks plural gives "3 Wochen", which then takes the
  // place of the marked x in "vor `x`".
  EXPECT_EQ(member(german, "publishedText"), R"("vor 3 Wochen")");
  json::object a = json::parse(english).as_object();
  json::object b = json::parse(german).as_object();
  for (const char* text : {"viewCountText", "publishedText"}) {
    a.erase(text);
    b.erase(text);
  }
  // Equality of Boost.JSON objects ignores key order, so this compares keys and values; the order
  // is held by the whole-text tests.
  EXPECT_EQ(a, b);

  // A channel video has one translated text, since its view count is written as a bare number;
  // hence a single key is erased below.
  Pavona::ChannelVideo upload{"abcdefghijk", "t", from_unix_seconds(kThreeWeeks), {}, "UCx", "a", 1, false, {}, 5};
  const std::string in_english = written([&](Json::Builder& j) { APIv1::channel_video(upload, j, "en-US", ""); });
  const std::string in_german = written([&](Json::Builder& j) { APIv1::channel_video(upload, j, "de", ""); });
  EXPECT_EQ(member(in_german, "publishedText"), R"("vor 3 Wochen")");
  a = json::parse(in_english).as_object();
  b = json::parse(in_german).as_object();
  a.erase("publishedText");
  b.erase("publishedText");
  EXPECT_EQ(a, b);
}

TEST_F(ListingWriters, SearchChannelWritesEveryKeyInOrder) {
  Pavona::SearchChannel channel{
      "Name", "UCchannel", "//yt3.example/c=s88", 1000, 20, std::string("@name"), "<b>About</b>", false, true};
  EXPECT_EQ(written([&](Json::Builder& j) { APIv1::item(channel, j); }),
            R"({"type":"channel","author":"Name","authorId":"UCchannel","authorUrl":"/channel/UCchannel",)"
            R"("authorVerified":true,"authorThumbnails":)" +
                avatars("//yt3.example/c", "") +
                R"(,"autoGenerated":false,"subCount":1000,"videoCount":20,"channelHandle":"@name",)"
                R"("description":"About","descriptionHtml":"<b>About</b>"})");
  // A channel treats missing values differently from a video: an unset handle keeps its key with
  // null, and an empty avatar still yields six entries, with empty URLs.
  channel.channel_handle.reset();
  channel.author_thumbnail = "";
  const std::string out = written([&](Json::Builder& j) { APIv1::item(channel, j); });
  EXPECT_EQ(member(out, "channelHandle"), "null");
  EXPECT_EQ(member(out, "authorThumbnails"), unchanged_six(""));
}

TEST_F(ListingWriters, SearchPlaylistWritesEveryKeyInOrder) {
  // The count is 2 though one video is listed, which shows that "videoCount" comes from the field
  // and not from the list's length.
  Pavona::SearchPlaylist playlist{
      "List", "PLxyz", "Owner", "UCowner", 2, {{"First", "abcdefghijk", 61}}, std::string("https://i.example/pl.jpg"),
      false};
  EXPECT_EQ(written([&](Json::Builder& j) { APIv1::item(playlist, j, ""); }),
            R"({"type":"playlist","title":"List","playlistId":"PLxyz","playlistThumbnail":"https://i.example/pl.jpg",)"
            R"("author":"Owner","authorId":"UCowner","authorUrl":"/channel/UCowner","authorVerified":false,)"
            R"("videoCount":2,"videos":[{"title":"First","videoId":"abcdefghijk","lengthSeconds":61,)"
            R"("videoThumbnails":)" +
                thumbs("abcdefghijk") + "}]}");
  // An unset thumbnail becomes null and an empty video list becomes an empty array, so both keys
  // stay in the object.
  playlist.thumbnail.reset();
  playlist.videos.clear();
  const std::string out = written([&](Json::Builder& j) { APIv1::item(playlist, j, ""); });
  EXPECT_EQ(member(out, "playlistThumbnail"), "null");
  EXPECT_EQ(member(out, "videos"), "[]");
}

TEST_F(ListingWriters, SearchHashtagWritesEveryKeyInOrder) {
  EXPECT_EQ(written([](Json::Builder& j) {
              // 5000000000 does not fit in 32 bits, so a narrower count along the way would change
              // the text.
              APIv1::item(Pavona::SearchHashtag{"#music", "/hashtag/music", 5000000000, 3}, j);
            }),
            R"({"type":"hashtag","title":"#music","url":"/hashtag/music","videoCount":5000000000,"channelCount":3})");
}

TEST_F(ListingWriters, CategoryWritesItsEntriesByKindNested) {
  auto inner = std::make_shared<Pavona::Category>();
  inner->title = "Inner";
  auto outer = std::make_shared<Pavona::Category>();
  outer->title = "Outer";
  // The URL and description are filled in to prove that the writer leaves them out: neither is in
  // the expected text.
  outer->url = "/ignored";
  outer->description_html = "ignored";
  // Two kinds in one list, one a category itself, so the writer must choose by kind for each entry
  // and call itself for the nested one. The inner category has no contents and still writes an
  // empty array.
  outer->contents = {Pavona::SearchHashtag{"#a", "/hashtag/a", 1, 2}, inner};
  EXPECT_EQ(written([&](Json::Builder& j) { APIv1::item(Pavona::ListingItem(outer), j, "en-US", ""); }),
            R"({"type":"category","title":"Outer","contents":[)"
            R"({"type":"hashtag","title":"#a","url":"/hashtag/a","videoCount":1,"channelCount":2},)"
            R"({"type":"category","title":"Inner","contents":[]}]})");
}

TEST_F(ListingWriters, CategoryContentsUseTheLocale) {
  auto shelf = std::make_shared<Pavona::Category>();
  shelf->contents = {sample_video()};
  // Passes the category itself, where the test above goes through a ListingItem, so both ways in
  // are covered.
  const json::value out = json::parse(written([&](Json::Builder& j) { APIv1::item(*shelf, j, "de", ""); }));
  EXPECT_EQ(out.at("contents").at(0).at("publishedText"), "vor 3 Wochen");
}

// The message is JSON text with its quotes, or null; the backtrace is plain decoded text, of which
// the test compares just the beginning.
struct ProblemCase {
  const char* name;
  std::exception_ptr error;
  const char* message;    // the text of "errorMessage"
  const char* backtrace;  // the start of "errorBacktrace"
};

class ProblematicItem : public ListingWriters, public testing::WithParamInterface<ProblemCase> {};

TEST_P(ProblematicItem, WritesTheErrorsMessageAndReport) {
  const std::string out = written([&](Json::Builder& j) {
    APIv1::item(Pavona::ListingItem(Pavona::ProblematicTimelineItem(GetParam().error)), j, "en-US", "");
  });
  EXPECT_EQ(keys(out), (std::vector<std::string>{"type", "errorMessage", "errorBacktrace"}));
  EXPECT_EQ(member(out, "type"), R"("parse-error")");
  EXPECT_EQ(member(out, "errorMessage"), GetParam().message);
  // Takes the decoded string, so the newline in the expected prefix is a real one and quotes are
  // unescaped.
  const std::string backtrace = json::parse(out).at("errorBacktrace").as_string().c_str();
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // check. The full report is printed on failure.
  EXPECT_EQ(backtrace.rfind(GetParam().backtrace, 0), 0u) << backtrace;
}

// The report opens with the message, a space and a parenthesis. An exception with an empty message
// therefore gives null as "errorMessage" and a report starting with " (". For the two standard
// exceptions the prefix ends at the parenthesis, leaving what follows unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProblematicItem,
    testing::Values(
        ProblemCase{
            "MissingElement", std::make_exception_ptr(Pavona::BrokenTubeException("Missing JSON element \"videoId\"")),
            R"("Missing JSON element \"videoId\"")", "Missing JSON element \"videoId\" (BrokenTubeException)\n"},
        ProblemCase{"OtherError", std::make_exception_ptr(std::out_of_range("index 3")), R"("index 3")", "index 3 ("},
        ProblemCase{"NoMessage", std::make_exception_ptr(std::runtime_error("")), "null", " ("}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListingWriters, ChannelVideoWritesEveryKeyInOrder) {
  // The second time, the true flag and the time at second 1 are set to values that would be
  // noticed, yet none of them appears in the expected text.
  Pavona::ChannelVideo upload{"abcdefghijk",
                              "Upload",
                              from_unix_seconds(kThreeWeeks),
                              from_unix_seconds(kNow),
                              "UCowner",
                              "Owner",
                              75,
                              true,
                              from_unix_seconds(1),
                              42};
  // Ends right after the "viewCount" key, so both expectations below share it and append their own
  // value, 42 or null.
  const std::string tail =
      R"(,"lengthSeconds":75,"author":"Owner","authorId":"UCowner","authorUrl":"/channel/UCowner",)"
      R"("published":1704067200,"publishedText":"3 weeks ago","viewCount":)";
  EXPECT_EQ(written([&](Json::Builder& j) { APIv1::channel_video(upload, j, "en-US", ""); }),
            R"({"type":"shortVideo","title":"Upload","videoId":"abcdefghijk","videoThumbnails":)" +
                thumbs("abcdefghijk") + tail + "42}");
  upload.views.reset();
  EXPECT_EQ(written([&](Json::Builder& j) { APIv1::channel_video(upload, j, "en-US", ""); }),
            R"({"type":"shortVideo","title":"Upload","videoId":"abcdefghijk","videoThumbnails":)" +
                thumbs("abcdefghijk") + tail + "null}");
}

TEST_F(ListingWriters, PlaylistVideoWritesItsStoredKey) {
  // Without a position argument, "index" is the stored key in decimal, 77 here, and there is no
  // "indexId".
  Pavona::PlaylistVideo entry{"Entry", "abcdefghijk", "Owner", "UCowner", 30, from_unix_seconds(0), "IVPLx", 77, false};
  EXPECT_EQ(written([&](Json::Builder& j) { APIv1::playlist_video(entry, j, ""); }),
            R"({"type":"video","title":"Entry","videoId":"abcdefghijk","author":"Owner","authorId":"UCowner",)"
            R"("authorUrl":"/channel/UCowner","videoThumbnails":)" +
                thumbs("abcdefghijk") + R"(,"index":77,"lengthSeconds":30,"liveNow":false})");
}

struct PositionCase {
  std::int64_t stored;
  std::int32_t position;
  const char* index_id;
};

class PlaylistVideoAtPosition : public ListingWriters, public testing::WithParamInterface<PositionCase> {};

// With a position argument, "index" takes the position and the stored key moves to "indexId" as a
// string.
TEST_P(PlaylistVideoAtPosition, WritesThePositionThenTheKeyInHexadecimal) {
  Pavona::PlaylistVideo entry{"Entry", "abcdefghijk",     "Owner", "UCowner", 30, from_unix_seconds(0),
                              "IVPLx", GetParam().stored, true};
  EXPECT_EQ(written([&](Json::Builder& j) { APIv1::playlist_video(entry, j, GetParam().position, ""); }),
            R"({"type":"video","title":"Entry","videoId":"abcdefghijk","author":"Owner","authorId":"UCowner",)"
            R"("authorUrl":"/channel/UCowner","videoThumbnails":)" +
                thumbs("abcdefghijk") + R"(,"index":)" + std::to_string(GetParam().position) + R"(,"indexId":")" +
                GetParam().index_id + R"(","lengthSeconds":30,"liveNow":true})");
}

// The hexadecimal is uppercase and unpadded: 0 gives "0" and 255 gives "FF". The long value shows
// that the full 64 bits are written, and -1 that a negative key is written as its unsigned bit
// pattern, sixteen Fs, without a minus sign.
INSTANTIATE_TEST_SUITE_P(Cases, PlaylistVideoAtPosition,
                         testing::Values(PositionCase{0, 0, "0"}, PositionCase{255, 3, "FF"},
                                         PositionCase{0x1A2B3C4D5E6F7081, 12, "1A2B3C4D5E6F7081"},
                                         PositionCase{-1, 1, "FFFFFFFFFFFFFFFF"}));

// Every writer that lists a video hands the public address on to its thumbnails, through a
// mixed list and a shelf as much as directly.
TEST_F(ListingWriters, EveryVideoEntryPutsThePublicAddressInFrontOfItsThumbnails) {
  // No trailing slash, because the thumbnail path that follows begins with one.
  const std::string base = "https://nimbrel.example";
  const std::string want = base + "/vi/abcdefghijk/maxres.jpg";
  auto shelf = std::make_shared<Pavona::Category>();
  shelf->contents = {sample_video()};
  const Pavona::SearchPlaylist playlist{"List",       "PLxyz", "Owner", "UCowner", 1, {{"First", "abcdefghijk", 61}},
                                        std::nullopt, false};
  const Pavona::ChannelVideo upload{
      "abcdefghijk",        "Upload", from_unix_seconds(0), from_unix_seconds(0), "UCowner", "Owner", 1, false,
      from_unix_seconds(0), 1};
  const Pavona::PlaylistVideo entry{"Entry", "abcdefghijk", "Owner", "UCowner", 30, from_unix_seconds(0), "IVPLx",
                                    1,       false};
  // Returns a copy, since some calls below pass a parsed document that is gone once the statement
  // ends. A missing key or an empty list throws and fails the test.
  auto first_thumbnail = [](const json::value& video) {
    return std::string(video.at("videoThumbnails").at(0).at("url").as_string());
  };
  const json::value direct = json::parse(
      written([&](Json::Builder& j) { APIv1::item(Pavona::ListingItem(sample_video()), j, "en-US", base); }));
  EXPECT_EQ(first_thumbnail(direct), want);
  const json::value shelved =
      json::parse(written([&](Json::Builder& j) { APIv1::item(Pavona::ListingItem(shelf), j, "en-US", base); }));
  EXPECT_EQ(first_thumbnail(shelved.at("contents").at(0)), want);
  const json::value listed =
      json::parse(written([&](Json::Builder& j) { APIv1::item(Pavona::ListingItem(playlist), j, "en-US", base); }));
  EXPECT_EQ(first_thumbnail(listed.at("videos").at(0)), want);
  EXPECT_EQ(
      first_thumbnail(json::parse(written([&](Json::Builder& j) { APIv1::channel_video(upload, j, "en-US", base); }))),
      want);
  EXPECT_EQ(first_thumbnail(json::parse(written([&](Json::Builder& j) { APIv1::playlist_video(entry, j, base); }))),
            want);
  // The extra 2 selects the overload that takes a position, which must pass the address on just as
  // the one above does.
  EXPECT_EQ(first_thumbnail(json::parse(written([&](Json::Builder& j) { APIv1::playlist_video(entry, j, 2, base); }))),
            want);
}

}  // namespace
