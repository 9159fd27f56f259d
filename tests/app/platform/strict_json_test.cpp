/*
 * Feeds texts to decodeJson and checks only whether it throws JsonDecodeError, not what it decodes
 * to. A parameterized table covers syntax, repeated names, encoding, size and depth under tiny
 * limits, and a separate test covers extreme nesting.
 */
#include "app/platform/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

using Nimbrel::Platform::decodeJson;
using Nimbrel::Platform::JsonDecodeError;
using Nimbrel::Platform::JsonLimits;

namespace {

struct Case {
  std::string text;
  bool accepted;
};

// Cut to 40 characters so that a long case does not flood the test output.
void PrintTo(const Case& c, std::ostream* out) { *out << ::testing::PrintToString(c.text.substr(0, 40)); }

class StrictJson : public ::testing::TestWithParam<Case> {};

TEST_P(StrictJson, AcceptsOnlyStrictDocumentsWithinTheLimits) {
  // Small enough to reach with short texts: three nested arrays pass and four fail, while the
  // string of 70 letters is longer than 64.
  const JsonLimits limits{64, 3};
  if (GetParam().accepted) {
    EXPECT_NO_THROW(decodeJson(GetParam().text, limits));
  } else {
    EXPECT_THROW(decodeJson(GetParam().text, limits), JsonDecodeError);
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, StrictJson,
                         ::testing::Values(Case{R"({"a":1,"b":[true,null]})", true}, Case{" [1, 2] ", true},
                                           Case{R"("just a string")", true},
                                           // Names that look like structure inside strings do not count as members.
                                           Case{R"({"a":"},{\"a\":","b":"[,"})", true}, Case{R"({"a":1,"a":2})", false},
                                           Case{R"({"x":{"a":1,"b":{},"a":2}})", false},
                                           Case{R"([{"a":1},{"a":2}])", true}, Case{"[[[1]]]", true},
                                           Case{"[[[[1]]]]", false}, Case{"{\"a\":1} // note", false},
                                           Case{"[1,]", false}, Case{"{} {}", false}, Case{"\"\xC3\"", false},
                                           Case{"", false}, Case{"\"" + std::string(70, 'x') + "\"", false}));

TEST(StrictJsonDepth, ADeepDocumentIsRefusedWithoutExhaustingTheStack) {
  // These 200,000 characters stay below the limit of 1 << 20 (1,048,576), so the depth limit of 32
  // has to be what refuses them.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW(decodeJson(deep, JsonLimits{1 << 20, 32}), JsonDecodeError);
}

}  // namespace
