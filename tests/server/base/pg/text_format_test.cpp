#include "server/base/pg/text_format.hpp"

#include <gtest/gtest.h>

using namespace std::chrono;
using Pavona::Pg::Microseconds;
using Pavona::Pg::parse_array;
using Pavona::Pg::parse_time;

// Forms PostgreSQL produces that a round trip through the tests' UTC sessions never shows.
TEST(TextFormat, ReadsTimesWithAnyOffset) {
  const Microseconds noon = sys_days{2024y / February / 29} + 12h;
  const std::pair<const char*, Microseconds> cases[] = {
      {"2024-02-29 12:00:00+00", noon},           {"2024-02-29 17:30:00+05:30", noon},
      {"2024-02-29 07:00:00-05", noon},           {"2024-02-29 12:00:00.5+00", noon + 500ms},
      {"2024-02-29 12:00:00.000001", noon + 1us}, {"0044-03-15 12:00:00+00 BC", sys_days{year{-43} / March / 15} + 12h},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_time(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, want) << text;
  }
  for (const char* bad : {"", "2024-02-30 00:00:00+00", "2024-02-29T12:00:00Z", "yesterday"})
    EXPECT_FALSE(parse_time(bad).has_value()) << bad;
}

TEST(TextFormat, ReadsArrayElements) {
  using Items = std::vector<std::optional<std::string>>;
  const std::pair<const char*, Items> cases[] = {
      {"{}", {}},
      {"{a,b}", {"a", "b"}},
      {R"({"a,b","say \"hi\"","back\\slash",NULL,"NULL"})", {"a,b", "say \"hi\"", "back\\slash", std::nullopt, "NULL"}},
      {"[0:1]={7,8}", {"7", "8"}},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_array(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, want) << text;
    // Read straight into strings: the same elements, a NULL one told apart.
    std::vector<std::string> strings;
    bool want_null = false;
    for (const std::optional<std::string>& item : want) {
      if (item)
        strings.push_back(*item);
      else
        want_null = true;
    }
    bool has_null = !want_null;
    auto texts = Pavona::Pg::parse_text_array(text, has_null);
    ASSERT_TRUE(texts.has_value()) << text;
    EXPECT_EQ(*texts, strings) << text;
    EXPECT_EQ(has_null, want_null) << text;
  }
  for (const char* bad : {"", "{a", "{{1,2},{3,4}}", "a,b", "{\"open}", "{a,b}x"}) {
    EXPECT_FALSE(parse_array(bad).has_value()) << bad;
    bool has_null = false;
    EXPECT_FALSE(Pavona::Pg::parse_text_array(bad, has_null).has_value()) << bad;
  }
}
