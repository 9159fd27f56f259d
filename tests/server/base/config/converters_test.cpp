#include "server/base/config/converters.hpp"

#include "server/base/yaml/document.hpp"
#include "server/base/yaml/emitter.hpp"
#include "server/base/yaml/parse_error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using Pavona::AddressFamily;
using Pavona::Yaml::ParseError;

struct SpanCase {
  std::string yaml;
  std::chrono::seconds want;
};

class TimeSpans : public testing::TestWithParam<SpanCase> {};

TEST_P(TimeSpans, ReadMinutesOrHoursAndMinutes) {
  const auto doc = Pavona::Yaml::parse(GetParam().yaml);
  EXPECT_EQ(Pavona::TimeSpanConverter::from_yaml(*doc.root()), GetParam().want) << GetParam().yaml;
}

INSTANTIATE_TEST_SUITE_P(Texts, TimeSpans,
                         testing::Values(SpanCase{"90", 90min}, SpanCase{"' -5 '", -5min}, SpanCase{"+7", 7min},
                                         SpanCase{"1h30m", 5400s}, SpanCase{"2h", 7200s}, SpanCase{"45m", 2700s},
                                         SpanCase{"5ms", 0s}, SpanCase{"30ms 10m", 600s}, SpanCase{"1h 2h 3m", 3780s},
                                         SpanCase{"every 12h", 12h}, SpanCase{"soon", 0s}, SpanCase{"''", 0s},
                                         SpanCase{"99999999999", 0s}));

TEST(TimeSpanConverter, FailsForNonScalarsAndHugeCounts) {
  const auto list = Pavona::Yaml::parse("[1]");
  try {
    Pavona::TimeSpanConverter::from_yaml(*list.root());
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.message(), "Expected scalar, not sequence");
    EXPECT_EQ(e.line(), 1u);
  }
  const auto huge = Pavona::Yaml::parse("99999999999h");
  try {
    Pavona::TimeSpanConverter::from_yaml(*huge.root());
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.line(), 0u) << "a count error has no position";
  }
}

TEST(TimeSpanConverter, WritesWholeMinutesTowardZero) {
  EXPECT_EQ(Pavona::TimeSpanConverter::to_yaml(2h).value(), "120");
  EXPECT_EQ(Pavona::TimeSpanConverter::to_yaml(119s).value(), "1");
  EXPECT_EQ(Pavona::TimeSpanConverter::to_yaml(-119s).value(), "-1");
  EXPECT_THROW(Pavona::TimeSpanConverter::to_yaml(std::chrono::seconds(60LL * 3'000'000'000LL)), std::overflow_error);
}

TEST(FamilyConverter, ReadsIpv4AndIpv6InAnyCase) {
  const auto doc = Pavona::Yaml::parse("[ipv4, IPv6, IPV4, both, '', ipv5]");
  const auto& items = doc.root()->items();
  const AddressFamily want[] = {AddressFamily::IPv4,        AddressFamily::IPv6,        AddressFamily::IPv4,
                                AddressFamily::Unspecified, AddressFamily::Unspecified, AddressFamily::Unspecified};
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(Pavona::FamilyConverter::from_yaml(items[i]), want[i]) << items[i].value();
  EXPECT_EQ(Pavona::FamilyConverter::to_yaml(AddressFamily::IPv6).value(), "ipv6");
  const auto none = Pavona::FamilyConverter::to_yaml(AddressFamily::Unspecified);
  EXPECT_EQ(none.value(), "");
  EXPECT_EQ(none.scalar_style(), Pavona::Yaml::ScalarStyle::Plain);
}

TEST(StringToCookies, SplitsTrimsSkipsBlanksAndReplacesByName) {
  const auto doc = Pavona::Yaml::parse("' a=1; b = x=y ;  ; a=2 ;c='");
  const Pavona::CookieSet cookies = Pavona::StringToCookies::from_yaml(*doc.root());
  ASSERT_EQ(cookies.cookies().size(), 3u);
  EXPECT_EQ(cookies.header_value(), "a=2; b=x=y; c=");
  EXPECT_EQ(Pavona::StringToCookies::to_yaml(cookies).value(), "a=2; b=x=y; c=");
}

TEST(StringToCookies, RefusesPartsTheCookieGrammarForbidsWithoutEchoingValues) {
  for (const char* text : {"a", "a=1; novalue", "bad name=1", "a=has space", "a=x\\\\y"}) {
    const auto doc = Pavona::Yaml::parse(std::string("'") + text + "'");
    try {
      Pavona::StringToCookies::from_yaml(*doc.root());
      FAIL() << text;
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()).find("space"), std::string::npos) << e.what();
      EXPECT_EQ(e.line(), 0u);
    }
  }
}

TEST(URIConverter, ReadsScalarsAndWritesTheNormalisedForm) {
  const auto doc = Pavona::Yaml::parse("HTTP://Example.COM:80/a/./b/../c?q#f");
  const Pavona::Web::Url uri = Pavona::URIConverter::from_yaml(*doc.root());
  EXPECT_EQ(uri.text(), "HTTP://Example.COM:80/a/./b/../c?q#f");
  EXPECT_EQ(Pavona::URIConverter::to_yaml(uri).value(), "http://example.com/a/c?q#f");
  const auto bad = Pavona::Yaml::parse("\n  http://u:secret@host:port/");
  try {
    Pavona::URIConverter::from_yaml(*bad.root());
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.line(), 2u);
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }
}

}  // namespace
