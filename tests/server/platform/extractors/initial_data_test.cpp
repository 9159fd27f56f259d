/*
 * Checks that the object a page assigns to `ytInitialData` is cut out of the HTML and parsed. A
 * table of small and very large pages runs through one parameterised test, which writes the object
 * back as JSON text and compares that. A separate test covers a cut that does not parse, and the
 * last one runs over the recorded pages. Together they hold three outcomes apart: an object, an
 * empty object when nothing can be cut, and an exception.
 */
#include "server/platform/extractors/initial_data.hpp"

#include "lib/json/error.hpp"
#include "lib/json/writer.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace {

// `name` becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits or underscores. `want` is compared as text, so spacing and member order count.
struct PageCase {
  std::string name;
  std::string page;
  std::string want;  // the object as compact JSON
};

// gtest prints a parameter through this operator; the name alone keeps pages of more than a
// million bytes out of the output.
std::ostream& operator<<(std::ostream& out, const PageCase& c) { return out << c.name; }

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class ExtractInitialData : public testing::TestWithParam<PageCase> {};

TEST_P(ExtractInitialData, CutsTheObjectOutOfThePage) {
  boost::json::object data = Pavona::Helpers::extract_initial_data(GetParam().page);
  EXPECT_EQ(Json::write(data), GetParam().want);
}

// The end is `};` directly followed by `</script>`: one line break between them gives `{}`.
// ManyAssignmentsWithoutAnEnd stops one letter short of that end, after 100,000 openings of 19
// bytes each. ManyAssignmentsAndInvalidBytes does have an end, but an invalid byte after every
// brace bars the way to it.
INSTANTIATE_TEST_SUITE_P(
    Pages, ExtractInitialData,
    testing::Values(
        PageCase{"Var", R"(<script>var ytInitialData = {"a": {"b": 1}};</script>)", R"({"a":{"b":1}})"},
        PageCase{"Window", R"(<script nonce="x">window["ytInitialData"]={"a":[1,2]};</script>)", R"({"a":[1,2]})"},
        PageCase{"SeveralLines", "<script>\nvar ytInitialData =\n{\"a\":\n\"x\"\n};</script>", R"({"a":"x"})"},
        PageCase{"FirstEndWins",
                 R"(<script>var ytInitialData = {"a": 1};</script><script>var ytInitialData = {"b": 2};</script>)",
                 R"({"a":1})"},
        PageCase{"Missing", "<html><body>nothing</body></html>", "{}"}, PageCase{"Empty", "", "{}"},
        PageCase{"NotFollowedByScriptEnd", R"(<script>var ytInitialData = {"a": 1};
</script>)",
                 "{}"},
        // No object is cut across a byte that is not UTF-8; a later assignment still counts.
        PageCase{"InvalidByteBeforeTheEnd", "<script>var ytInitialData = {\"a\": \"\xff\"};</script>", "{}"},
        PageCase{"InvalidByteThenAnotherAssignment",
                 "<script>var ytInitialData = {\"a\": \"\xc3\"};</script><script>var ytInitialData = "
                 "{\"b\": 2};</script>",
                 R"({"b":2})"},
        PageCase{"InvalidByteAfterTheEnd", "<script>var ytInitialData = {\"a\": 1};</script>\xff\xfe", R"({"a":1})"},
        // A hostile page: every assignment once scanned the rest of the page for an end.
        PageCase{"ManyAssignmentsWithoutAnEnd", repeated("var ytInitialData={", 100'000) + "};</scrip>", "{}"},
        PageCase{"ManyAssignmentsAndInvalidBytes",
                 repeated("window[\"ytInitialData\"] = {\xff", 60'000) + "};</script>", "{}"}),
    [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// The first `};` is not followed by the script end, so the cut runs on to the last one and holds
// `{"a": 1}; var other = {"b": 2}`, which raises instead of giving an empty object.
TEST(ExtractInitialData, RaisesWhenTheCutIsNotJson) {
  EXPECT_THROW(
      Pavona::Helpers::extract_initial_data(R"(<script>var ytInitialData = {"a": 1}; var other = {"b": 2};</script>)"),
      Json::ParseError);
}

// Every recorded HTML page that carries initial data gives it as an object with the
// renderer tree; pages without it give an empty object. Skipped for recordings without pages.
TEST(ExtractInitialData, ReadsTheRecordedPages) {
  TestSupport::PlatformFixtures fixtures;
  int pages = 0;
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      std::string type = exchange.response.header("content-type").value_or("");
      // Searched for as a part, since the header may also carry a charset.
      if (type.find("text/html") == std::string::npos) continue;
      SCOPED_TRACE(exchange.case_name + "/" + exchange.file_name);
      ++pages;
      boost::json::object data = Pavona::Helpers::extract_initial_data(exchange.response.body);
      if (exchange.response.body.find("ytInitialData") == std::string::npos) {
        EXPECT_TRUE(data.empty());
      } else {
        EXPECT_TRUE(data.contains("contents"));
        EXPECT_TRUE(data.contains("responseContext"));
      }
    }
  }
  // Without this, recordings that hold no page would pass with nothing checked.
  if (pages == 0) GTEST_SKIP() << "no recorded HTML page in " << fixtures.cases_folder();
}

}  // namespace
