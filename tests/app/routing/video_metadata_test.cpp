/*
 * Checks how the server's JSON for a video and its comments is decoded, and what is then computed
 * from the decoded streams. The helpers video() and stream() write the JSON, decode() turns it
 * into records or throws, and describe() shortens cache options to comparable lines. Decoding is
 * strict for most members and lenient for a stream's bitrate and length. The later tests use these
 * streams to pick a picture-in-picture address and to list the qualities that can be cached, each
 * with a local address and, where possible, a direct one.
 */
#include "app/routing/video_metadata.hpp"

#include <gtest/gtest.h>

#include "app/api/video_api.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_comments.hpp"

using Nimbrel::VideoCacheOption;
using Nimbrel::VideoComments;
using Nimbrel::VideoFormat;
using Nimbrel::VideoMetadata;
using Nimbrel::Platform::Url;
namespace VideoAPI = Nimbrel::VideoAPI;

namespace {

// The records receive no base address, yet their results are compared with this one, so it has to
// match the address the application itself uses.
const std::string kLocal = "http://127.0.0.1:38473";

// Takes the same path as an answer from the server, minus the transfer. Any refusal surfaces as
// VideoAPI::DecodingError.
template <class T>
T decode(const std::string& text) {
  return VideoAPI::decodeRecord<T>(text, Nimbrel::Platform::JsonLimits{1 << 20, 64});
}

// A video object with `extra` members after the required ones.
std::string video(const std::string& extra = "") {
  // The comma is added only when there is something to follow it, because a trailing comma is not
  // valid JSON. The argument is a bare run of members, without braces or a comma at its start.
  return R"({"videoId":"M4gD1WSo5mA","title":"T","author":"A","authorId":"UC1")" + (extra.empty() ? "" : "," + extra) +
         "}";
}

TEST(VideoMetadataDecoding, OnlyTheRequiredKeysAreNeededAndAbsentListsAreEmpty) {
  // A null for an optional member counts as absent, and a member with an unknown name is skipped
  // whatever its shape.
  const VideoMetadata plain = decode<VideoMetadata>(video(R"("description":null,"unknown":[1,{"x":2}])"));
  EXPECT_EQ(plain.videoId, "M4gD1WSo5mA");
  EXPECT_EQ(plain.title, "T");
  EXPECT_FALSE(plain.description);
  // No list of recommendations differs from an empty one.
  EXPECT_FALSE(plain.recommendedVideos);
  // Null reads as no list, whereas [] reads as a list with nothing in it. The stream and caption
  // lists make no such distinction and are simply empty.
  EXPECT_EQ(decode<VideoMetadata>(video(R"("recommendedVideos":null)")).recommendedVideos, std::nullopt);
  EXPECT_EQ(decode<VideoMetadata>(video(R"("recommendedVideos":[])")).recommendedVideos,
            std::vector<Nimbrel::RecommendedVideo>{});
  EXPECT_TRUE(plain.formatStreams.empty() && plain.adaptiveFormats.empty() && plain.captions.empty());
  // With no streams there is neither an address nor an option, and neither call throws.
  EXPECT_FALSE(plain.pictureInPictureURL());
  EXPECT_TRUE(plain.cacheOptions().empty());

  // The likeCount of 5.0 is accepted for a whole-number member because it has no fraction; 1.5 is
  // refused in the table further down. The caption's key is language_code, in contrast to the
  // camel case of the others.
  const VideoMetadata full = decode<VideoMetadata>(video(
      R"("viewCount":1234,"likeCount":5.0,"lengthSeconds":212,"publishedText":"3 days ago",)"
      R"("authorThumbnails":[{"url":"//yt3.ggpht.com/a","width":88}],)"
      R"("recommendedVideos":[{"videoId":"dQw4w9WgXcQ","title":"R","lengthSeconds":60}],)"
      R"("captions":[{"label":"English","language_code":"en","url":"/api/v1/captions/M4gD1WSo5mA?label=English"}])"));
  EXPECT_EQ(full.viewCount, 1234);
  EXPECT_EQ(full.likeCount, 5);
  EXPECT_EQ(full.lengthSeconds, 212);
  EXPECT_EQ(full.authorThumbnails.at(0).width, 88);
  // The address is not in the JSON: url() forms the local watch page from the video id.
  EXPECT_EQ(full.recommendedVideos->at(0).url()->string(), kLocal + "/watch?v=dQw4w9WgXcQ");
  EXPECT_EQ(full.captions.at(0).languageCode, "en");
}

struct Refused {
  std::string name;
  std::string text;
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

// Each case is a complete answer with one defect, so a failure names the rule that no longer
// holds.
class VideoMetadataRefusal : public ::testing::TestWithParam<Refused> {};

TEST_P(VideoMetadataRefusal, FailsTheWholeRecord) {
  EXPECT_THROW(decode<VideoMetadata>(GetParam().text), VideoAPI::DecodingError);
}

// A required member may be neither missing nor null, and text is not converted to a number for
// viewCount. 9223372036854775808 is 2 to the power of 63, one more than a signed 64-bit integer
// holds. A defect in one entry of a list, such as a format without url, refuses the entire video
// rather than that entry. A repeated key is refused too, so neither value silently wins.
INSTANTIATE_TEST_SUITE_P(
    Answers, VideoMetadataRefusal,
    ::testing::Values(
        Refused{"NullTitle", R"({"videoId":"x","title":null,"author":"A","authorId":"U"})"},
        Refused{"MissingAuthorId", R"({"videoId":"x","title":"T","author":"A"})"},
        Refused{"NumberAsTitle", R"({"videoId":"x","title":7,"author":"A","authorId":"U"})"},
        Refused{"TextViewCount", video(R"("viewCount":"1234")")},
        Refused{"FractionalLength", video(R"("lengthSeconds":1.5)")},
        Refused{"LikeCountBeyond64Bits", video(R"("likeCount":9223372036854775808)")},
        Refused{"ObjectAsDescription", video(R"("description":{})")},
        Refused{"ListAsObject", video(R"("captions":{})")},
        Refused{"CaptionWithCamelCaseKey", video(R"("captions":[{"label":"E","languageCode":"en","url":"/x"}])")},
        Refused{"FormatWithoutUrl", video(R"("formatStreams":[{"type":"video/mp4"}])")},
        Refused{"RecommendationWithoutTitle", video(R"("recommendedVideos":[{"videoId":"dQw4w9WgXcQ"}])")},
        Refused{"NotAnObject", "[]"}, Refused{"NotJson", "{"}, Refused{"Empty", ""},
        Refused{"RepeatedKey", R"({"videoId":"x","videoId":"y","title":"T","author":"A","authorId":"U"})"}),
    [](const auto& info) { return info.param.name; });

struct Tolerated {
  std::string name;
  // Raw JSON, pasted in without change: a text value therefore brings its own quotes.
  std::string bitrate;
  // What both members must read as; nullopt means left out while the rest of the video still
  // decodes.
  std::optional<std::int64_t> read;
};

void PrintTo(const Tolerated& c, std::ostream* out) { *out << c.name; }

class TolerantNumbers : public ::testing::TestWithParam<Tolerated> {};

TEST_P(TolerantNumbers, BitrateAndLengthAreReadOrLeftOutButNeverFail) {
  // One value is tried in bitrate and clen at once. The contentLength of "99" is a decoy: were it
  // ever used, the cases that expect nullopt would show 99.
  const std::string format = R"({"url":"u","bitrate":)" + GetParam().bitrate + R"(,"clen":)" + GetParam().bitrate +
                             R"(,"contentLength":"99"})";
  const VideoMetadata read = decode<VideoMetadata>(video(R"("adaptiveFormats":[)" + format + "]"));
  EXPECT_EQ(read.adaptiveFormats.at(0).bitrate, GetParam().read);
  EXPECT_EQ(read.adaptiveFormats.at(0).contentLength, GetParam().read) << "only clen fills the length";
}

// A whole number may arrive as a number, as text with an optional single sign, or as a double
// without fraction, so 1.5e6 reads as 1500000. Text has to be a number from end to end: a unit, a
// blank in front, a second sign or a decimal point drops it. The case BeyondRange is 2 to the
// power of 63, which does not fit and is dropped rather than clamped.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TolerantNumbers,
    ::testing::Values(Tolerated{"Number", "1500000", 1500000}, Tolerated{"Text", "\"1500000\"", 1500000},
                      Tolerated{"PlusText", "\"+42\"", 42}, Tolerated{"MinusText", "\"-42\"", -42},
                      Tolerated{"WholeDouble", "1.5e6", 1500000}, Tolerated{"TextWithUnit", "\"1500k\"", std::nullopt},
                      Tolerated{"EmptyText", "\"\"", std::nullopt}, Tolerated{"LonePlus", "\"+\"", std::nullopt},
                      Tolerated{"PlusMinus", "\"+-4\"", std::nullopt}, Tolerated{"Fraction", "1.5", std::nullopt},
                      Tolerated{"TextFraction", "\"1.5\"", std::nullopt}, Tolerated{"Blank", "\" 15\"", std::nullopt},
                      Tolerated{"BeyondRange", "\"9223372036854775808\"", std::nullopt},
                      Tolerated{"Null", "null", std::nullopt}, Tolerated{"Boolean", "true", std::nullopt},
                      Tolerated{"List", "[1]", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(FormatHeight, IsTheLeadingRunOfAsciiDigitsOfTheLabel) {
  // "1080p60" stops at the p, so the frame rate does not enter the height, and "hd720" has no
  // digits at its start. Twenty nines exceed 64 bits and give no height instead of a wrapped one.
  // The bytes d9 a0 are the Arabic-Indic zero in UTF-8: "72" followed by it must not be read as
  // 72.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> cases{
      {"720p", 720},
      {"1080p60", 1080},
      {"hd720", std::nullopt},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"144p HDR", 144},
      {"99999999999999999999p", std::nullopt},
      // Digits of other scripts belong to the run and make it no plain number.
      {"72\xd9\xa0p", std::nullopt},
      {"\xd9\xa7\xd9\xa2\xd9\xa0p", std::nullopt}};
  for (const auto& [label, height] : cases) {
    VideoFormat format;
    format.qualityLabel = label;
    EXPECT_EQ(format.height(), height) << label.value_or("(none)");
  }
}

// A stream of the local server's proxy for itag `itag`.
std::string stream(const std::string& itag, const std::string& label, const std::string& type,
                   const std::string& container, const std::string& bitrate,
                   const std::string& host = "r1.googlevideo.com") {
  // The host item names the server behind the proxy, from which the direct address is made. An
  // empty host leaves the item out and so yields a stream without a direct address.
  std::string object = R"({"url":")" + kLocal + "/videoplayback?itag=" + itag + (host.empty() ? "" : "&host=" + host) +
                       R"(","type":")" + type + R"(")";
  // Empty arguments omit their member altogether, so a case can tell a missing label, container or
  // bitrate from a present one.
  if (!label.empty()) object += R"(,"qualityLabel":")" + label + R"(")";
  if (!container.empty()) object += R"(,"container":")" + container + R"(")";
  if (!bitrate.empty()) object += R"(,"bitrate":)" + bitrate;
  // The length is the itag followed by three zeros, 135000 for itag 135, so a byte count in a
  // result reveals which stream it came from.
  return object + R"(,"clen":")" + itag + "000\"}";
}

// In a raw string the backslashes stay, and they are needed: they escape the inner quotes once the
// text stands inside a JSON string. The same holds for the other type constants.
const std::string kMp4 = R"(video/mp4; codecs=\"avc1.42001E, mp4a.40.2\")";

TEST(PictureInPicture, TakesTheTallestMuxedMp4ThenTheHigherBitrateThenTheFirst) {
  // Itag 43 is tallest at 1080p but is WebM and drops out. Of the two at 720p, 22 has no bitrate
  // and loses to 23 with 900000. The result points at the host from the host item over https, with
  // that item removed from the query.
  const VideoMetadata three = decode<VideoMetadata>(
      video(R"("formatStreams":[)" + stream("18", "360p", kMp4, "mp4", "500000") + "," +
            stream("22", "720p", kMp4, "mp4", "") + "," + stream("23", "720p", kMp4, "mp4", "900000") + "," +
            stream("43", "1080p", "video/webm", "", "9") + "]"));
  EXPECT_EQ(three.pictureInPictureURL()->string(), "https://r1.googlevideo.com/videoplayback?itag=23");

  // Height and bitrate are equal, so the order in the answer decides. Itag 22 has no container
  // here and still qualifies through its type.
  const VideoMetadata tie = decode<VideoMetadata>(video(R"("formatStreams":[)" + stream("22", "720p", kMp4, "", "5") +
                                                        "," + stream("23", "720p", kMp4, "MP4", "5") + "]"));
  EXPECT_EQ(tie.pictureInPictureURL()->string(), "https://r1.googlevideo.com/videoplayback?itag=22");

  // The reverse case: the type is not MP4, and the container alone qualifies the stream.
  const VideoMetadata upper =
      decode<VideoMetadata>(video(R"("formatStreams":[)" + stream("22", "720p", "video/x", "MP4", "5") + "]"));
  EXPECT_TRUE(upper.pictureInPictureURL()) << "MP4 in capitals is MP4";

  const VideoMetadata webm =
      decode<VideoMetadata>(video(R"("formatStreams":[)" + stream("43", "360p", "video/webm", "", "5") + "]"));
  EXPECT_FALSE(webm.pictureInPictureURL());
}

TEST(Comments, PagesNeedTheirListOnly) {
  const VideoComments page = decode<VideoComments>(
      R"({"comments":[{"commentId":"c1","author":"@a","content":"hi","likeCount":3}],"videoId":"x"})");
  EXPECT_EQ(page.comments.at(0).likeCount, 3);
  EXPECT_FALSE(page.commentCount);
  EXPECT_FALSE(page.continuation);
  // Without the list the page is refused, although commentCount and continuation may be absent.
  // One comment lacking its content likewise refuses the whole page.
  EXPECT_THROW(decode<VideoComments>(R"({"commentCount":3})"), VideoAPI::DecodingError);
  EXPECT_THROW(decode<VideoComments>(R"({"comments":[{"commentId":"c1","author":"@a"}]})"), VideoAPI::DecodingError);
}

// The options as "<height> <video itag> <sound itag or muxed> <direct?>".
std::vector<std::string> describe(const std::vector<VideoCacheOption>& options) {
  // Compares options by what distinguishes them, which keeps the table readable and a failure
  // short.
  std::vector<std::string> lines;
  const auto itag = [](const Url& url) {
    for (const auto& item : url.queryItems())
      if (item.name == "itag") return *item.value;
    // Shown for an address without itag, so such an option yields a mismatch in the table rather
    // than stopping the helper.
    return std::string("?");
  };
  for (const VideoCacheOption& option : options) {
    // Checked for each option in passing: the stream's own address has the path /videoplayback,
    // and the option must have moved it under /companion on the same server.
    EXPECT_TRUE(option.videoURL.string().starts_with(kLocal + "/companion/videoplayback?"));
    lines.push_back(std::to_string(option.height) + " " + itag(option.videoURL) + " " +
                    (option.audioURL ? itag(*option.audioURL) : "muxed") + (option.directVideoURL ? " direct" : ""));
  }
  return lines;
}

struct OptionsCase {
  std::string name;
  // Streams with picture and sound together, as the members of a JSON list without its brackets.
  std::string formatStreams;
  // Streams with picture or sound alone; an option needs one of each.
  std::string adaptiveFormats;
  // Expected lines in order, since the tallest quality has to come first.
  std::vector<std::string> options;
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class CacheOptions : public ::testing::TestWithParam<OptionsCase> {};

// Both lists go through decoding first, so the options are computed from records as the
// application would hold them.
TEST_P(CacheOptions, OfferOneQualityPerHeightTallestFirst) {
  const VideoMetadata metadata =
      decode<VideoMetadata>(video(R"("formatStreams":[)" + GetParam().formatStreams + R"(],"adaptiveFormats":[)" +
                                  GetParam().adaptiveFormats + "]"));
  EXPECT_EQ(describe(metadata.cacheOptions()), GetParam().options);
}

const std::string kAvc = R"(video/mp4; codecs=\"avc1.640028\")";
const std::string kVp9 = R"(video/webm; codecs=\"vp9\")";
const std::string kAac = R"(audio/mp4; codecs=\"mp4a.40.2\")";
const std::string kOpus = R"(audio/webm; codecs=\"opus\")";

// A separate picture is offered up to 1080p, so 1440p is left out, and a label of 1080p60 counts
// as 1080. It needs AVC and an AAC sound: the best AAC at 128000 is taken over the one at 48000,
// and Opus at 160000 is passed over. Where a muxed stream has the same height, that one is kept.
// Unlike for picture in picture, a container of mp4 does not make up for another type. Without a
// host item the option remains but loses its direct address.
INSTANTIATE_TEST_SUITE_P(
    Streams, CacheOptions,
    ::testing::Values(
        OptionsCase{"None", "", "", {}},
        OptionsCase{"MuxedOnly",
                    stream("18", "360p", kMp4, "mp4", "1") + "," + stream("22", "720p", kMp4, "mp4", "1"),
                    stream("137", "1080p", kAvc, "mp4", "1"),
                    {"720 22 muxed direct", "360 18 muxed direct"}},
        OptionsCase{"HigherBitrateWins",
                    stream("22", "720p", kMp4, "mp4", "1000") + "," + stream("23", "720p", kMp4, "mp4", "2000"),
                    "",
                    {"720 23 muxed direct"}},
        OptionsCase{"EqualBitrateKeepsTheFirst",
                    stream("22", "720p", kMp4, "mp4", "1000") + "," + stream("23", "720p", kMp4, "mp4", "1000"),
                    "",
                    {"720 22 muxed direct"}},
        OptionsCase{"SeparateUpTo1080",
                    "",
                    stream("137", "1080p60", kAvc, "mp4", "1") + "," + stream("264", "1440p", kAvc, "mp4", "1") + "," +
                        stream("140", "", kAac, "m4a", "128000"),
                    {"1080 137 140 direct"}},
        OptionsCase{"MuxedHeightIsNotOfferedAgainAndVp9Never",
                    stream("22", "720p", kMp4, "mp4", "1"),
                    stream("136", "720p", kAvc, "mp4", "1") + "," + stream("244", "480p", kVp9, "webm", "1") + "," +
                        stream("140", "", kAac, "m4a", "1"),
                    {"720 22 muxed direct"}},
        OptionsCase{"BestAacSound",
                    "",
                    stream("135", "480p", kAvc, "mp4", "1") + "," + stream("139", "", kAac, "m4a", "48000") + "," +
                        stream("140", "", kAac, "m4a", "128000") + "," + stream("251", "", kOpus, "webm", "160000"),
                    {"480 135 140 direct"}},
        OptionsCase{"NoAacNoSeparate",
                    stream("18", "360p", kMp4, "mp4", "1"),
                    stream("135", "480p", kAvc, "mp4", "1") + "," + stream("251", "", kOpus, "webm", "1"),
                    {"360 18 muxed direct"}},
        OptionsCase{"ContainerMp4WithAnotherTypeIsNoSeparateStream",
                    "",
                    stream("135", "480p", "video/x-other", "mp4", "1") + "," + stream("140", "", kAac, "m4a", "1"),
                    {}},
        OptionsCase{"NoHostItemKeepsTheRelayOnly", stream("18", "360p", kMp4, "mp4", "1", ""), "", {"360 18 muxed"}}),
    [](const auto& info) { return info.param.name; });

// The stream is a usable MP4 with a height, and its address alone disqualifies it, because the
// relay address is derived from a local one.
TEST(CacheOptionsOf, AStreamOffTheLocalServerGivesNoOption) {
  const VideoMetadata direct = decode<VideoMetadata>(video(
      R"("formatStreams":[{"url":"https://r1.googlevideo.com/videoplayback?itag=18","type":"video/mp4","qualityLabel":"360p"}])"));
  EXPECT_TRUE(direct.cacheOptions().empty());
}

TEST(CacheOptionsOf, IdsAndSourcesAreAsTheCacheNeedsThem) {
  // The muxed stream is given no host and the separate pair has one, so a single video yields an
  // option with direct addresses and one without.
  const VideoMetadata metadata = decode<VideoMetadata>(
      video(R"("formatStreams":[)" + stream("18", "360p", kMp4, "mp4", "1", "") + R"(],"adaptiveFormats":[)" +
            stream("135", "480p", kAvc, "mp4", "1") + "," + stream("140", "", kAac, "m4a", "1") + "]"));
  const std::vector<VideoCacheOption> options = metadata.cacheOptions();
  ASSERT_EQ(options.size(), 2u);
  // The id joins height, picture address and sound address, with the word muxed in place of a
  // missing sound. Changing this form changes the id of every option.
  EXPECT_EQ(options[0].id(), "480-" + options[0].videoURL.string() + "-" + options[0].audioURL->string());
  // Taken from clen, 135000 for itag 135 and 140000 for itag 140, with picture and sound kept
  // apart.
  EXPECT_EQ(options[0].videoByteCount, 135000);
  EXPECT_EQ(options[0].audioByteCount, 140000);
  EXPECT_EQ(options[1].id(), "360-" + kLocal + "/companion/videoplayback?itag=18-muxed");
  // With a muxed stream every field about separate sound is empty, so callers can recognise it by
  // the missing audioURL.
  EXPECT_FALSE(options[1].audioURL || options[1].directAudioURL || options[1].audioByteCount);

  const Url local = options[1].videoURL;
  // A missing direct address leaves the relay as the one source, and a direct address equal to the
  // relay is not listed twice.
  EXPECT_EQ(VideoCacheOption::orderedSources(std::nullopt, local).size(), 1u);
  EXPECT_EQ(VideoCacheOption::orderedSources(local, local).size(), 1u);
  // With two different addresses the direct one comes first and the local relay second, whichever
  // heights are involved.
  const std::vector<Url> both = VideoCacheOption::orderedSources(options[0].directVideoURL, options[0].videoURL);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].string(), "https://r1.googlevideo.com/videoplayback?itag=135");
  EXPECT_EQ(both[1].string(), options[0].videoURL.string());
}

}  // namespace
