/*
 * Pins how HTTP date text is turned into Unix seconds and back. A table feeds accepted and refused
 * texts to the parser, and a separate test checks the formatter on fixed instants, then sends its
 * output through the parser and expects the same number again.
 */
#include "server/web/http/http_date_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Pavona::Http::format_http_date;
using Pavona::Http::parse_http_date;

struct DateCase {
  std::string text;
  // Empty when the text must be refused; 0 is a real result, the epoch, so it cannot stand for
  // failure.
  std::optional<std::int64_t> seconds;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HttpDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(HttpDates, Parse) { EXPECT_EQ(parse_http_date(GetParam().text), GetParam().seconds); }

// The two-digit years pin the choice of century: 94 gives 1994, while 69 gives 2069 (3124224000),
// not 1969.
INSTANTIATE_TEST_SUITE_P(
    Forms, HttpDates,
    ::testing::Values(
        // the three forms of the same instant (RFC 9110's example)
        DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777}, DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        DateCase{"Sun Nov  6 08:49:37 1994", 784111777}, DateCase{"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        DateCase{"Tue, 29 Feb 2000 23:59:59 GMT", 951868799}, DateCase{"Fri, 31 Dec 2049 00:00:00 GMT", 2524521600},
        DateCase{"Tuesday, 01-Jan-69 00:00:00 GMT", 3124224000},
        // a wrong weekday does not make the date unusable
        DateCase{"Mon, 06 Nov 1994 08:49:37 GMT", 784111777},
        // not dates
        DateCase{"", std::nullopt}, DateCase{"yesterday", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        DateCase{"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt}, DateCase{"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        DateCase{"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        DateCase{"Tue, 29 Feb 2100 00:00:00 GMT", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        DateCase{"Sun, 06 Abc 1994 08:49:37 GMT", std::nullopt}, DateCase{"Sun Nov 6 08:49:37 1994", std::nullopt},
        DateCase{std::string(1000, '1'), std::nullopt}));

TEST(HttpDateFormat, WritesImfFixdateThatReadsBack) {
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(format_http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(format_http_date(951868799), "Tue, 29 Feb 2000 23:59:59 GMT");
  EXPECT_EQ(format_http_date(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
  // Each step adds 37 days and 1:00:07, so day, month and time of day all shift; the range runs
  // from 400 days before the epoch up to 2100.
  for (std::int64_t t = std::int64_t{-86400} * 400; t < 4'102'444'800; t += std::int64_t{86400} * 37 + 3607)
    ASSERT_EQ(parse_http_date(format_http_date(t)), t) << format_http_date(t);
}

}  // namespace
