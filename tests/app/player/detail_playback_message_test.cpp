/*
 * Checks how a JSON message body becomes an action with optional fields, how single fields are
 * read as numbers or booleans, and how an object becomes a WebPlaybackState. Input of the wrong
 * shape or out of range gives an empty result instead of an exception.
 */
#include "app/player/detail_playback_message.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

using Nimbrel::DetailPlaybackMessage;
using Nimbrel::WebPlaybackState;

namespace {

TEST(DetailPlaybackMessage, StringBodyIsTheActionObjectBodyNamesIt) {
  auto plain = DetailPlaybackMessage::parse("\"playing\"");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->action, "playing");
  EXPECT_FALSE(plain->fields);

  auto object = DetailPlaybackMessage::parse(R"({"action":"aspectRatio","value":1.5})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->action, "aspectRatio");
  ASSERT_TRUE(object->fields);
  EXPECT_EQ(Nimbrel::messageNumber(*object->fields, "value"), 1.5);
}

TEST(DetailPlaybackMessage, OtherShapesAreNoMessage) {
  // The last body is valid JSON with a text action, but its objects nest nine deep, and that alone
  // gets it refused.
  for (const char* body : {"42", "null", "[\"playing\"]", "{}", R"({"action":3})", "{\"action\":", "",
                           R"({"action":"x","a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":1}}}}}}}}})"}) {
    EXPECT_FALSE(DetailPlaybackMessage::parse(body)) << body;
  }
  // The two quotes bring this body to kMaxBytes + 2 bytes, just over the limit, although its shape
  // is valid.
  EXPECT_FALSE(DetailPlaybackMessage::parse("\"" + std::string(DetailPlaybackMessage::kMaxBytes, 'a') + "\""));
}

TEST(DetailPlaybackMessage, BooleansAreTrueFalseOrZeroAndOne) {
  auto fields = boost::json::parse(R"({"t":true,"one":1,"zero":0,"two":2,"s":"true"})").as_object();
  EXPECT_EQ(Nimbrel::messageBoolean(fields, "t"), true);
  EXPECT_EQ(Nimbrel::messageBoolean(fields, "one"), true);
  EXPECT_EQ(Nimbrel::messageBoolean(fields, "zero"), false);
  EXPECT_EQ(Nimbrel::messageBoolean(fields, "two"), std::nullopt);
  EXPECT_EQ(Nimbrel::messageBoolean(fields, "s"), std::nullopt);
  // messageTruth is the looser reading: the 2 that messageBoolean rejects counts as true here.
  EXPECT_EQ(Nimbrel::messageTruth(fields, "two"), true);
}

struct StateCase {
  std::string name;
  std::string json;
  bool decodes;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class PlaybackStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(PlaybackStates, DecodeOnlyWithinTheirBounds) {
  auto value = boost::json::parse(GetParam().json);
  EXPECT_EQ(WebPlaybackState::from(&value).has_value(), GetParam().decodes);
}

// The limits themselves are accepted: volume 0 and 1, rate 0.25 and 4, time 0. A volume of 1.5, a
// rate of 0.2 or a time of -1 rejects the whole state instead of being clamped. A missing field
// does the same, and the text "1" is not converted to a number.
INSTANTIATE_TEST_SUITE_P(
    States, PlaybackStates,
    ::testing::Values(
        StateCase{"valid", R"({"currentTime":3,"shouldPlay":true,"muted":0,"volume":1,"playbackRate":0.25})", true},
        StateCase{"rate_4", R"({"currentTime":0,"shouldPlay":1,"muted":false,"volume":0,"playbackRate":4})", true},
        StateCase{"volume_1_5", R"({"currentTime":3,"shouldPlay":true,"muted":0,"volume":1.5,"playbackRate":1})",
                  false},
        StateCase{"rate_0_2", R"({"currentTime":3,"shouldPlay":true,"muted":0,"volume":1,"playbackRate":0.2})", false},
        StateCase{"negative_time", R"({"currentTime":-1,"shouldPlay":true,"muted":0,"volume":1,"playbackRate":1})",
                  false},
        StateCase{"missing_muted", R"({"currentTime":3,"shouldPlay":true,"volume":1,"playbackRate":1})", false},
        StateCase{"text_volume", R"({"currentTime":3,"shouldPlay":true,"muted":0,"volume":"1","playbackRate":1})",
                  false},
        StateCase{"not_an_object", R"([1,2,3])", false}));

}  // namespace
