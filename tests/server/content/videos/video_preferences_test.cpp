// The player options of a request: which parameter overrides which preference and how each is
// read, time parameters, clip parameters and the JSON form.
#include "server/content/videos/video_preferences.hpp"

#include "lib/json/builder.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/config/config.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <functional>
#include <string>

namespace {

namespace Videos = Pavona::Videos;
using Pavona::Config;
using Pavona::Users::Preferences;
using Videos::VideoPreferences;

// Cases where a parameter must be ignored look for these values again: volume 60, annotations on,
// and speed 1.25 held as a float. That speed is exact in binary, so it can be compared with == and
// is written as 1.25.
Preferences visitor() {
  Preferences p;
  p.annotations = true;
  p.autoplay = true;
  p.comments = {"youtube", ""};
  p.captions = {"en"};
  p.quality = "hd720";
  p.speed = 1.25f;
  p.volume = 60;
  return p;
}

// Starts from a new visitor() on each call, so no case sees the overrides of another.
VideoPreferences read(const std::string& query, const Config& config = {}) {
  return Videos::process_video_params(Pavona::Web::QueryParams::parse(query), visitor(), config);
}

// Each case looks at a different member, so it carries a predicate instead of an expected value;
// the says text explains a failure.
struct ParamCase {
  std::string query;
  std::function<bool(const VideoPreferences&)> holds;
  std::string says;
};

void PrintTo(const ParamCase& c, std::ostream* out) { *out << c.query << " → " << c.says; }

class RequestParameters : public testing::TestWithParam<ParamCase> {};

TEST_P(RequestParameters, OverrideThePreferencesAsRead) {
  EXPECT_TRUE(GetParam().holds(read(GetParam().query))) << GetParam().says;
}

// True only if the variant holds exactly T, which is deduced from the argument: is(s, 0) asks for
// the whole-number default and fails on 0.0, while is(s, 90.0) asks for a time read from the
// query.
template <class T>
bool is(const Videos::Seconds& s, T value) {
  return std::holds_alternative<T>(s) && std::get<T>(s) == value;
}

// Cases are numbered by position, so the empty query may stand here twice. Numbers that cannot be
// read or do not fit leave the preference alone: 99999999999 is above 2147483647, so the volume
// stays 60, while 250 fits and is taken. Flags differ: text other than 1 or true turns them off,
// even when the preference is on. For speed, the alternative held tells the source: a double came
// from the query, a float from the preferences.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestParameters,
    testing::Values(
        ParamCase{"", [](const auto& p) { return p.autoplay && p.annotations && p.volume == 60 && p.controls; },
                  "no parameter: the preferences, controls on"},
        ParamCase{"autoplay=1", [](const auto& p) { return p.autoplay; }, "1 is on"},
        ParamCase{"autoplay=true", [](const auto& p) { return p.autoplay; }, "true is on"},
        ParamCase{"autoplay=0", [](const auto& p) { return !p.autoplay; }, "0 is off"},
        ParamCase{"autoplay=yes", [](const auto& p) { return !p.autoplay; }, "other text is off"},
        ParamCase{"autoplay=", [](const auto& p) { return !p.autoplay; }, "empty is present and off"},
        ParamCase{"autoplay=TRUE", [](const auto& p) { return !p.autoplay; }, "flags are case-sensitive"},
        ParamCase{"iv_load_policy=3", [](const auto& p) { return !p.annotations; }, "policy 3 hides"},
        ParamCase{"iv_load_policy=x", [](const auto& p) { return p.annotations; }, "unreadable keeps"},
        ParamCase{"controls=0", [](const auto& p) { return !p.controls; }, "0 hides"},
        ParamCase{"controls=-1", [](const auto& p) { return !p.controls; }, "negative hides"},
        ParamCase{"controls=abc", [](const auto& p) { return p.controls; }, "unreadable shows"},
        ParamCase{"raw=2", [](const auto& p) { return !p.raw; }, "only 1 is raw"},
        ParamCase{"raw=%201%20", [](const auto& p) { return p.raw; }, "white space around a number"},
        ParamCase{"volume=250", [](const auto& p) { return p.volume == 250; }, "no range check"},
        ParamCase{"volume=99999999999", [](const auto& p) { return p.volume == 60; }, "beyond 32 bits keeps"},
        ParamCase{
            "speed=1.5x",
            [](const auto& p) { return std::holds_alternative<double>(p.speed) && std::get<double>(p.speed) == 1.5; },
            "trailing x, a double"},
        ParamCase{
            "speed=fast",
            [](const auto& p) { return std::holds_alternative<float>(p.speed) && std::get<float>(p.speed) == 1.25f; },
            "unreadable keeps the float"},
        ParamCase{"speed=inf", [](const auto& p) { return std::holds_alternative<float>(p.speed); }, "no infinity"},
        ParamCase{"comments=YouTube,Reddit",
                  [](const auto& p) {
                    // The list from the query replaces the visitor's whole list, in the order
                    // given.
                    return p.comments == std::vector<std::string>{"youtube", "reddit"};
                  },
                  "lower-cased"},
        ParamCase{"subtitles=en,,DE",
                  [](const auto& p) {
                    // The two commas in a row leave an empty second entry, so "de" keeps its third
                    // place.
                    return p.preferred_captions == std::vector<std::string>{"en", "", "de"};
                  },
                  "empty pieces kept"},
        ParamCase{"t=90", [](const auto& p) { return is(p.video_start, 90.0); }, "a number"},
        ParamCase{"start=10&t=20", [](const auto& p) { return is(p.video_start, 20.0); }, "t wins"},
        ParamCase{"time_continue=7&start=10", [](const auto& p) { return is(p.video_start, 7.0); },
                  "time_continue before start"},
        ParamCase{"", [](const auto& p) { return is(p.video_start, 0) && is(p.video_end, -1); }, "whole defaults"},
        ParamCase{"end=0", [](const auto& p) { return is(p.video_end, 0.0); }, "a real end"},
        ParamCase{"region=DE&region=FR", [](const auto& p) { return p.region == "DE"; }, "first value"},
        ParamCase{"quality=dash", [](const auto& p) { return p.quality == "dash"; }, "dash stays while proxied"}));

struct TimeCase {
  std::string text;
  // Variants are equal only if they hold the same alternative, so the double 0.0 expected for
  // "500ms" differs from the int32 0 expected for text that cannot be read.
  Videos::Seconds want;
};

// The quotes make the empty text and the surrounding spaces visible in a failure message.
void PrintTo(const TimeCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class DecodeTime : public testing::TestWithParam<TimeCase> {};

TEST_P(DecodeTime, ReadsNumbersAndUnitParts) { EXPECT_EQ(Videos::decode_time(GetParam().text), GetParam().want); }

// Parts are added up in whatever order they come: 1m30s and 30s1m are both 60 + 30 = 90.
// Milliseconds count only as whole seconds, so 2500ms gives 2 and 500ms gives 0; 1h2m3s4000ms is
// 3600 + 120 + 3 + 4 = 3727. A count with too many digits gives the whole-number zero, like text
// that is no time.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeTime,
                         testing::Values(TimeCase{"90", 90.0}, TimeCase{" 1.5 ", 1.5}, TimeCase{"1m30s", 90.0},
                                         TimeCase{"30s1m", 90.0}, TimeCase{"1h", 3600.0}, TimeCase{"2500ms", 2.0},
                                         TimeCase{"500ms", 0.0}, TimeCase{"1h2m3s4000ms", 3727.0},
                                         TimeCase{"abc", std::int32_t{0}}, TimeCase{"", std::int32_t{0}},
                                         TimeCase{"99999999999999999999999h", std::int32_t{0}},
                                         TimeCase{std::string(300, '1') + "s", std::int32_t{0}}));

TEST(ProxySwitches, TurnDashQualityAndLocalPlaybackOff) {
  Config all;
  // A plain true switches off everything proxied, so dash falls back to high and local=true is
  // overruled.
  all.disable_proxy = Pavona::DisableProxy(true);
  VideoPreferences p = read("quality=dash&local=true", all);
  EXPECT_EQ(p.quality, "high");
  EXPECT_FALSE(p.local);

  Config only_local;
  // A list switches off only what it names: local playback goes, and dash stays.
  only_local.disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"local"});
  p = read("quality=dash&local=true", only_local);
  EXPECT_EQ(p.quality, "dash");
  EXPECT_FALSE(p.local);
}

std::string json_of(const VideoPreferences& p) {
  std::string out;
  Json::Builder builder(out);
  Videos::write_json(builder, p);
  return out;
}

TEST(VideoPreferencesJson, KeysInOrderNumbersInTheirKindRegionOnlyWhenPresent) {
  // Speed and start were read from the query as doubles and are written as 2.0 and 1.0; the
  // untouched end is a whole number and is written as -1.
  VideoPreferences p = read("t=1&speed=2&comments=a&subtitles=en");
  EXPECT_EQ(
      json_of(p),
      R"({"annotations":true,"preload":true,"autoplay":true,"comments":["a"],"continue":false,)"
      R"("continue_autoplay":true,"controls":true,"listen":false,"local":false,"preferred_captions":["en"],)"
      R"("player_style":"pavona","quality":"hd720","quality_dash":"auto","raw":false,"related_videos":true,"speed":2.0,)"
      R"("video_end":-1,"video_loop":false,"extend_desc":false,"video_start":1.0,"volume":60,"vr_mode":true,)"
      R"("save_player_pos":false})");
  // Once set, the region appears between raw and related_videos, not at the end; the float speed
  // is written without extra digits.
  p.region = "DE";
  p.speed = 1.25f;
  const std::string with_region = json_of(p);
  EXPECT_NE(with_region.find(R"("raw":false,"region":"DE","related_videos":true,"speed":1.25,)"), std::string::npos)
      << with_region;
}

// A clip parameter as the platform writes one: field 50 holding start, end and title.
std::string clip_parameter(std::int64_t start, std::int64_t end, const std::string& title) {
  // Start and end are in milliseconds. The title is pasted in unescaped, so it must not hold
  // quotes or backslashes.
  return Quillon::encode_token(boost::json::parse(R"({"50:embedded":{"1:string":"x","2:varint":)" +
                                                  std::to_string(start) + R"(,"3:varint":)" + std::to_string(end) +
                                                  R"(,"4:string":")" + title + R"("}})"));
}

TEST(ClipParameters, GiveStartEndAndTitle) {
  // The parser returns seconds and keeps the fraction: 45500 becomes 45.5.
  const Videos::ClipParameters clip = Videos::Clip::parse_clip_parameters(clip_parameter(15000, 45500, "A clip"));
  EXPECT_EQ(clip.start, 15.0);
  EXPECT_EQ(clip.end, 45.5);
  EXPECT_EQ(clip.title, "A clip");
}

TEST(ClipParameters, RefuseWhatIsNoClip) {
  // This token decodes properly but has no field 50, so the failure is a missing key and not a
  // decoding error.
  EXPECT_THROW(Videos::Clip::parse_clip_parameters(Quillon::encode_token(boost::json::parse(R"({"1:varint":5})"))),
               Quillon::MissingKey);
  EXPECT_THROW(Videos::Clip::parse_clip_parameters("!!!not base64!!!"), Quillon::Base64Error);
  // The letter A is valid base64, so only the length, one character over the limit, can cause this
  // refusal.
  EXPECT_THROW(Videos::Clip::parse_clip_parameters(std::string(Videos::kMaxClipParameter + 1, 'A')), std::length_error);
}

}  // namespace
