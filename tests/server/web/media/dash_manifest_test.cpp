/*
 * Checks how lists of audio and video streams become a DASH manifest, how odd video heights are
 * matched to listed ones, and how the BaseURL texts of a finished manifest are replaced. Small
 * builders produce streams as JSON objects, a test puts them into a DashStreams, and the written
 * text is parsed again and queried by XPath, so most checks do not depend on layout. One golden
 * document pins the exact text. Streams without byte ranges are left out, whereas the other broken
 * streams tried here make the whole manifest fail.
 */
#include "server/web/media/dash_manifest.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/xml/document.hpp"
#include "server/base/text/text_errors.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pavona::Media::DashStreams;
using Pavona::Media::write_dash_manifest;
namespace json = boost::json;

// The manifest's elements are in the MPD namespace, and an XPath name without a prefix matches
// only elements in no namespace, so the queries need this d: prefix.
const Xml::Namespaces kMpd = {{"d", "urn:mpeg:dash:schema:mpd:2011"}};

json::object format(std::string_view text) { return Json::parse_object(text); }

// An audio stream in the platform's form; `extra` adds members (",\"audioTrack\":{...}").
json::object audio(int itag, int bitrate, std::string_view mime = R"(audio/mp4; codecs=\"mp4a.40.2\")",
                   std::string_view extra = "") {
  // The arguments are pasted into JSON text unescaped, so quotes inside mime must arrive as \" and
  // extra must bring its own leading comma. The range bounds are strings, while itag and bitrate
  // are numbers.
  return format(
      R"({"itag":)" + std::to_string(itag) + R"(,"url":"https://media.example/a?itag=)" + std::to_string(itag) +
      R"(&x=1","mimeType":")" + std::string(mime) + R"(","bitrate":)" + std::to_string(bitrate) +
      R"(,"initRange":{"start":"0","end":"631"},"indexRange":{"start":"632","end":"1023"})" + std::string(extra) + "}");
}

// The bitrate is derived from the width, 1920 giving 1920000, so two videos of equal width also
// have equal bitrates and a test of their order can't be decided by bitrate.
json::object video(int itag, int width, int height, int fps,
                   std::string_view mime = R"(video/mp4; codecs=\"avc1.4d401f\")") {
  return format(R"({"itag":)" + std::to_string(itag) + R"(,"url":"https://media.example/v?itag=)" +
                std::to_string(itag) + R"(","mimeType":")" + std::string(mime) + R"(","bitrate":)" +
                std::to_string(width * 1000) + R"(,"width":)" + std::to_string(width) + R"(,"height":)" +
                std::to_string(height) + R"(,"fps":)" + std::to_string(fps) +
                R"(,"initRange":{"start":"0","end":"739"},"indexRange":{"start":"740","end":"1499"}})");
}

std::vector<std::string> attributes(const Xml::Document& doc, const std::string& xpath, const std::string& name) {
  std::vector<std::string> out;
  for (const Xml::Node& node : doc.xpath_nodes(xpath, kMpd)) out.push_back(node.attribute(name).value_or("<none>"));
  return out;
}

// A file that can't be opened yields an empty string, so a wrong directory shows up as a mismatch
// with the whole manifest.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(NIMBREL_MEDIA_GOLDEN) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two mp4 audio tracks of two languages and a WebM one, three mp4 videos and a WebM video.
DashStreams small_set() {
  // The golden file is written from exactly these values, so a change here needs a matching change
  // there.
  DashStreams streams;
  streams.audio = {
      audio(140, 129000, R"(audio/mp4; codecs=\"mp4a.40.2\")",
            R"(,"audioTrack":{"id":"en.4","displayName":"English original","audioIsDefault":true})"),
      audio(251, 140000, R"(audio/webm; codecs=\"opus\")"),
      audio(139, 49000, R"(audio/mp4; codecs=\"mp4a.40.5\")",
            R"(,"audioTrack":{"id":"de.3","displayName":"Deutsch","audioIsDefault":false})"),
  };
  streams.video = {video(160, 256, 144, 30), video(248, 1920, 1080, 30, R"(video/webm; codecs=\"vp9\")"),
                   video(137, 1920, 1080, 30), video(299, 1920, 1080, 60)};
  streams.length_seconds = 213;
  return streams;
}

// Compared as text, so whitespace and the order of attributes count as well.
TEST(DashManifest, MatchesTheGoldenDocument) { EXPECT_EQ(write_dash_manifest(small_set()), golden("small.mpd")); }

// No length was set, and zero seconds is written as PT0S. The Period has to be there even with
// nothing in it.
TEST(DashManifest, AVideoWithoutStreamsHasAnEmptyPeriod) {
  const Xml::Document doc = Xml::Document::parse_xml(write_dash_manifest(DashStreams{}));
  EXPECT_EQ(attributes(doc, "/d:MPD", "mediaPresentationDuration"), std::vector<std::string>{"PT0S"});
  EXPECT_EQ(doc.xpath_nodes("/d:MPD/d:Period", kMpd).size(), 1u);
  EXPECT_EQ(doc.xpath_nodes("/d:MPD/d:Period/*", kMpd).size(), 0u);
}

// The streams are listed by rising bitrate and come out falling, 256000 first. One counter numbers
// all sets, so video follows the three audio sets as 3. There are four sets but three roles: the
// video set has none.
TEST(DashManifest, AudioWithoutTrackInformationIsUndeterminedAndOnlyTheFirstIsMain) {
  DashStreams streams;
  streams.audio = {audio(139, 48000), audio(140, 128000), audio(141, 256000)};
  streams.video = {video(137, 1920, 1080, 30)};
  const Xml::Document doc = Xml::Document::parse_xml(write_dash_manifest(streams));
  const std::string sets = "/d:MPD/d:Period/d:AdaptationSet";
  EXPECT_EQ(attributes(doc, sets, "id"), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(attributes(doc, sets + "[@mimeType='audio/mp4']", "label"),
            (std::vector<std::string>{"Unknown [256000k]", "Unknown [128000k]", "Unknown [48000k]"}));
  EXPECT_EQ(attributes(doc, sets + "[@mimeType='audio/mp4']", "lang"), (std::vector<std::string>{"und", "und", "und"}));
  EXPECT_EQ(attributes(doc, sets + "/d:Role", "value"), (std::vector<std::string>{"main", "alternate", "alternate"}));
  EXPECT_EQ(attributes(doc, sets + "[@mimeType='video/mp4']", "id"), std::vector<std::string>{"3"});
}

// 96000 comes first; of the two at 64000 the later one, 2, precedes 1. A stable sort by falling
// bitrate would give 3, 1, 2 instead, so replacing the ordering with one would change the output.
TEST(DashManifest, EqualBitratesComeInReverseOfTheirListedOrder) {
  DashStreams streams;
  streams.audio = {audio(1, 64000), audio(2, 64000), audio(3, 96000)};
  const Xml::Document doc = Xml::Document::parse_xml(write_dash_manifest(streams));
  EXPECT_EQ(attributes(doc, "//d:Representation", "id"), (std::vector<std::string>{"3", "2", "1"}));
}

// 1920 wide comes before 1280, and of the two 1280 streams the one at 60 frames goes first
// although it is listed second. The WebM stream is as wide as the first and still absent.
TEST(DashManifest, VideoIsOrderedByWidthThenFrameRateAndOnlyMp4Appears) {
  DashStreams streams;
  streams.video = {video(136, 1280, 720, 30), video(298, 1280, 720, 60), video(137, 1920, 1080, 30),
                   video(248, 1920, 1080, 30, R"(video/webm; codecs=\"vp9\")")};
  const Xml::Document doc = Xml::Document::parse_xml(write_dash_manifest(streams));
  EXPECT_EQ(attributes(doc, "//d:Representation", "id"), (std::vector<std::string>{"137", "298", "136"}));
  EXPECT_EQ(attributes(doc, "//d:Representation", "frameRate"), (std::vector<std::string>{"30", "60", "30"}));
}

// The set itself must be missing, not present without representations.
TEST(DashManifest, OnlyWebmVideoGivesNoVideoSet) {
  DashStreams streams;
  streams.video = {video(248, 1920, 1080, 30, R"(video/webm; codecs=\"vp9\")")};
  const Xml::Document doc = Xml::Document::parse_xml(write_dash_manifest(streams));
  EXPECT_EQ(doc.xpath_nodes("//d:AdaptationSet", kMpd).size(), 0u);
}

// 1800 lines are written as height 2160, the nearest listed one. The filter works on the sorted
// order, not the order given: 299 at 60 frames sorts ahead of 137 at 30, so 299 is the one kept
// for 1080.
TEST(DashManifest, UniqueResolutionKeepsTheFirstOfEachDisplayHeight) {
  DashStreams streams;
  streams.video = {video(137, 1920, 1080, 30), video(299, 1920, 1080, 60), video(400, 2560, 1800, 30)};
  for (bool unique : {false, true}) {
    streams.unique_res = unique;
    const Xml::Document doc = Xml::Document::parse_xml(write_dash_manifest(streams));
    const std::vector<std::string> heights =
        unique ? std::vector<std::string>{"2160", "1080"} : std::vector<std::string>{"2160", "1080", "1080"};
    const std::vector<std::string> ids =
        unique ? std::vector<std::string>{"400", "299"} : std::vector<std::string>{"400", "299", "137"};
    EXPECT_EQ(attributes(doc, "//d:Representation", "height"), heights);
    EXPECT_EQ(attributes(doc, "//d:Representation", "id"), ids);
  }
}

// Lacking one of the two ranges is enough for a stream to be dropped, and the others are still
// written.
TEST(DashManifest, StreamsWithoutRangesAreLeftOut) {
  DashStreams streams;
  json::object no_index = audio(140, 128000);
  no_index.erase("indexRange");
  json::object no_init = video(137, 1920, 1080, 30);
  no_init.erase("initRange");
  streams.audio = {no_index, audio(139, 48000)};
  streams.video = {no_init, video(136, 1280, 720, 30)};
  const Xml::Document doc = Xml::Document::parse_xml(write_dash_manifest(streams));
  EXPECT_EQ(attributes(doc, "//d:Representation", "id"), (std::vector<std::string>{"139", "136"}));
}

// The raw text has to contain &amp;, and parsing it has to give back the single &; the second
// check would catch an address escaped twice.
TEST(DashManifest, UrlsAreEscapedAsXmlText) {
  DashStreams streams;
  streams.audio = {audio(140, 128000)};
  const std::string mpd = write_dash_manifest(streams);
  EXPECT_NE(mpd.find("a?itag=140&amp;x=1</BaseURL>"), std::string::npos) << mpd;
  const Xml::Document doc = Xml::Document::parse_xml(mpd);
  EXPECT_EQ(doc.xpath_string("string(//d:BaseURL)", kMpd), "https://media.example/a?itag=140&x=1");
}

struct HeightCase {
  std::int64_t height;
  std::int32_t want;
};

class DisplayHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(DisplayHeight, IsTheNearestListedHeightAndTheLargerOnATie) {
  EXPECT_EQ(Pavona::Media::display_height(GetParam().height), GetParam().want);
}

// 1800 lies 360 from both 1440 and 2160, and 1260 lies 180 from both 1080 and 1440; the larger
// wins. 1259 is 179 from 1080 and 181 from 1440, so it goes down. Values outside the list end at
// its limits, 0 at 144 and 9000 at 4320.
INSTANTIATE_TEST_SUITE_P(Heights, DisplayHeight,
                         ::testing::Values(HeightCase{1080, 1080}, HeightCase{1800, 2160}, HeightCase{1260, 1440},
                                           HeightCase{1259, 1080}, HeightCase{0, 144}, HeightCase{9000, 4320},
                                           HeightCase{608, 720}, HeightCase{404, 360}, HeightCase{192, 240}));

struct BrokenCase {
  const char* name;
  // An empty object here or in video means the case has no stream of that kind.
  json::object audio;
  json::object video;
};

class BrokenStream : public ::testing::TestWithParam<BrokenCase> {};

// Any exception passes; the test does not fix its type.
TEST_P(BrokenStream, FailsTheManifest) {
  DashStreams streams;
  if (!GetParam().audio.empty()) streams.audio = {GetParam().audio};
  if (!GetParam().video.empty()) streams.video = {GetParam().video};
  EXPECT_ANY_THROW(write_dash_manifest(streams));
}

// Takes the object by value, so the caller's stream keeps its member.
json::object without(json::object object, std::string_view key) {
  object.erase(key);
  return object;
}

json::object with(json::object object, std::string_view key, json::value value) {
  object[key] = std::move(value);
  return object;
}

// Every case spoils one member of a stream that is otherwise complete, byte ranges included, so it
// can't simply be skipped for lacking those. The last bitrate, 5000000000, is above 4294967295 and
// fits no 32-bit integer, signed or not.
INSTANTIATE_TEST_SUITE_P(
    Streams, BrokenStream,
    ::testing::Values(
        BrokenCase{"NoCodecs", audio(140, 1, "audio/mp4"), {}}, BrokenCase{"NoUrl", without(audio(140, 1), "url"), {}},
        BrokenCase{"TextBitrate", with(audio(140, 1), "bitrate", "128"), {}},
        BrokenCase{"NoItag", without(audio(140, 1), "itag"), {}},
        BrokenCase{"TrackIdNoText", audio(140, 1, R"(audio/mp4; codecs=\"a\")", R"(,"audioTrack":{"id":4})"), {}},
        BrokenCase{"DefaultNoBoolean",
                   audio(140, 1, R"(audio/mp4; codecs=\"a\")", R"(,"audioTrack":{"audioIsDefault":"yes"})"),
                   {}},
        BrokenCase{"NoWidth", {}, without(video(137, 1920, 1080, 30), "width")},
        BrokenCase{"NoFps", {}, without(video(137, 1920, 1080, 30), "fps")},
        BrokenCase{"NoHeight", {}, without(video(137, 1920, 1080, 30), "height")},
        BrokenCase{"BitrateBeyond32Bits", {}, with(video(137, 1920, 1080, 30), "bitrate", 5000000000)}),
    [](const auto& info) { return std::string(info.param.name); });

// The callback gets the address with &amp; already decoded to &, and what it returns is escaped
// again on writing. An empty BaseURL and one with a child element are copied as they stand without
// a call, so seen ends with two entries.
TEST(RewriteBaseUrls, RewritesTheTextOfEachElementAsXml) {
  const std::string manifest =
      "<MPD><BaseURL>https://m.example/a/b?x=1&amp;y=2</BaseURL><X/>"
      "<BaseURL>https://m.example/c/</BaseURL><BaseURL></BaseURL><BaseURL><b/>t</BaseURL></MPD>";
  std::vector<std::string> seen;
  const std::string out = Pavona::Media::rewrite_base_urls(manifest, [&](std::string_view url) {
    // Recorded before the size is read, so the replacements are numbered from 1 and show the order
    // of the calls.
    seen.emplace_back(url);
    return "/videoplayback?u=" + std::to_string(seen.size()) + "&host=m.example";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"https://m.example/a/b?x=1&y=2", "https://m.example/c/"}));
  EXPECT_EQ(
      out,
      "<MPD><BaseURL>/videoplayback?u=1&amp;host=m.example</BaseURL><X/>"
      "<BaseURL>/videoplayback?u=2&amp;host=m.example</BaseURL><BaseURL></BaseURL><BaseURL><b/>t</BaseURL></MPD>");
  EXPECT_NO_THROW(Xml::Document::parse_xml(out));
}

}  // namespace
