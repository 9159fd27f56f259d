/*
 * Checks the functions that read single facts out of a stored video's JSON document, and those
 * that pick and order its streams. Most readers run through one table: a reader turns its result
 * into text, outcome turns the expected errors into text as well, and the row compares the two.
 * That shows for each key whether an absent, null or oversized value gives a default or an error.
 * The separate tests deal with dates, the replaceable clock, stream order and results that point
 * into the document.
 */
#include "server/content/videos/video_accessors.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/videos/video_streams.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Videos = Pavona::Videos;
using Pavona::Video;
using namespace std::chrono;

// The id and the storing time are fixed, as the tests vary only the document.
Video video(std::string_view info) { return Video{"abcdefghijk", Json::parse_object(info), Pavona::Time{}}; }

// What a reader gives for a document, as text: the value, or the error's kind.
using Reader = std::function<std::string(const Video&)>;

// An exception of another kind is not caught here, so it fails the row instead of passing as one
// of these words.
std::string outcome(const Reader& read, const Video& v) {
  try {
    return read(v);
  } catch (const Json::MissingMember&) {
    return "missing";
  } catch (const Json::TypeError&) {
    return "type error";
  } catch (const Pavona::ArithmeticOverflow&) {
    return "overflow";
  }
}

// The name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores, and it has to be unique within the table.
struct ReaderCase {
  std::string name;
  Reader read;
  std::string info;
  std::string want;
};

class VideoReaders : public testing::TestWithParam<ReaderCase> {};

TEST_P(VideoReaders, ReadOneKeyWithItsDefault) {
  EXPECT_EQ(outcome(GetParam().read, video(GetParam().info)), GetParam().want) << GetParam().info;
}

std::string flag(bool b) { return b ? "true" : "false"; }

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

const Reader kTitle = [](const Video& v) { return Videos::title(v); };
const Reader kShortDescription = [](const Video& v) { return Videos::short_description(v); };
// The word none stands for an empty optional, so that an absent value can be told apart from an
// empty text.
const Reader kReason = [](const Video& v) { return Videos::reason(v).value_or("none"); };
// The row with 9007199254740993, which is 2^53 + 1, would come out as ...992 if the number went
// through a double. Values beyond a signed 64-bit integer give 0, but 2e3 is whole and counts as
// 2000.
const Reader kViews = [](const Video& v) { return std::to_string(Videos::views(v)); };
// 2147483647 is the largest length kept; one more gives 0, as do 36 digits and -1e999. A fraction
// is treated differently: 12.5 is a type error and is not cut to 12.
const Reader kLength = [](const Video& v) { return std::to_string(Videos::length_seconds(v)); };
const Reader kListed = [](const Video& v) { return flag(Videos::is_listed(v)); };
const Reader kPostLiveDvr = [](const Video& v) { return flag(Videos::post_live_dvr(v)); };
const Reader kKeywords = [](const Video& v) { return joined(Videos::keywords(v)); };
// Null and absent differ here: a null genreUcid means there is no address, while a document
// without the key is an error.
const Reader kGenreUrl = [](const Video& v) { return Videos::genre_url(v).value_or("none"); };
const Reader kComments = [](const Video& v) { return flag(Videos::comments(v)); };
const Reader kUcid = [](const Video& v) { return Videos::ucid(v); };
// The type is matched without regard to case or underscores, so live_STREAM reads as Livestream.
// An unknown or absent type falls back to Video, but a value that is not text is an error.
const Reader kType = [](const Video& v) { return std::string(Videos::to_string(Videos::video_type(v))); };
// A track must have all four fields; the music_incomplete row leaves out the license and ends as
// missing.
const Reader kMusic = [](const Video& v) {
  std::string out;
  for (const Videos::VideoMusic& m : Videos::music(v)) out += m.song + "/" + m.album + "/" + m.artist + "/" + m.license;
  return out;
};
// Each id is followed by a semicolon, so the text shows the order as well as the number of
// entries.
const Reader kRelated = [](const Video& v) {
  std::string out;
  for (const auto& related : Videos::related_videos(v)) out.append(related.at("id")).append(";");
  return out;
};

// The defaults differ by key, and the rows hold them in place: title, views, ucid and isListed may
// be absent, while postLiveDvr, commentsEnabled, genreUcid and music may not. A null title is a
// type error and not the same as a missing one.
INSTANTIATE_TEST_SUITE_P(
    Documents, VideoReaders,
    testing::Values(
        ReaderCase{"title", kTitle, R"({"title":"Cats"})", "Cats"}, ReaderCase{"title_absent", kTitle, R"({})", ""},
        ReaderCase{"title_null", kTitle, R"({"title":null})", "type error"},
        ReaderCase{"short_description_null", kShortDescription, R"({"shortDescription":null})", "type error"},
        ReaderCase{"reason_absent", kReason, R"({})", "none"},
        ReaderCase{"reason", kReason, R"({"reason":"Private video"})", "Private video"},
        ReaderCase{"views", kViews, R"({"views":9007199254740993})", "9007199254740993"},
        ReaderCase{"views_absent", kViews, R"({})", "0"},
        ReaderCase{"views_beyond_int64", kViews, R"({"views":18446744073709551615})", "0"},
        ReaderCase{"views_of_36_digits", kViews, R"({"views":123456789012345678901234567890123456})", "0"},
        ReaderCase{"views_with_an_exponent", kViews, R"({"views":2e3})", "2000"},
        ReaderCase{"length_beyond_int32", kLength, R"({"lengthSeconds":2147483648})", "0"},
        ReaderCase{"length_of_36_digits", kLength, R"({"lengthSeconds":123456789012345678901234567890123456})", "0"},
        ReaderCase{"length_beyond_a_double", kLength, R"({"lengthSeconds":-1e999})", "0"},
        ReaderCase{"length_fraction", kLength, R"({"lengthSeconds":12.5})", "type error"},
        ReaderCase{"length", kLength, R"({"lengthSeconds":2147483647})", "2147483647"},
        ReaderCase{"listed_absent", kListed, R"({})", "false"},
        ReaderCase{"listed_text", kListed, R"({"isListed":"yes"})", "type error"},
        ReaderCase{"post_live_dvr_absent", kPostLiveDvr, R"({})", "missing"},
        ReaderCase{"keywords", kKeywords, R"({"keywords":["a","b"]})", "a,b"},
        ReaderCase{"keywords_not_texts", kKeywords, R"({"keywords":["a",1]})", "type error"},
        ReaderCase{"genre_url", kGenreUrl, R"({"genreUcid":"UC123"})", "/channel/UC123"},
        ReaderCase{"genre_url_null", kGenreUrl, R"({"genreUcid":null})", "none"},
        ReaderCase{"genre_url_absent", kGenreUrl, R"({})", "missing"},
        ReaderCase{"comments_absent", kComments, R"({})", "missing"},
        ReaderCase{"comments", kComments, R"({"commentsEnabled":true})", "true"},
        ReaderCase{"ucid_absent", kUcid, R"({})", ""},
        ReaderCase{"type_folded", kType, R"({"videoType":"live_STREAM"})", "Livestream"},
        ReaderCase{"type_unknown", kType, R"({"videoType":"Short"})", "Video"},
        ReaderCase{"type_absent", kType, R"({})", "Video"},
        ReaderCase{"type_not_text", kType, R"({"videoType":1})", "type error"},
        ReaderCase{"music", kMusic, R"({"music":[{"song":"S","album":"A","artist":"R","license":"L"}]})", "S/A/R/L"},
        ReaderCase{"music_incomplete", kMusic, R"({"music":[{"song":"S","album":"A","artist":"R"}]})", "missing"},
        ReaderCase{"music_absent", kMusic, R"({})", "missing"},
        ReaderCase{"related", kRelated, R"({"relatedVideos":[{"id":"a"},{"id":"b"}]})", "a;b;"},
        ReaderCase{"related_not_text", kRelated, R"({"relatedVideos":[{"id":1}]})", "type error"}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

TEST(VideoPublished, KeepsOnlyTheDate) {
  const Video v = video(R"({"published":"2024-03-05T17:45:10Z"})");
  // The time of day, 17:45:10, is dropped, leaving midnight of the same date.
  EXPECT_EQ(Videos::published(v), sys_days(2024y / March / 5));
}

TEST(VideoPublished, IsNowWithoutTheKey) {
  const Pavona::Time now = sys_days(2030y / January / 2) + hours(3);
  // The clock is shared by the whole process, so the test replaces it and takes its own away again
  // at the end. The check in between is an EXPECT, which lets the last line run even when it
  // fails.
  Pavona::set_clock([now] { return now; });
  // The fallback is the full current time, 03:00 included, and is not cut to the date as a stored
  // value is.
  EXPECT_EQ(Videos::published(video("{}")), now);
  Pavona::set_clock({});
}

TEST(VideoPremiereTimestamp, IsThePublishedTimeOfScheduledVideosOnly) {
  // Unlike published, this keeps the time of day.
  EXPECT_EQ(Videos::premiere_timestamp(video(R"({"videoType":"Scheduled","published":"2024-03-05T17:45:10Z"})")),
            sys_days(2024y / March / 5) + hours(17) + minutes(45) + seconds(10));
  EXPECT_FALSE(Videos::premiere_timestamp(video(R"({"videoType":"Video","published":"2024-03-05T17:45:10Z"})")));
  // A scheduled video without a published key has no premiere time; the current time is not put in
  // its place.
  EXPECT_FALSE(Videos::premiere_timestamp(video(R"({"videoType":"Scheduled"})")));
}

std::vector<std::string> itags(const std::vector<boost::json::object>& formats) {
  std::vector<std::string> out;
  out.reserve(formats.size());
  for (const boost::json::object& f : formats) out.emplace_back(f.at("itag").get_string());
  return out;
}

using Strings = std::vector<std::string>;

// A format without a width sorts as the narrowest, so c comes first. b and d are both 640 wide and
// keep their order from the document.
TEST(VideoStreams, MuxedStreamsSortStablyByWidth) {
  const Video v = video(R"({"streamingData":{"formats":[
      {"itag":"a","width":1280},{"itag":"b","width":640},{"itag":"c"},{"itag":"d","width":640}]}})");
  EXPECT_EQ(itags(Videos::fmt_stream(v)), (Strings{"c", "b", "d", "a"}));
  // Sorting works on copies, so the first format in the document is still a.
  EXPECT_EQ(v.info.at("streamingData").at("formats").at(0).at("itag"), "a");  // the document is untouched
}

// An audio track marked false ranks the same as one with no mark, so a stays ahead of a-other. The
// formats named bare and odd are in the full list by their widths, 50 and 100, but in neither of
// the two split lists: one has no mimeType, and the other starts with a capital V, which the
// prefix test does not accept.
TEST(VideoStreams, DefaultAudioComesFirstThenOtherAudioThenVideoByWidth) {
  const Video v = video(R"({"streamingData":{"adaptiveFormats":[
      {"itag":"v720","width":1280,"mimeType":"video/mp4"},
      {"itag":"a","mimeType":"audio/mp4"},
      {"itag":"v144","width":256,"mimeType":"video/webm"},
      {"itag":"a-default","mimeType":"audio/webm","audioTrack":{"audioIsDefault":true}},
      {"itag":"a-other","mimeType":"audio/webm","audioTrack":{"audioIsDefault":false}},
      {"itag":"odd","width":100,"mimeType":"Video/mp4"},
      {"itag":"bare","width":50}]}})");
  EXPECT_EQ(itags(Videos::adaptive_fmts(v)), (Strings{"a-default", "a", "a-other", "bare", "odd", "v144", "v720"}));
  EXPECT_EQ(itags(Videos::video_streams(v)), (Strings{"v144", "v720"}));
  EXPECT_EQ(itags(Videos::audio_streams(v)), (Strings{"a-default", "a", "a-other"}));

  // Both lists at once are the same lists, pointing into the document.
  const Videos::AdaptiveStreams both = Videos::adaptive_streams_in_place(v);
  // The lists hold pointers, so equality means the same objects in the same order, not merely
  // equal contents.
  EXPECT_EQ(both.video, Videos::video_streams_in_place(v));
  EXPECT_EQ(both.audio, Videos::audio_streams_in_place(v));
  ASSERT_EQ(both.audio.size(), 3U);
  // Index 3 is a-default. Such pointers are good only while the video lives and its formats array
  // is left unchanged, which is why v is a named variable here and not a temporary.
  EXPECT_EQ(both.audio[0], &v.info.at("streamingData").at("adaptiveFormats").at(3).get_object());
}

// Missing streamingData is not an error for any of these readers: lists come back empty, optionals
// without a value, and the VR question is answered with no.
TEST(VideoStreams, ADocumentWithoutStreamingDataHasNoStreams) {
  const Video v = video("{}");
  EXPECT_TRUE(Videos::fmt_stream(v).empty());
  EXPECT_TRUE(Videos::adaptive_fmts(v).empty());
  EXPECT_TRUE(Videos::video_streams(v).empty());
  EXPECT_TRUE(Videos::audio_streams(v).empty());
  EXPECT_FALSE(Videos::hls_manifest_url(v));
  EXPECT_FALSE(Videos::projection_type(v));
  EXPECT_FALSE(Videos::is_vr(v));
}

// A width given as the text 640 is not converted. A width of 4294967296, which is 2^32, throws an
// overflow error, whereas lengthSeconds quietly becomes 0 when it is too large.
TEST(VideoStreams, WrongKindsAreTypeErrors) {
  EXPECT_THROW(Videos::fmt_stream(video(R"({"streamingData":{"formats":[{"width":"640"}]}})")), Json::TypeError);
  EXPECT_THROW(Videos::fmt_stream(video(R"({"streamingData":{"formats":{}}})")), Json::TypeError);
  EXPECT_THROW(Videos::audio_streams(video(R"({"streamingData":{"adaptiveFormats":[{"mimeType":1}]}})")),
               Json::TypeError);
  EXPECT_THROW(Videos::adaptive_streams_in_place(video(R"({"streamingData":{"adaptiveFormats":[{"mimeType":1}]}})")),
               Json::TypeError);
  EXPECT_THROW(Videos::fmt_stream(video(R"({"streamingData":{"formats":[{"width":4294967296}]}})")),
               Pavona::ArithmeticOverflow);
}

// In the second document the MESH format comes after a RECTANGULAR one and is not looked at, so
// the video does not count as VR.
TEST(VideoStreams, OnlyTheFirstAdaptiveFormatDecidesTheProjection) {
  EXPECT_TRUE(Videos::is_vr(video(R"({"streamingData":{"adaptiveFormats":[{"projectionType":"MESH"}]}})")));
  EXPECT_FALSE(Videos::is_vr(
      video(R"({"streamingData":{"adaptiveFormats":[{"projectionType":"RECTANGULAR"},{"projectionType":"MESH"}]}})")));
  EXPECT_EQ(Videos::hls_manifest_url(video(R"({"streamingData":{"hlsManifestUrl":"https://h/m.m3u8"}})")),
            "https://h/m.m3u8");
}

}  // namespace
