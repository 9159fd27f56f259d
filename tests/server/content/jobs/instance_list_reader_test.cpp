/*
 * Feeds JSON texts to the reader of the instance list and checks which servers it keeps, in what
 * order, and which lines it hands to the logging callback. An element has three possible ends:
 * kept, skipped in silence because it fails a check, or reported because it could not be parsed.
 * Small helpers build the JSON, so that a case states just the part it changes. The date search in
 * version texts, on which one of the checks rests, is tested by itself at the end.
 */
#include "server/content/jobs/instance_list_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Jobs = Pavona::Jobs;
using Pavona::Process::InstanceEntry;
using std::chrono::sys_days;

namespace {

// Fixed, so that the results do not depend on the day of the run. Versions dated from 2026-08-05
// to 2026-10-04, 30 days to either side, are accepted against it.
constexpr sys_days kOwnDate = sys_days(std::chrono::year(2026) / 9 / 4);

// One element of the service's list: the domain and the JSON text of its information object.
std::string server(std::string_view domain, std::string_view info) {
  // The domain is put between quotes without escaping, so a caller can pass JSON escapes such as
  // \\r\\n and have the reader decode them. The information is pasted as it is.
  return "[\"" + std::string(domain) + "\"," + std::string(info) + "]";
}

// An information object; by default one whose every check passes.
std::string about(std::string_view type = "\"https\"", std::string_view monitor = R"({"down":false,"uptime":99.5})",
                  std::string_view version = "\"2026.09.01-0a1b2c3d\"", std::string_view region = "\"DE\"") {
  // The arguments are pasted as raw JSON, so a string must bring its own quotes: "\"http\"" gives
  // a string, while "1" and "null" give a number and a null for the cases of a wrong type.
  return R"({"flag":"x","type":)" + std::string(type) + R"(,"monitor":)" + std::string(monitor) +
         R"(,"stats":{"version":"2.0","software":{"name":"pavona","version":)" + std::string(version) +
         R"(,"branch":"main"}},"region":)" + std::string(region) + "}";
}

// With kept false, an empty logged means a silent skip, and a filled one means a failure that has
// to be reported with exactly this text.
struct Case {
  std::string name;
  std::string element;
  bool kept;
  std::optional<std::string> logged;  // the log line of a failed element
};

std::string failed_from(std::string_view subject, std::string_view because) {
  // The subject brings its own quotes, because a failure names either the domain, as in
  // 'a.example', or just "an instance" when no usable domain was read. The line feed, the empty
  // pair of quotes and the two spaces at the end belong to the expected text.
  return "InstanceListRefreshJob: failed to parse information from " + std::string(subject) + " because \"" +
         std::string(because) + "\"\n\"\"  ";
}

class InstanceElement : public ::testing::TestWithParam<Case> {};

TEST_P(InstanceElement, IsKeptSkippedOrReported) {
  const Case& c = GetParam();
  std::vector<std::string> lines;
  const std::vector<InstanceEntry> entries = Jobs::accepted_instances(
      "[" + c.element + "]", kOwnDate, [&](const std::string& line) { lines.push_back(line); });
  if (c.kept) {
    EXPECT_THAT(entries, ::testing::SizeIs(1));
  } else {
    EXPECT_THAT(entries, ::testing::IsEmpty());
  }
  // A case without a line demands silence. This is what tells a server that was turned down from
  // one that could not be read, as both leave the list empty.
  if (c.logged) {
    EXPECT_THAT(lines, ::testing::ElementsAre(*c.logged));
  } else {
    EXPECT_THAT(lines, ::testing::IsEmpty());
  }
}

// The limits are inclusive: an uptime of 90 is kept and 89.9 is not, and a version 30 days off is
// kept and one 31 days off is not. A version without a date passes, but an impossible date is a
// failure. In DomainNotAString, replace(1, 11, "42") swaps the 11 characters of the quoted domain
// after the bracket for a bare number. The domain must be a host name, a port being allowed, so
// line breaks and slashes are reported. An uptime too large for a double still counts as high
// enough.
INSTANTIATE_TEST_SUITE_P(
    Checks, InstanceElement,
    ::testing::Values(
        Case{"AllChecksPass", server("a.example", about()), true, {}},
        Case{
            "UptimeJustBelow90", server("a.example", about("\"https\"", R"({"down":false,"uptime":89.9})")), false, {}},
        Case{"Uptime90", server("a.example", about("\"https\"", R"({"down":false,"uptime":90})")), true, {}},
        Case{"Uptime90AsReal", server("a.example", about("\"https\"", R"({"down":false,"uptime":90.0})")), true, {}},
        Case{"MarkedDown", server("a.example", about("\"https\"", R"({"down":true,"uptime":100})")), false, {}},
        Case{"Version30DaysBefore",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":99})", "\"2026.08.05-abc\"")),
             true,
             {}},
        Case{"Version31DaysBefore",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":99})", "\"2026.08.04-abc\"")),
             false,
             {}},
        Case{"Version30DaysAfter",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":99})", "\"2026.10.04\"")),
             true,
             {}},
        Case{"Version31DaysAfter",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":99})", "\"2026.10.05\"")),
             false,
             {}},
        Case{"VersionWithoutDate",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":99})", "\"v2.0.1\"")),
             true,
             {}},
        Case{"DateInsideTheVersion",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":99})", "\"build 2024.01.01\"")),
             false,
             {}},
        Case{"PlainHttp", server("a.example", about("\"http\"")), false, {}},
        Case{"OnionType", server("a.example", about("\"onion\"")), false, {}},
        Case{"TypeNotAString", server("a.example", about("1")), false, {}},
        Case{"NoStats", server("a.example", R"({"type":"https","monitor":{"down":false,"uptime":99},"region":"DE"})"),
             false, failed_from("'a.example'", "Missing hash key: \"stats\"")},
        Case{"NoMonitor", server("a.example", R"({"type":"https","stats":{},"region":"DE"})"), false,
             failed_from("'a.example'", "Missing hash key: \"monitor\"")},
        Case{"DownNotABoolean", server("a.example", about("\"https\"", R"({"down":"no","uptime":99})")), false,
             failed_from("'a.example'", "\"down\": expected bool, got string")},
        Case{"NoRegion",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":99})", "\"2026.09.04\"", "null")), false,
             failed_from("'a.example'", "\"region\": expected string, got null")},
        Case{"ImpossibleDate",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":99})", "\"2026.13.01\"")), false,
             failed_from("'a.example'", "Invalid date: 2026.13.01")},
        Case{"OnlyTheDomain", R"(["a.example"])", false, failed_from("'a.example'", "Index out of bounds: 1")},
        Case{"DomainNotAString", server("a.example", about()).replace(1, 11, "42"), false,
             failed_from("'42'", "Expected string, got int64")},
        Case{"DomainBeyondADouble", "[1e999," + about() + "]", false,
             failed_from("an instance", "Expected string, got double")},
        Case{"DomainHoldingANumberBeyondADouble", "[[-1e400]," + about() + "]", false,
             failed_from("an instance", "Expected string, got array")},
        Case{"UptimeBeyondADouble",
             server("a.example", about("\"https\"", R"({"down":false,"uptime":1e999})")),
             true,
             {}},
        Case{"NotAnArray", R"({"a.example":{}})", false, failed_from("an instance", "Expected array, got object")},
        Case{"EmptyArray", "[]", false, failed_from("an instance", "Index out of bounds: 0")},
        Case{"HeaderInDomain", server("a.example\\r\\nSet-Cookie: SID=x", about()), false,
             failed_from("'a.example\r\nSet-Cookie: SID=x'", "Not a host name")},
        Case{"PathInDomain", server("a.example/evil", about()), false,
             failed_from("'a.example/evil'", "Not a host name")},
        Case{"DomainWithPort", server("a.example:8443", about()), true, {}}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(InstanceList, KeepsTheAcceptedServersInDocumentOrderWithTheirRegions) {
  // The refused server stands between two good ones, so the test also shows that a skip does not
  // end the reading. The version "x" holds no date and therefore passes.
  const std::string body =
      "[" + server("one.example", about("\"https\"", R"({"down":false,"uptime":100})", "\"2026.09.04\"", "\"US\"")) +
      "," + server("skipped.example", about("\"http\"")) + "," +
      server("two.example", about("\"https\"", R"({"down":false,"uptime":95})", "\"x\"", "\"FR\"")) + "]";
  std::vector<std::string> lines;
  const std::vector<InstanceEntry> entries =
      Jobs::accepted_instances(body, kOwnDate, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_THAT(entries, ::testing::ElementsAre(InstanceEntry{"US", "one.example"}, InstanceEntry{"FR", "two.example"}));
  EXPECT_THAT(lines, ::testing::IsEmpty());
}

// A number beyond a double costs only the element that holds it.
TEST(InstanceList, ANumberBeyondADoubleCostsOnlyItsElement) {
  const std::string body =
      "[" + server("one.example", about()) + ",[1e999," + about() + "]," +
      server("two.example", about("\"https\"", R"({"down":false,"uptime":95})", "\"x\"", "\"FR\"")) + "]";
  std::vector<std::string> lines;
  const std::vector<InstanceEntry> entries =
      Jobs::accepted_instances(body, kOwnDate, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_THAT(entries, ::testing::ElementsAre(InstanceEntry{"DE", "one.example"}, InstanceEntry{"FR", "two.example"}));
  // The reported element has no readable domain, so the line says "an instance". The server after
  // it is still in the list above.
  EXPECT_THAT(lines, ::testing::ElementsAre(failed_from("an instance", "Expected string, got double")));
}

// A body that is not a JSON array as a whole gives an empty result without an exception and
// without a log line, unlike a bad element inside a good array. The cases include an array cut off
// in the middle and a JSON string whose content merely looks like an array.
TEST(InstanceList, AnAnswerThatIsNoListGivesNone) {
  for (const std::string body : {"", "not json", "{\"a.example\":{}}", "[[\"a.example\"", "null", "\"[]\""}) {
    std::vector<std::string> lines;
    EXPECT_THAT(Jobs::accepted_instances(body, kOwnDate, [&](const std::string& l) { lines.push_back(l); }),
                ::testing::IsEmpty())
        << body;
    EXPECT_THAT(lines, ::testing::IsEmpty()) << body;
  }
}

struct DateCase {
  std::string version;
  // Empty when the text holds no date, which is not an error.
  std::optional<sys_days> want;
};

class VersionDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(VersionDate, IsTheFirstDateInTheText) {
  EXPECT_EQ(Jobs::version_date(GetParam().version), GetParam().want) << GetParam().version;
}

// A date is four, two and two digits with dots between them. A month of one digit or dashes
// instead of dots do not match, and neither do bytes outside ASCII in the place of the year. The
// search goes on past a near miss, so "2026.9.4 2026.02.28" gives 28 February, and of two dates
// the first one counts.
INSTANTIATE_TEST_SUITE_P(Texts, VersionDate,
                         ::testing::Values(DateCase{"2026.09.04-0a1b2c3d", sys_days(std::chrono::year(2026) / 9 / 4)},
                                           DateCase{"v2.0.1", std::nullopt}, DateCase{"", std::nullopt},
                                           DateCase{"2026.9.04", std::nullopt}, DateCase{"2026-09-04", std::nullopt},
                                           DateCase{"release 2025.12.31 then 2026.01.01",
                                                    sys_days(std::chrono::year(2025) / 12 / 31)},
                                           DateCase{"2026.9.4 2026.02.28", sys_days(std::chrono::year(2026) / 2 / 28)},
                                           DateCase{"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa6.09.04", std::nullopt}));

// The text has the form of a date, but February has no day 30. The exception keeps this apart from
// a text without a date, and so the list reader reports such a server where it would keep one with
// "v2.0.1".
TEST(VersionDate, AnImpossibleDateIsAnError) { EXPECT_THROW(Jobs::version_date("2026.02.30"), std::invalid_argument); }

}  // namespace
