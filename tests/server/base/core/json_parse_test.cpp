/*
 * Checks that parsing JSON gives the same outcome whether it happens on the loop or away from it,
 * and that a large parse leaves the loop free to turn. Generated texts supply the large inputs.
 * One test counts loop turns around a single parse; the parameterized one runs valid, broken and
 * non-object texts in both sizes.
 */
#include "server/base/core/json_parse.hpp"

#include "lib/json/error.hpp"
#include "tests/support/loop_turns.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <string>
#include <thread>

namespace {

using Pavona::Core::Task;

// An object of `items` members "kN": {"n": N, "text": "..."}, several MB for 100,000.
std::string large_text(int items) {
  std::string text = "{";
  for (int i = 0; i < items; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i) + "\":{\"n\":" + std::to_string(i) +
            ",\"text\":\"some words of a description that is not short at all\"}";
  }
  text += '}';
  return text;
}

TEST(JsonParse, TheLoopKeepsAnsweringWhileALargeTextIsParsedAndTheTreeComesBackToIt) {
  const std::string text = large_text(100000);
  // Guards the test itself: a text below this size would be parsed on the loop, and the turns
  // counted below would prove nothing.
  ASSERT_GE(text.size(), Pavona::Core::kOffLoopParseFrom);
  const auto loop_thread = std::this_thread::get_id();
  TestSupport::run([&]() -> Task<void> {
    auto turns = co_await TestSupport::LoopTurns::start();
    const int before = turns->count();
    boost::json::object parsed = co_await Pavona::Core::parse_json_object(text);
    // The counter runs on, so only the difference from the reading taken just before the parse
    // belongs to it.
    const int during = turns->count() - before;
    co_await turns->stop();
    EXPECT_EQ(std::this_thread::get_id(), loop_thread);
    EXPECT_GT(during, 0) << "the loop answered nothing while the text was parsed";
    EXPECT_EQ(parsed.size(), 100000u);
    // The last member made, numbered from 0, shows that the tree is complete to its end.
    EXPECT_EQ(parsed.at("k99999").at("n"), 99999);
  });
}

// The name becomes the end of the test's name, so it must be unique and hold only letters and
// digits.
struct ParseCase {
  std::string name;
  std::string text;
  bool valid;
};

class JsonParseOnEitherSide : public testing::TestWithParam<ParseCase> {};

// Small texts are parsed on the loop, large ones away from it: either way the same tree or the
// same error reaches the caller.
TEST_P(JsonParseOnEitherSide, AnswersTheTreeOrRaisesTheParseError) {
  const ParseCase& c = GetParam();
  TestSupport::run([&]() -> Task<void> {
    if (c.valid) {
      boost::json::object parsed = co_await Pavona::Core::parse_json_object(c.text);
      EXPECT_FALSE(parsed.empty());
    } else {
      EXPECT_THROW(co_await Pavona::Core::parse_json_object(c.text), Json::Error);
    }
  });
}

// The large faults sit at the outermost level: a comma after the closing brace, or an array around
// a whole object.
INSTANTIATE_TEST_SUITE_P(Cases, JsonParseOnEitherSide,
                         testing::Values(ParseCase{"Small", R"({"a":[1,2.5,"x"]})", true},
                                         ParseCase{"SmallBroken", R"({"a":[1,2.5,"x"})", false},
                                         ParseCase{"SmallNotAnObject", "[1]", false},
                                         ParseCase{"Large", large_text(5000), true},
                                         ParseCase{"LargeBroken", large_text(5000) + ",", false},
                                         ParseCase{"LargeNotAnObject", "[" + large_text(5000) + "]", false}),
                         [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

}  // namespace
