/*
 * Checks that text_to_parsed_content turns plain text into a document of runs, in which a URL
 * becomes a run of its own with a link endpoint. Cases give the expected document as JSON text.
 */
#include "server/base/text/parsed_content.hpp"

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <ostream>
#include <string>

namespace {

struct RunsCase {
  std::string text;
  std::string want;  // the runs document as compact JSON
};

std::ostream& operator<<(std::ostream& out, const RunsCase& c) { return out << c.text; }

class TextToParsedContent : public testing::TestWithParam<RunsCase> {};

TEST_P(TextToParsedContent, CutsUrlsIntoLinkRunsLineByLine) {
  boost::json::value document = Pavona::text_to_parsed_content(GetParam().text);
  // The expected text is parsed and written again by the same writer, so spaces and line breaks in
  // the table do not affect the comparison.
  EXPECT_EQ(Json::write(document), Json::write(Json::parse(GetParam().want)));
}

// Each line gets a newline at its end, the last one too, so even an empty text gives one run.
// After a URL that ends its line, the newline stands in a run by itself. The repeated URL shows
// that text between two links, " b ", is kept in place.
INSTANTIATE_TEST_SUITE_P(Descriptions, TextToParsedContent,
                         testing::Values(RunsCase{"", R"({"runs": [{"text": "\n"}]})"},
                                         RunsCase{"one\ntwo", R"({"runs": [{"text": "one\n"}, {"text": "two\n"}]})"},
                                         RunsCase{"a\n\nb",
                                                  R"({"runs": [{"text": "a\n"}, {"text": "\n"}, {"text": "b\n"}]})"},
                                         RunsCase{"see https://example.com/x",
                                                  R"({"runs": [{"text": "see "},
                    {"text": "https://example.com/x", "navigationEndpoint": {"urlEndpoint": {"url": "https://example.com/x"}}},
                    {"text": "\n"}]})"},
                                         RunsCase{"a http://e.org b http://e.org c",
                                                  R"({"runs": [{"text": "a "},
                    {"text": "http://e.org", "navigationEndpoint": {"urlEndpoint": {"url": "http://e.org"}}},
                    {"text": " b "},
                    {"text": "http://e.org", "navigationEndpoint": {"urlEndpoint": {"url": "http://e.org"}}},
                    {"text": " c\n"}]})"}));

}  // namespace
