/*
 * Checks cookies in both directions: pairs read from the Cookie lines of a request, and the text
 * written for a Set-Cookie header. The request tests fill a Headers list and read it through
 * request_cookies or cookie_value. The response tests fill a SetCookie and call header_value(),
 * which is the step that refuses unsuitable text.
 */
#include "server/base/web/cookie.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using Pavona::Web::Headers;
using Pavona::Web::SetCookie;

namespace {

// Assigns without any check, so a bad cookie can be built here and its refusal is seen only in
// header_value().
SetCookie cookie(std::string name, std::string value) {
  SetCookie made;
  made.name = std::move(name);
  made.value = std::move(value);
  return made;
}

struct ParseCase {
  std::vector<std::string> lines;                         // Cookie header lines
  std::vector<std::pair<std::string, std::string>> want;  // name, value
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << testing::PrintToString(c.lines); }

class RequestCookies : public testing::TestWithParam<ParseCase> {};

TEST_P(RequestCookies, ArePairsOfEveryCookieLineInOrder) {
  // The Accept field must contribute no pairs, and the lines are added under a lower-case name, so
  // finding them has to ignore case.
  Headers headers;
  headers.add("Accept", "*/*");
  for (const std::string& line : GetParam().lines) headers.add("cookie", line);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& cookie : Pavona::Web::request_cookies(headers)) got.emplace_back(cookie.name, cookie.value);
  EXPECT_EQ(got, GetParam().want);
}

// Parts without "=" or with an empty name are skipped, but an empty value is kept. Only the first
// "=" splits, so b=x=y has the value x=y. White space around names and values goes, while quotes
// and percent escapes stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestCookies,
    testing::Values(ParseCase{{}, {}}, ParseCase{{"SID=abc"}, {{"SID", "abc"}}},
                    ParseCase{{"a=1; b=2;c=3"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
                    ParseCase{{"a=1", "b=x=y"}, {{"a", "1"}, {"b", "x=y"}}},
                    ParseCase{{" ; novalue; =orphan; e=; \tq = \"v\" "}, {{"e", ""}, {"q", "\"v\""}}},
                    ParseCase{{"PREFS=%7B%7D; PREFS=second"}, {{"PREFS", "%7B%7D"}, {"PREFS", "second"}}}));

// Unlike field names, cookie names differ by case, so the sid in front is passed over.
TEST(CookieValue, IsTheFirstOfThatNameAndCaseMatters) {
  Headers headers;
  headers.add("Cookie", "sid=lower; SID=first");
  headers.add("Cookie", "SID=second");
  EXPECT_EQ(Pavona::Web::cookie_value(headers, "SID"), "first");
  EXPECT_EQ(Pavona::Web::cookie_value(headers, "PREFS"), std::nullopt);
}

TEST(SetCookieHeader, WritesOnlyThePresentAttributes) {
  SetCookie bare = cookie("a", "b");
  EXPECT_EQ(bare.header_value(), "a=b");

  SetCookie full = cookie("PREFS", "%7B%7D");
  full.domain = "example.com";
  full.path = "/";
  full.expires = std::chrono::sys_days(std::chrono::year(1990) / 1 / 1);
  full.secure = true;
  full.http_only = true;
  full.same_site = Pavona::Web::SameSite::Strict;
  EXPECT_EQ(full.header_value(),
            "PREFS=%7B%7D; Domain=example.com; Path=/; Expires=Mon, 01 Jan 1990 00:00:00 GMT; Secure; "
            "HttpOnly; SameSite=Strict");
}

TEST(SetCookieHeader, RefusesTextThatWouldAddAttributes) {
  // A semicolon would start a new attribute and a line break a new header, so they are refused,
  // not escaped.
  for (const SetCookie& bad : {cookie("a b", "v"), cookie("", "v"), cookie("a", "v; HttpOnly"),
                               cookie("a", "v\r\nX: y"), cookie("a", "with space")}) {
    EXPECT_THROW(bad.header_value(), std::invalid_argument) << bad.name << "=" << bad.value;
  }
  // Domain and path are checked in the same way as name and value.
  SetCookie domain = cookie("a", "b");
  domain.domain = "example.com; Secure";
  EXPECT_THROW(domain.header_value(), std::invalid_argument);
  SetCookie path = cookie("a", "b");
  path.path = "/\n";
  EXPECT_THROW(path.header_value(), std::invalid_argument);
}

}  // namespace
