#include "server/base/config/preferences.hpp"

#include "lib/json/error.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

using Pavona::Preferences;

namespace {

// Defaults that differ from the record's own member initialisers, so a reader that forgot
// the configuration shows.
Preferences configured() {
  Preferences c;
  c.autoplay = true;
  c.dark_mode = "dark";
  c.locale = "fr";
  c.region = "DE";
  c.max_results = 20;
  c.speed = 1.5f;
  c.volume = 70;
  c.captions = {"fr", "", ""};
  c.default_home = "Trending";
  return c;
}

Preferences read(std::string_view text) { return Preferences::from_json(text, configured()); }

struct ReadCase {
  std::string name;
  std::string json;
  std::function<void(Preferences&)> change;  // what the text changes in the defaults
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PreferencesReading : public testing::TestWithParam<ReadCase> {};

TEST_P(PreferencesReading, GivesTheDefaultsWithTheTextsValues) {
  const ReadCase& c = GetParam();
  Preferences want = configured();
  c.change(want);
  EXPECT_EQ(read(c.json), want);
}

const std::string k150(150, 'x');

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesReading,
    testing::Values(
        ReadCase{"Empty", "{}", [](Preferences&) {}},
        ReadCase{"UnknownKeysAreSkippedWhole", R"({"zzz":{"a":[1,{"b":null}]},"thin_mode":true,"other":[[]]})",
                 [](Preferences& p) { p.thin_mode = true; }},
        ReadCase{"LastOfARepeatedKey", R"({"volume":5,"volume":9})", [](Preferences& p) { p.volume = 9; }},
        ReadCase{"LocaleIsEscaped", R"({"locale":"<b>"})", [](Preferences& p) { p.locale = "&lt;b&gt;"; }},
        ReadCase{"EscapedLocaleEscapesAgain", R"({"locale":"&lt;b&gt;"})",
                 [](Preferences& p) { p.locale = "&amp;lt;b&amp;gt;"; }},
        ReadCase{"QuotesAreEscaped", R"({"sort":"a\"b'c"})", [](Preferences& p) { p.sort = "a&quot;b&#39;c"; }},
        ReadCase{"CleanedTextKeepsAHundredCharacters", R"({"locale":")" + k150 + R"("})",
                 [](Preferences& p) { p.locale = std::string(100, 'x'); }},
        ReadCase{"CutCountsCharactersNotBytes",
                 R"({"quality":")" + std::string(60, 'a') + repeated("\u00e9", 50) + R"("})",
                 [](Preferences& p) { p.quality = std::string(60, 'a') + repeated("\u00e9", 40); }},
        ReadCase{"RegionKeepsEverything", R"({"region":")" + k150 + R"("})", [](Preferences& p) { p.region = k150; }},
        ReadCase{"NullRegionIsAbsent", R"({"region":null})", [](Preferences& p) { p.region.reset(); }},
        ReadCase{"NullDefaultHomeIsAbsent", R"({"default_home":null})", [](Preferences& p) { p.default_home.reset(); }},
        ReadCase{"NullKeepsTheDefault", R"({"autoplay":null,"volume":null,"captions":null})", [](Preferences&) {}},
        ReadCase{"DefaultPlaylist", R"({"default_playlist":"IVPL<x>"})",
                 [](Preferences& p) { p.default_playlist = "IVPL<x>"; }},
        ReadCase{"OneCaptionString", R"({"captions":"en"})",
                 [](Preferences& p) {
                   p.captions = {"en", ""};
                 }},
        ReadCase{"CaptionList", R"({"captions":["en","de","<i>"]})",
                 [](Preferences& p) {
                   p.captions = {"en", "de", "&lt;i&gt;"};
                 }},
        ReadCase{"FeedMenuIsNotEscaped", R"({"feed_menu":["<a>","Popular"]})",
                 [](Preferences& p) {
                   p.feed_menu = {"<a>", "Popular"};
                 }},
        ReadCase{"DarkModeTrue", R"({"dark_mode":true})", [](Preferences& p) { p.dark_mode = "dark"; }},
        ReadCase{"DarkModeFalse", R"({"dark_mode":false})", [](Preferences& p) { p.dark_mode = "light"; }},
        ReadCase{"DarkModeEmptyIsConfigured", R"({"dark_mode":"light","dark_mode":""})",
                 [](Preferences& p) { p.dark_mode = "dark"; }},
        ReadCase{"DarkModeOtherText", R"({"dark_mode":"auto"})", [](Preferences& p) { p.dark_mode = "auto"; }},
        ReadCase{"MaxResultsClampedHigh", R"({"max_results":99999})", [](Preferences& p) { p.max_results = 1500; }},
        ReadCase{"MaxResultsClampedLow", R"({"max_results":-5})", [](Preferences& p) { p.max_results = 0; }},
        ReadCase{"MaxResultsBeyond64Bits", R"({"max_results":18446744073709551615})",
                 [](Preferences& p) { p.max_results = 1500; }},
        ReadCase{"VolumeIsNotClamped", R"({"volume":500})", [](Preferences& p) { p.volume = 500; }},
        ReadCase{"SpeedAsInteger", R"({"speed":2})", [](Preferences& p) { p.speed = 2.0f; }},
        ReadCase{"SpeedWithFraction", R"({"speed":2.0})", [](Preferences& p) { p.speed = 2.0f; }},
        ReadCase{"ContinueKey", R"({"continue":true})", [](Preferences& p) { p.continue_ = true; }}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct RefusedCase {
  std::string name;
  std::string json;
  enum class Error { Parse, Type, Overflow } error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class PreferencesRefusing : public testing::TestWithParam<RefusedCase> {};

TEST_P(PreferencesRefusing, ThrowsTheReadersError) {
  const RefusedCase& c = GetParam();
  switch (c.error) {
    case RefusedCase::Error::Parse: EXPECT_THROW(read(c.json), Json::ParseError); break;
    case RefusedCase::Error::Type: EXPECT_THROW(read(c.json), Json::TypeError); break;
    case RefusedCase::Error::Overflow: EXPECT_THROW(read(c.json), std::overflow_error); break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesRefusing,
    testing::Values(RefusedCase{"NotJson", "{\"autoplay\":", RefusedCase::Error::Parse},
                    RefusedCase{"NotAnObject", "[1]", RefusedCase::Error::Type},
                    RefusedCase{"BooleanAsText", R"({"autoplay":"true"})", RefusedCase::Error::Type},
                    RefusedCase{"NumberForText", R"({"locale":5})", RefusedCase::Error::Type},
                    RefusedCase{"CaptionsOfNumbers", R"({"captions":[1,2]})", RefusedCase::Error::Type},
                    RefusedCase{"CaptionsObject", R"({"captions":{}})", RefusedCase::Error::Type},
                    RefusedCase{"FeedMenuString", R"({"feed_menu":"Popular"})", RefusedCase::Error::Type},
                    RefusedCase{"DarkModeNumber", R"({"dark_mode":1})", RefusedCase::Error::Type},
                    RefusedCase{"MaxResultsFraction", R"({"max_results":1.5})", RefusedCase::Error::Type},
                    RefusedCase{"VolumeBeyond32Bits", R"({"volume":2147483648})", RefusedCase::Error::Overflow},
                    RefusedCase{"SpeedBeyondFloat", R"({"speed":1e39})", RefusedCase::Error::Overflow},
                    RefusedCase{"RegionNumber", R"({"region":1})", RefusedCase::Error::Type},
                    RefusedCase{"TooLong", "{\"x\":\"" + std::string(Preferences::kMaxTextSize, 'a') + "\"}",
                                RefusedCase::Error::Parse}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(PreferencesDefaults, ComeFromTheConfigurationWithoutADefaultPlaylist) {
  const Preferences p = read("{}");
  EXPECT_TRUE(p.autoplay);
  EXPECT_EQ(p.locale, "fr");
  EXPECT_EQ(p.region, "DE");
  EXPECT_EQ(p.default_home, "Trending");
  EXPECT_EQ(p.speed, 1.5f);
  EXPECT_EQ(p.default_playlist, std::nullopt);
}

TEST(PreferencesWriting, WritesEveryKeyInOrderCompactly) {
  const Preferences p;
  EXPECT_EQ(p.to_json(), R"({"annotations":false,"annotations_subscribed":false,"preload":true,"autoplay":false,)"
                         R"("automatic_instance_redirect":false,"captions":["","",""],"comments":["youtube",""],)"
                         R"("continue":false,"continue_autoplay":true,"dark_mode":"","latest_only":false,)"
                         R"("listen":false,"local":false,"watch_history":true,"vr_mode":true,"show_nick":true,)"
                         R"("locale":"en-US","region":"US","max_results":40,"notifications_only":false,)"
                         R"("player_style":"pavona","quality":"dash","quality_dash":"auto","default_home":"Popular",)"
                         R"("feed_menu":["Popular","Trending","Subscriptions","Playlists"],"related_videos":true,)"
                         R"("sort":"published","speed":1.0,"thin_mode":false,"unseen_only":false,"video_loop":false,)"
                         R"("extend_desc":false,"volume":100,"save_player_pos":false,"search_privacy":false})");
}

TEST(PreferencesWriting, LeavesAbsentTextsOutAndKeepsEscapes) {
  Preferences p = read(R"({"region":null,"default_home":null,"locale":"<b>","speed":1.25})");
  const std::string json = p.to_json();
  EXPECT_EQ(json.find("\"region\""), std::string::npos);
  EXPECT_EQ(json.find("\"default_home\""), std::string::npos);
  EXPECT_EQ(json.find("\"default_playlist\""), std::string::npos);
  EXPECT_NE(json.find(R"("locale":"&lt;b&gt;")"), std::string::npos);
  EXPECT_NE(json.find(R"("speed":1.25)"), std::string::npos);
}

TEST(PreferencesWriting, ReadsBackAsTheSameRecord) {
  Preferences p = read(R"({"captions":["en","de"],"default_playlist":"IVPLx","speed":0.1,"region":"JP",)"
                       R"("max_results":7,"dark_mode":"light","volume":-3})");
  EXPECT_EQ(read(p.to_json()), p);
}

struct StoredCase {
  std::string name;
  std::string text;  // posted as the locale and as a caption
  std::string want;  // what every reading back holds
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredPreferences : public testing::TestWithParam<StoredCase> {};

// A record written to the database or the PREFS cookie and read back, again and again, keeps its
// texts as they were first cleaned: never "&amp;lt;" for a posted "<".
TEST_P(StoredPreferences, ReadBackKeepTheirTextsAsFirstCleaned) {
  const StoredCase& c = GetParam();
  const std::string posted = boost::json::serialize(boost::json::string(c.text));
  Preferences p = read(R"({"locale":)" + posted + R"(,"captions":["en",)" + posted + "]}");
  ASSERT_EQ(p.locale, c.want);
  for (int round = 0; round < 3; ++round) {
    p = Preferences::from_stored_json(p.to_json(), configured());
    EXPECT_EQ(p.locale, c.want) << "round " << round;
    EXPECT_EQ(p.captions.at(1), c.want) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredPreferences,
    testing::Values(StoredCase{"Markup", "<b>\"x\"'y'</b>", "&lt;b&gt;&quot;x&quot;&#39;y&#39;&lt;/b&gt;"},
                    StoredCase{"Ampersand", "a & b", "a &amp; b"}, StoredCase{"WrittenEscape", "&lt;", "&amp;lt;"},
                    StoredCase{"OtherEntity", "&nbsp;&#60;", "&amp;nbsp;&amp;#60;"},
                    StoredCase{"AHundredEscapedCharacters", std::string(150, '<'), repeated("&lt;", 100)}),
    [](const testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

// What comes from outside in a stored place (a PREFS cookie made by hand) is cleaned all the
// same.
TEST(StoredPreferences, TextsNeverWrittenByTheServerAreCleaned) {
  const Preferences p =
      Preferences::from_stored_json(R"({"locale":"<script>&","sort":")" + k150 + R"("})", configured());
  EXPECT_EQ(p.locale, "&lt;script&gt;&amp;");
  EXPECT_EQ(p.sort, std::string(100, 'x'));
}

}  // namespace
