// The video object's exact text: key orders, which keys appear, and how numbers are written
// (itag and bitrate as text, fps and the counts as numbers), for small hand-made documents.
#include "server/content/jsonify/video.hpp"

#include "lib/json/builder.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/text/clock.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace {

namespace json = boost::json;
namespace APIv1 = Pavona::JSONify::APIv1;

// The writer takes its texts from the global LOCALE_TABLES, which is loaded once for the suite and
// emptied afterwards so that later suites do not depend on it. The helpers work on plain strings:
// written turns a JSON document into the answer's text, while member and keys parse that answer
// again to look at one part of it.
class VideoWriter : public testing::Test {
 protected:
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
  static void TearDownTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables(); }

  // The video object of `info` as text, written for the public address `base`.
  static std::string written(const std::string& info, bool proxy = false, const std::string& base = "") {
    // The empty last member leaves the video's time at its default. A test in which that time
    // matters builds its own Video instead of calling this.
    Pavona::Video video{"abcdefghijk", json::parse(info).as_object(), {}};
    std::string out;
    Json::Builder builder(out);
    APIv1::video(video, builder, "en-US", proxy, base);
    return out;
  }

  // The text of one member of the written object, as written.
  static std::string member(const std::string& object, const std::string& key) {
    // The parsed value needs a name because the pointer below points into it. The member is
    // serialized again, so spacing and escapes are normalized while key order is kept. The text
    // "<absent>" cannot be mistaken for a value, since no JSON starts with that character.
    const json::value parsed = json::parse(object);
    const json::value* found = parsed.as_object().if_contains(key);
    return found ? json::serialize(*found) : std::string("<absent>");
  }

  // Names are copied into strings because the parsed object is gone when the function returns.
  // They keep the written order, so tests can check positions.
  static std::vector<std::string> keys(const std::string& object) {
    std::vector<std::string> names;
    const json::value parsed = json::parse(object);
    for (const auto& entry : parsed.as_object()) names.emplace_back(entry.key());
    return names;
  }
};

// The members every document needs (the readers raise without them).
const std::string kRequired = R"("isPostLiveDvr":false,"genreUcid":null,"music":[])";

// The extra text is a list of members without braces, and the comma is added only when there is
// one. With "title":"T" the result is the three required members followed by the title. A test
// that needs other values for the required members writes its whole document itself.
std::string document(const std::string& extra) { return "{" + kRequired + (extra.empty() ? "" : "," + extra) + "}"; }

// The text is compared as written, without parsing, so spacing and key order count too. The
// quality name and the file name differ for several entries: "high" uses hqdefault.jpg, and
// "start", "middle" and "end" use 1.jpg, 2.jpg and 3.jpg.
TEST_F(VideoWriter, ThumbnailsAreNineFixedEntriesUnderThePublicAddress) {
  std::string out;
  Json::Builder builder(out);
  APIv1::thumbnails(builder, "abcdefghijk", "https://nimbrel.example");
  const std::string base =
      R"({"quality":"Q","url":"https://nimbrel.example/vi/abcdefghijk/F.jpg","width":W,"height":H})";
  // Each placeholder is found by its first occurrence. The capital Q does not occur earlier in the
  // template, and W and H are matched together with their colon, so neither can match inside a
  // name or an address.
  auto entry = [&](const std::string& q, const std::string& f, const std::string& w, const std::string& h) {
    std::string text = base;
    text.replace(text.find('Q'), 1, q);
    text.replace(text.find("F.jpg"), 1, f);
    text.replace(text.find(":W"), 2, ":" + w);
    text.replace(text.find(":H"), 2, ":" + h);
    return text;
  };
  EXPECT_EQ(out, "[" + entry("maxres", "maxres", "1280", "720") + "," +
                     entry("maxresdefault", "maxresdefault", "1280", "720") + "," +
                     entry("sddefault", "sddefault", "640", "480") + "," + entry("high", "hqdefault", "480", "360") +
                     "," + entry("medium", "mqdefault", "320", "180") + "," + entry("default", "default", "120", "90") +
                     "," + entry("start", "1", "120", "90") + "," + entry("middle", "2", "120", "90") + "," +
                     entry("end", "3", "120", "90") + "]");
}

// Compact lists are written from text prepared once per address; they must read as the same
// document as the member-by-member list of an indented builder, whatever the address holds.
TEST_F(VideoWriter, CompactThumbnailsReadAsTheIndentedOnesForAnyAddress) {
  struct Case {
    std::string base, id;
    bool script_safe;
  };
  // The ids hold characters that JSON must escape, quotes, a backslash and a line feed, and others
  // that matter inside a script: the angle brackets, the ampersand and U+2028. The last case turns
  // script_safe on, with markup in the address too.
  for (const Case& c : {Case{"", "abcdefghijk", false}, Case{"https://nimbrel.example", "a\"b\\c<d>&\u00e9", false},
                        Case{"https://nimbrel.example/<&>", "x\u2028y\n", true}}) {
    SCOPED_TRACE(c.id);
    std::string compact, indented;
    {
      Json::Builder builder(compact, {.script_safe = c.script_safe});
      APIv1::thumbnails(builder, c.id, c.base);
    }
    {
      Json::Builder builder(indented, {.indent = 2});
      APIv1::thumbnails(builder, c.id, c.base);
    }
    // Parsing both sides removes the differences in spacing and escaping, so this compares content
    // only. The raw text is checked separately below.
    EXPECT_EQ(json::parse(compact), json::parse(indented));
    // The third id contains a line feed, so this also shows that it was written as an escape.
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    if (c.script_safe) {
      // Together with the equality above, this shows that the three characters were escaped and
      // not lost.
      EXPECT_EQ(compact.find_first_of("<>&"), std::string::npos);
    }
    // Both are the second and later values of a list as much as the first.
    std::string listed;
    {
      Json::Builder builder(listed);
      // The inner block is needed: nothing else closes the array, so its bracket is written when
      // the list object goes out of scope. Reading the text before that point would give
      // unfinished JSON.
      auto list = builder.array();
      APIv1::thumbnails(builder, c.id, c.base);
      APIv1::thumbnails(builder, c.id, c.base);
    }
    EXPECT_EQ(json::parse(listed),
              json::parse(std::string("[").append(indented).append(",").append(indented).append("]")));
  }
}

// The document has no reason, premiere time, HLS address or music, so "error",
// "premiereTimestamp", "hlsUrl" and "musicTracks" must be missing altogether, not written as null.
// Other absent values do get a default, such as 0 for the likes, false for "paid" and null for
// "genreUrl".
TEST_F(VideoWriter, TopLevelKeysComeInTheirOrderWithOptionalOnesLeftOut) {
  const std::string out = written(document(R"("title":"T","views":12,"lengthSeconds":61)"));
  EXPECT_EQ(keys(out), (std::vector<std::string>{"type",
                                                 "title",
                                                 "videoId",
                                                 "videoThumbnails",
                                                 "storyboards",
                                                 "description",
                                                 "descriptionHtml",
                                                 "published",
                                                 "publishedText",
                                                 "keywords",
                                                 "viewCount",
                                                 "likeCount",
                                                 "dislikeCount",
                                                 "paid",
                                                 "premium",
                                                 "isFamilyFriendly",
                                                 "allowedRegions",
                                                 "genre",
                                                 "genreUrl",
                                                 "author",
                                                 "authorId",
                                                 "authorUrl",
                                                 "authorVerified",
                                                 "authorThumbnails",
                                                 "subCountText",
                                                 "lengthSeconds",
                                                 "allowRatings",
                                                 "rating",
                                                 "isListed",
                                                 "liveNow",
                                                 "isPostLiveDvr",
                                                 "isUpcoming",
                                                 "dashUrl",
                                                 "adaptiveFormats",
                                                 "formatStreams",
                                                 "captions",
                                                 "recommendedVideos"}));
  // These searches run on the raw text, so they check that neighbouring members follow each other
  // and that numbers are written without quotes.
  EXPECT_NE(out.find(R"("type":"video","title":"T","videoId":"abcdefghijk",)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("viewCount":12,"likeCount":0,"dislikeCount":0,"paid":false,"premium":false,)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("lengthSeconds":61,"allowRatings":false,"rating":0,)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("dashUrl":"/api/manifest/dash/id/abcdefghijk",)"), std::string::npos) << out;
  EXPECT_EQ(member(out, "genreUrl"), "null");
}

// This is the counterpart of the test above, with the optional members present. The premium flag
// comes from the keyword "YouTube Red", the type is lower-cased, and the HLS address loses its
// host. The music track's keys come out as song, artist, album, license although the document has
// the album second.
TEST_F(VideoWriter, AScheduledPremiereCarriesItsTimeTheReasonAndTheMusicTracks) {
  const std::string out =
      written(R"({"isPostLiveDvr":false,"genreUcid":"UCg","videoType":"Scheduled","published":"2030-01-02T03:04:05Z",)"
              R"("reason":"Premieres in 3 days","keywords":["a","YouTube Red"],)"
              R"("music":[{"song":"S","album":"Al","artist":"Ar","license":"L"}],)"
              R"("streamingData":{"hlsManifestUrl":"https://manifest.googlevideo.com/api/manifest/hls_variant/x"}})");
  const std::vector<std::string> names = keys(out);
  EXPECT_EQ(names[2], "videoId");
  EXPECT_EQ(names[3], "error");
  EXPECT_EQ(member(out, "type"), R"("scheduled")");
  EXPECT_EQ(member(out, "error"), R"("Premieres in 3 days")");
  // 2030-01-02 begins at 1893542400, and 3 hours, 4 minutes and 5 seconds add 11045, which gives
  // 1893553445. The time of day is kept here.
  EXPECT_EQ(member(out, "premiereTimestamp"), "1893553445");
  EXPECT_EQ(member(out, "premium"), "true");
  EXPECT_EQ(member(out, "genreUrl"), R"("/channel/UCg")");
  EXPECT_EQ(member(out, "hlsUrl"), R"("/api/manifest/hls_variant/x")");
  EXPECT_EQ(member(out, "musicTracks"), R"([{"song":"S","artist":"Ar","album":"Al","license":"L"}])");
  // A missing key gives the size of the list as its position. Two missing keys then compare as
  // equal, so the "+ 1" in the checks below makes them fail too.
  const auto at = [&](const std::string& key) { return std::find(names.begin(), names.end(), key) - names.begin(); };
  EXPECT_EQ(at("premiereTimestamp"), at("isUpcoming") + 1);
  EXPECT_EQ(at("hlsUrl"), at("premiereTimestamp") + 1);
  EXPECT_EQ(at("musicTracks"), at("captions") + 1);
}

struct FormatCase {
  std::string name;
  std::string stream;  // one entry of "adaptiveFormats"
  std::string want;    // its object in the answer
};

// GoogleTest finds this overload through the type's namespace and prints the case name in its
// messages, not the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class AdaptiveFormat : public VideoWriter, public testing::WithParamInterface<FormatCase> {};

// The expected text is the entire object, so an extra, missing or misplaced key fails the case
// just as a wrong value does.
TEST_P(AdaptiveFormat, IsWrittenKeyForKey) {
  const std::string out = written(document(R"("streamingData":{"adaptiveFormats":[)" + GetParam().stream + "]}"));
  EXPECT_EQ(member(out, "adaptiveFormats"), "[" + GetParam().want + "]");
}

// The cases differ in what the stream provides. At 60 frames the label gets a suffix, 1080p60, but
// at 30 it does not. For the portrait stream the resolution comes from the height, 1920p, while
// the label uses the shorter side, 1080p. Itag 9999 yields no container or encoding, unlike 299
// and 251. A missing content length becomes "-1", but a missing bitrate or range leaves its key
// out. The audio sample rate arrives as text and leaves as a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdaptiveFormat,
    testing::Values(
        FormatCase{
            "video_60fps",
            R"({"itag":299,"url":"https://rr1.googlevideo.com/videoplayback?itag=299","mimeType":"video/mp4; codecs=\"avc1\"",)"
            R"("bitrate":6000000,"width":1920,"height":1080,"initRange":{"start":"0","end":"740"},)"
            R"("indexRange":{"start":"741","end":"1200"},"lastModified":"1700000000000000","contentLength":"1000",)"
            R"("fps":60,"projectionType":"RECTANGULAR","colorInfo":{"primaries":"BT709"}})",
            R"({"init":"0-740","index":"741-1200","bitrate":"6000000","url":"https://rr1.googlevideo.com/videoplayback?itag=299",)"
            R"("itag":"299","type":"video/mp4; codecs=\"avc1\"","clen":"1000","lmt":"1700000000000000",)"
            R"("projectionType":"RECTANGULAR","fps":60,"size":"1920x1080","resolution":"1080p","qualityLabel":"1080p60",)"
            R"("container":"mp4","encoding":"h264","colorInfo":{"primaries":"BT709"}})"},
        FormatCase{
            "portrait_30fps",
            R"({"itag":9999,"url":"u","mimeType":"video/webm","width":1080,"height":1920,"fps":30,)"
            R"("lastModified":"1","projectionType":"RECTANGULAR"})",
            R"({"url":"u","itag":"9999","type":"video/webm","clen":"-1","lmt":"1","projectionType":"RECTANGULAR",)"
            R"("fps":30,"size":"1080x1920","resolution":"1920p","qualityLabel":"1080p"})"},
        FormatCase{
            "audio",
            R"({"itag":251,"url":"u","mimeType":"audio/webm; codecs=\"opus\"","bitrate":140000,"lastModified":"2",)"
            R"("contentLength":"5","projectionType":"RECTANGULAR","audioQuality":"AUDIO_QUALITY_MEDIUM",)"
            R"("audioSampleRate":"48000","audioChannels":2,"targetDurationSec":5,"maxDvrDurationSec":43200})",
            R"({"bitrate":"140000","url":"u","itag":"251","type":"audio/webm; codecs=\"opus\"","clen":"5","lmt":"2",)"
            R"("projectionType":"RECTANGULAR","container":"webm","encoding":"opus","targetDurationSec":5,)"
            R"("maxDvrDurationSec":43200,"audioQuality":"AUDIO_QUALITY_MEDIUM","audioSampleRate":48000,"audioChannels":2})"},
        FormatCase{"caption_track_and_members_not_written",
                   R"({"averageBitrate":5,"captionTrack":{"vssId":".en","languageCode":"en"},"qualityLabel":"144p",)"
                   R"("itag":9999,"approxDurationMs":"1000","url":"u","mimeType":"text/vtt","audioTrack":{"id":"en"},)"
                   R"("lastModified":"3","projectionType":"RECTANGULAR","quality":"tiny"})",
                   R"({"url":"u","itag":"9999","type":"text/vtt","clen":"-1","lmt":"3","projectionType":"RECTANGULAR",)"
                   R"("captionTrack":{"vssId":".en","languageCode":"en"}})"}),
    [](const auto& info) { return info.param.name; });

// The stream has no "lastModified", so the time in the Video is used: 1700000000123 milliseconds
// with three zeros appended gives 1700000000123000. The result is a string, like an "lmt" taken
// from the document.
TEST_F(VideoWriter, AStreamWithoutLastModifiedGetsTheBuildTimeInMillisecondsAndThreeZeros) {
  Pavona::Video video{"abcdefghijk",
                      json::parse(document(R"("streamingData":{"adaptiveFormats":[{"itag":1,"url":"u","mimeType":"m",)"
                                           R"("projectionType":"p"}]})"))
                          .as_object(),
                      Pavona::Time(std::chrono::milliseconds(1700000000123))};
  std::string out;
  Json::Builder builder(out);
  APIv1::video(video, builder, "en-US", false, "");
  EXPECT_EQ(json::parse(out).at("adaptiveFormats").at(0).at("lmt").as_string(), "1700000000123000");
}

TEST_F(VideoWriter, PublishedTextSaysHowLongAgo) {
  // The clock is fixed so that the age does not depend on the day the test runs.
  Pavona::set_clock([] { return Pavona::Time(std::chrono::seconds(1578182400)); });  // 2020-01-05
  const std::string out = written(document(R"("published":"2020-01-02T10:00:00Z")"));
  // The clock is global, so it is reset before the checks and later tests do not inherit the fixed
  // time.
  Pavona::set_clock({});
  // 1577923200 is midnight of 2020-01-02: the 10:00 of the document is dropped. Counted from
  // midnight the age is exactly 3 days, whereas from 10:00 it would be 2 days and 14 hours.
  EXPECT_EQ(member(out, "published"), "1577923200");
  EXPECT_EQ(member(out, "publishedText"), R"("3 days ago")");
}

// A muxed stream has "quality" and leaves out "lmt", "projectionType" and the audio quality, even
// though this document supplies all of them. The label has no suffix because the stream runs at 30
// frames.
TEST_F(VideoWriter, AMuxedStreamHasItsOwnKeysInOrder) {
  const std::string out = written(document(
      R"("streamingData":{"formats":[{"itag":18,"url":"https://rr2.googlevideo.com/videoplayback?itag=18&x=1",)"
      R"("mimeType":"video/mp4","quality":"medium","bitrate":500000,"width":640,"height":360,"fps":30,)"
      R"("lastModified":"9","contentLength":"7","projectionType":"RECTANGULAR","audioQuality":"AUDIO_QUALITY_LOW"}]})"));
  EXPECT_EQ(member(out, "formatStreams"),
            R"([{"url":"https://rr2.googlevideo.com/videoplayback?itag=18&x=1","itag":"18","type":"video/mp4",)"
            R"("quality":"medium","bitrate":"500000","clen":"7","fps":30,"size":"640x360","resolution":"360p",)"
            R"("qualityLabel":"360p","container":"mp4","encoding":"h264"}])");
}

// The wanted text stops right after "itag=", so one value serves both the muxed stream, 18, and
// the adaptive one, 140.
struct ProxyCase {
  std::string base;
  bool proxy;
  std::string want;
};

class StreamAddress : public VideoWriter, public testing::WithParamInterface<ProxyCase> {};

TEST_P(StreamAddress, FollowsTheFlagAndThePublicAddress) {
  const std::string out = written(
      document(
          R"("streamingData":{"formats":[{"itag":18,"url":"https://rr2.googlevideo.com/videoplayback?itag=18",)"
          R"("mimeType":"video/mp4","quality":"medium"}],"adaptiveFormats":[{"itag":140,)"
          R"("url":"https://rr2.googlevideo.com/videoplayback?itag=140","mimeType":"audio/mp4","projectionType":"p","lastModified":"1"}]})"),
      GetParam().proxy, GetParam().base);
  const json::value parsed = json::parse(out);
  EXPECT_EQ(parsed.at("formatStreams").at(0).at("url").as_string(),
            GetParam().want + "18" + (GetParam().proxy ? "&host=rr2.googlevideo.com" : ""));
  EXPECT_EQ(parsed.at("adaptiveFormats").at(0).at("url").as_string(),
            GetParam().want + "140" + (GetParam().proxy ? "&host=rr2.googlevideo.com" : ""));
  // The manifest and thumbnail addresses start with the public address whatever the flag says;
  // only the stream addresses depend on it.
  EXPECT_EQ(parsed.at("dashUrl").as_string(), GetParam().base + "/api/manifest/dash/id/abcdefghijk");
  EXPECT_EQ(parsed.at("videoThumbnails").at(0).at("url").as_string(), GetParam().base + "/vi/abcdefghijk/maxres.jpg");
}

// The cases cover each combination of the flag with an empty and a set base. The last one shows
// that a public address alone does not redirect the streams.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamAddress,
    testing::Values(ProxyCase{"", false, "https://rr2.googlevideo.com/videoplayback?itag="},
                    ProxyCase{"", true, "/videoplayback?itag="},
                    ProxyCase{"https://n.example:8443", true, "https://n.example:8443/videoplayback?itag="},
                    ProxyCase{"https://n.example:8443", false, "https://rr2.googlevideo.com/videoplayback?itag="}));

// An empty address drops the stream but not its neighbours: 140 disappears, 251 stays, and the
// list of muxed streams is left as an empty array. Both flag values are tried because the stream
// has to be skipped before its address is rewritten for the proxy.
TEST_F(VideoWriter, AStreamWithoutAnAddressIsLeftOut) {
  for (const bool proxy : {false, true}) {
    const std::string out = written(
        document(
            R"("streamingData":{"adaptiveFormats":[{"itag":140,"url":"","mimeType":"audio/mp4","projectionType":"p",)"
            R"("lastModified":"1"},{"itag":251,"url":"https://rr2.googlevideo.com/videoplayback?itag=251",)"
            R"("mimeType":"audio/webm","projectionType":"p","lastModified":"1"}],)"
            R"("formats":[{"itag":18,"url":"","mimeType":"video/mp4","quality":"medium"}]})"),
        proxy);
    const json::value parsed = json::parse(out);
    const json::array& adaptive = parsed.at("adaptiveFormats").as_array();
    ASSERT_EQ(adaptive.size(), 1u) << proxy;
    EXPECT_EQ(adaptive[0].at("itag").as_string(), "251");
    EXPECT_TRUE(parsed.at("formatStreams").as_array().empty()) << proxy;
  }
  // A relative address is not empty, so it is not skipped. It has no host to pass on to the proxy,
  // and the writer throws instead of producing an address that leads nowhere.
  EXPECT_THROW(written(document(R"("streamingData":{"formats":[{"itag":18,"url":"/relative?itag=18",)"
                                R"("mimeType":"video/mp4","quality":"medium"}]})"),
                       true),
               std::invalid_argument);
}

// Caption names come either from "simpleText" or from "runs". The label is cut before " - ", so
// "English - auto" becomes "English", and the same label is form-encoded in the link, where
// "Deutsch & mehr" turns into Deutsch+%26+mehr. Of the two related videos the first has no id and
// is left out.
TEST_F(VideoWriter, RelatedVideosAndCaptionsFollowTheirRules) {
  const std::string out = written(document(
      R"("authorThumbnail":"https://yt3.ggpht.com/a=s88-c-k",)"
      R"("captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[)"
      R"({"name":{"simpleText":"English - auto"},"languageCode":"en","baseUrl":"b"},)"
      R"({"name":{"runs":[{"text":"Deutsch & mehr"}]},"languageCode":"de","baseUrl":"b"}]}},)"
      R"("relatedVideos":[{"title":"no id","author":"a","author_verified":"false"},)"
      R"({"id":"zyxwvutsrqp","title":"R","author":"A","author_verified":"true","published":" ",)"
      R"("author_thumbnail":"https://yt3.ggpht.com/s68-c-k","length_seconds":"125","short_view_count":"1K"}])"));
  EXPECT_EQ(
      member(out, "captions"),
      R"([{"label":"English","language_code":"en","url":"/api/v1/captions/abcdefghijk?label=English"},)"
      R"({"label":"Deutsch & mehr","language_code":"de","url":"/api/v1/captions/abcdefghijk?label=Deutsch+%26+mehr"}])");
  const json::value parsed = json::parse(out);
  // The thumbnail addresses are made by swapping the size in the given one: s88 becomes s512 for
  // the sixth entry here, and s68 becomes s32 for the related video's first.
  EXPECT_EQ(parsed.at("authorThumbnails").at(5).at("url").as_string(), "https://yt3.ggpht.com/a=s512-c-k");
  const json::array& related = parsed.at("recommendedVideos").as_array();
  ASSERT_EQ(related.size(), 1u);
  std::vector<std::string> names;
  for (const auto& entry : related[0].as_object()) names.emplace_back(entry.key());
  EXPECT_EQ(names, (std::vector<std::string>{"videoId", "title", "videoThumbnails", "author", "authorUrl", "authorId",
                                             "authorVerified", "authorThumbnails", "lengthSeconds", "viewCountText",
                                             "published", "publishedText"}));
  // The related video carries no channel id, so the link ends after "/channel/" and the id is
  // null, but both keys are still written.
  EXPECT_EQ(related[0].at("authorUrl").as_string(), "/channel/");
  EXPECT_TRUE(related[0].at("authorId").is_null());
  EXPECT_EQ(related[0].at("authorVerified").as_bool(), true);
  EXPECT_EQ(related[0].at("authorThumbnails").at(0).at("url").as_string(), "https://yt3.ggpht.com/s32-c-k");
  // The length and the verified flag are strings in the document, "125" and "true", and come out
  // as a number and a boolean.
  EXPECT_EQ(related[0].at("lengthSeconds").as_int64(), 125);
  // A published value of one space counts as no date and gives an empty text, not an error.
  EXPECT_EQ(related[0].at("publishedText").as_string(), "");
}

// An answer kept from one compact answer to the next reads as written afresh, its
// "publishedText" values, the video's and the related videos', following the clock and the
// locale of each answer.
TEST_F(VideoWriter, AKeptAnswerFollowsTheClockAndTheLocale) {
  // The related list mixes the cases a kept answer has to get right: a dated entry with markup in
  // its title, one without an id that is skipped, one with a blank date, and another dated one
  // after it. If the kept texts were matched to the wrong entries, the last one would show it.
  const std::string info = document(
      R"("published":"2020-01-03T10:00:00Z","relatedVideos":[{"id":"zyxwvutsrqp","title":"R <1>","author":"A","author_verified":"true",)"
      R"("published":"2020-01-02T10:00:00Z","author_thumbnail":"https://yt3.ggpht.com/s68-c-k"},)"
      R"({"title":"no id","author":"a","author_verified":"false"},)"
      R"({"id":"abcdefghijk","title":"S","author":"B","author_verified":"false","published":" "},)"
      R"({"id":"bcdefghijkl","title":"T","author":"C","author_verified":"false","published":"2019-12-31T23:59:00Z"}])");
  const Pavona::Video video{"abcdefghijk", json::parse(info).as_object(), {}};
  // The video is captured by reference and stays unchanged, so two answers can differ only through
  // the clock, the locale and the kept parts.
  const auto write = [&video](const APIv1::KeptParts& kept, const char* locale) {
    std::string out;
    Json::Builder builder(out);
    APIv1::video(video, builder, locale, false, "https://n.example", kept);
    return out;
  };
  struct Moment {
    // Measured from the first related video's 1577959200, these moments are 223200 seconds (2
    // days), 604801 (just over a week), 604799 (still 6 days), the last two values again in
    // German, then 300, 65 and 30 seconds, and finally the first moment once more.
    std::int64_t seconds;
    const char* locale;
  };
  // Days, then a week (a unit boundary), then back, another locale, minutes and seconds.
  const Moment moments[] = {{1578182400, "en-US"}, {1578564001, "en-US"}, {1578563999, "en-US"},
                            {1578563999, "de"},    {1578182400, "de"},    {1577959500, "en-US"},
                            {1577959265, "en-US"}, {1577959230, "en-US"}, {1578182400, "en-US"}};
  // The same optional serves every round, so each kept answer after the first can start from what
  // an earlier moment left behind.
  std::optional<APIv1::KeptAnswer> answer;
  std::set<std::string> texts;
  for (const Moment& moment : moments) {
    Pavona::set_clock([seconds = moment.seconds] { return Pavona::Time(std::chrono::seconds(seconds)); });
    // Both answers are written under the same fixed clock; with a running clock, a unit could
    // change between the two calls.
    const std::string fresh = write({}, moment.locale);
    const std::string kept = write({.answer = &answer}, moment.locale);
    Pavona::set_clock({});
    EXPECT_EQ(kept, fresh) << moment.seconds << " " << moment.locale;
    // The texts are collected to prove that the moments really differ. Without this, the
    // comparison above would also pass if the age never changed.
    texts.insert(json::parse(fresh).at("recommendedVideos").at(0).at("publishedText").as_string().c_str());
  }
  EXPECT_TRUE(answer.has_value());
  // Nine moments give eight different texts, because the last repeats the first in both time and
  // locale.
  EXPECT_EQ(texts.size(), 8u);
}

// A document that fails in its related videos fails as it does without a kept answer, and
// leaves none kept.
TEST_F(VideoWriter, AKeptAnswerOfARefusedDocumentFailsAlike) {
  // The entry is complete except that "late" is no date, so the failure comes while the related
  // videos are being written, after the members before them.
  const std::string info =
      document(R"("relatedVideos":[{"id":"x","title":"t","author":"a","author_verified":"true","published":"late"}])");
  const Pavona::Video video{"abcdefghijk", json::parse(info).as_object(), {}};
  std::optional<APIv1::KeptAnswer> answer;
  // The same document is written once without and once with a place to keep the answer. Each round
  // has its own output string, so text left by the first failure cannot affect the second.
  for (const APIv1::KeptParts& kept : {APIv1::KeptParts{}, APIv1::KeptParts{.answer = &answer}}) {
    std::string out;
    Json::Builder builder(out);
    EXPECT_ANY_THROW(APIv1::video(video, builder, "en-US", false, "", kept));
  }
  // The optional must stay empty after the failure, otherwise a later answer could be built from
  // half-written text.
  EXPECT_FALSE(answer.has_value());
}

struct BadDocument {
  std::string name;
  std::string extra;
};

class RefusedDocument : public VideoWriter, public testing::WithParamInterface<BadDocument> {};

// Any exception satisfies this check, including a syntax error from parsing the document. A new
// case must therefore be valid JSON, or it passes without reaching the writer.
TEST_P(RefusedDocument, RaisesRatherThanWriting) { EXPECT_ANY_THROW(written(document(GetParam().extra))); }

// Some cases lack a member the writer needs, others hold one of the wrong kind. The itag
// 4294967296 is 2 to the power of 32, one more than 32 bits can hold. A missing "allowRatings" is
// written as false, but the string "yes" in its place is refused, so defaults apply to absent
// values and not to wrong ones. The projection type is required only of adaptive streams; muxed
// ones are written without it elsewhere in these tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDocument,
    testing::Values(
        BadDocument{"stream_without_itag", R"("streamingData":{"formats":[{"url":"u","mimeType":"m","quality":"q"}]})"},
        BadDocument{"itag_beyond_32_bits",
                    R"("streamingData":{"formats":[{"itag":4294967296,"url":"u","mimeType":"m","quality":"q"}]})"},
        BadDocument{"sample_rate_not_a_number",
                    R"("streamingData":{"adaptiveFormats":[{"itag":1,"url":"u","mimeType":"m","projectionType":"p",)"
                    R"("lastModified":"1","audioSampleRate":"fast"}]})"},
        BadDocument{"adaptive_without_projection_type",
                    R"("streamingData":{"adaptiveFormats":[{"itag":1,"url":"u","mimeType":"m","lastModified":"1"}]})"},
        BadDocument{"url_of_wrong_kind",
                    R"("streamingData":{"formats":[{"itag":18,"url":5,"mimeType":"m","quality":"q"}]})"},
        BadDocument{"related_without_title", R"("relatedVideos":[{"id":"x","author":"a","author_verified":"true"}])"},
        BadDocument{"title_of_wrong_kind", R"("title":5)"},
        BadDocument{"allow_ratings_of_wrong_kind", R"("allowRatings":"yes")"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
