/*
 * Reads one fixed document through the lookup functions and checks both the values and the exact
 * error messages. Three outcomes are kept apart: find and dig answer an absent member with a null
 * pointer, at and the typed readers throw MissingMember for it, and a value of the wrong kind
 * gives a TypeError. Paths mix object keys and array indexes. The last tests cover whole_int64,
 * which has its own answer for numbers out of range, and the common base of the errors.
 */
#include "lib/json/lookup.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

class Lookup : public testing::Test {
 protected:
  // The first thumbnail has no width, and the numbers sit on both sides of the int64 limit; the
  // tests below rely on both.
  boost::json::value doc_ = Json::parse(R"({
    "video": {"thumbnails": [{"url": "a.jpg"}, {"url": "b.jpg", "width": 320}]},
    "count": 5, "big": 18446744073709551615, "fits": 9223372036854775807,
    "ratio": 1.5, "live": true, "title": "A title", "none": null})");
};

TEST_F(Lookup, OptionalFormsAnswerNothingWhenAbsent) {
  ASSERT_NE(Json::find(doc_, "title"), nullptr);
  EXPECT_EQ(Json::find(doc_, "missing"), nullptr);
  const boost::json::value* url = Json::dig(doc_, {"video", "thumbnails", 1, "url"});
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(Json::as_string(*url), "b.jpg");
  EXPECT_EQ(Json::dig(doc_, {"video", "thumbnails", 2, "url"}), nullptr);
  // The search ends at the first absent step, so the index 0 after "missing" is not an error.
  EXPECT_EQ(Json::dig(doc_, {"video", "missing", 0}), nullptr);
  EXPECT_EQ(Json::find(Json::at(doc_, {"video", "thumbnails"}), 7), nullptr);
}

// Absence gives a null pointer only while the container is of the right kind. An index into an
// object, or a key into a number or a string, means the document has another shape and throws.
TEST_F(Lookup, ALookupIntoTheWrongKindIsATypeError) {
  EXPECT_THROW(Json::find(Json::at(doc_, "count"), "x"), Json::TypeError);
  EXPECT_THROW(Json::dig(doc_, {"video", 0}), Json::TypeError);
  try {
    Json::dig(doc_, {"title", "x"});
    FAIL();
  } catch (const Json::TypeError& e) {
    EXPECT_STREQ(e.what(), "Expected object, got string");
  }
}

TEST_F(Lookup, RequiredFormsNameWhatIsMissing) {
  EXPECT_EQ(Json::as_int64(Json::at(doc_, {"video", "thumbnails", 1, "width"})), 320);
  struct Case {
    std::function<void()> lookup;
    std::string want;
  };
  // The message names the step that failed and not the whole path: "width" in the second case, the
  // index 3 in the third.
  const std::vector<Case> cases = {
      {[&] { Json::at(doc_, "author"); }, R"(Missing hash key: "author")"},
      {[&] {
         Json::at(doc_, {"video", "thumbnails", 0, "width"});
       },
       R"(Missing hash key: "width")"},
      {[&] {
         Json::at(doc_, {"video", "thumbnails", 3});
       },
       "Index out of bounds: 3"},
      {[&] { Json::as_string(doc_, "author"); }, R"(Missing hash key: "author")"},
  };
  for (const Case& c : cases) {
    try {
      c.lookup();
      ADD_FAILURE() << "no error for " << c.want;
    } catch (const Json::MissingMember& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
}

TEST_F(Lookup, TypedReadersNameExpectedAndActualKind) {
  struct Case {
    std::function<void()> read;
    std::string want;
  };
  // With a key the message begins with that key. In the last case the reader gets only the value
  // and has no key to name.
  const std::vector<Case> cases = {
      {[&] { Json::as_string(doc_, "count"); }, R"("count": expected string, got int64)"},
      {[&] { Json::as_int64(doc_, "ratio"); }, R"("ratio": expected int64, got double)"},
      {[&] { Json::as_int64(doc_, "big"); }, R"("big": expected int64, got uint64)"},
      {[&] { Json::as_double(doc_, "title"); }, R"("title": expected double, got string)"},
      {[&] { Json::as_bool(doc_, "none"); }, R"("none": expected bool, got null)"},
      {[&] { Json::as_array(doc_, "video"); }, R"("video": expected array, got object)"},
      {[&] { Json::as_object(doc_, "live"); }, R"("live": expected object, got bool)"},
      {[&] { Json::as_string(Json::at(doc_, "ratio")); }, "Expected string, got double"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << "no error for " << c.want;
    } catch (const Json::TypeError& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
}

// An integer may be read as a double, so 5 gives 5.0, but the test above refuses 1.5 as an int64.
// The value of "fits" is the largest int64 and has to come through exactly.
TEST_F(Lookup, TypedReadersConvertOnlyWithoutLoss) {
  EXPECT_EQ(Json::as_string(doc_, "title"), "A title");
  EXPECT_EQ(Json::as_int64(doc_, "count"), 5);
  EXPECT_EQ(Json::as_int64(doc_, "fits"), 9223372036854775807);
  EXPECT_EQ(Json::as_double(doc_, "count"), 5.0);
  EXPECT_EQ(Json::as_double(doc_, "ratio"), 1.5);
  EXPECT_TRUE(Json::as_bool(doc_, "live"));
  EXPECT_EQ(Json::as_array(Json::at(doc_, "video"), "thumbnails").size(), 2u);
}

// A number outside int64 gives an empty optional, while a fraction or another kind throws, so
// callers can tell "too large" from "not a whole number". The way it is written does not matter:
// 2e3 is 2000 and -4.0 is -4. -9.3e18 lies just below the smallest int64, which is about -9.22e18.
TEST(WholeInt64, ReadsEveryFormOfAWholeNumberAndNothingBeyondInt64) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"5", 5},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"2e3", 2000},
      {"-4.0", -4},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"123456789012345678901234567890123456", std::nullopt},
      {"-9.3e18", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Json::whole_int64(Json::parse(text)), want) << text;
  for (const char* text : {"1.5", "\"5\"", "null", "true", "[5]"})
    EXPECT_THROW(Json::whole_int64(Json::parse(text)), Json::TypeError) << text;
}

// A caller that does not care why a lookup failed can catch Json::Error for both a missing member
// and a wrong kind.
TEST_F(Lookup, ErrorsShareOneBase) {
  EXPECT_THROW(Json::at(doc_, "author"), Json::Error);
  EXPECT_THROW(Json::as_bool(doc_, "count"), Json::Error);
}

}  // namespace
