#include "server/web/http/asked_values.hpp"

#include "server/web/http/refusal.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct AskedCase {
  std::string name;
  std::string value;
  bool utf8;
  bool id;
};

void PrintTo(const AskedCase& c, std::ostream* out) { *out << c.name; }

class AskedValue : public testing::TestWithParam<AskedCase> {};

TEST_P(AskedValue, IsTakenOrRefused) {
  const AskedCase& c = GetParam();
  EXPECT_EQ(Pavona::Http::is_utf8(c.value), c.utf8);
  EXPECT_EQ(Pavona::Http::is_asked_id(c.value), c.id);
  if (c.id) {
    EXPECT_NO_THROW(Pavona::Http::refuse_unless_id(c.value, "no"));
    return;
  }
  try {
    Pavona::Http::refuse_unless_id(c.value, "Invalid channel ID");
    FAIL() << "taken";
  } catch (const Pavona::Http::Refusal& refusal) {
    EXPECT_EQ(refusal.status(), 400);
    EXPECT_STREQ(refusal.what(), "Invalid channel ID");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, AskedValue,
    testing::Values(
        AskedCase{"ChannelId", "UCuAXFkgsw1L7xaCfnd5JJOw", true, true}, AskedCase{"OldName", "vsauce", true, true},
        AskedCase{"Handle", "@Kurzgesagt", true, true}, AskedCase{"Accented", "Caf\xC3\xA9", true, true},
        AskedCase{"FourBytes", "\xF0\x9F\x8E\xA5x", true, true},
        AskedCase{"AtTheBound", std::string(128, 'a'), true, true},
        AskedCase{"PastTheBound", std::string(129, 'a'), true, false}, AskedCase{"Empty", "", true, false},
        AskedCase{"LoneByte", "UC\xFF", false, false}, AskedCase{"TwoBadBytes", "\xFF\xFE", false, false},
        AskedCase{"CutShort", "UC\xC3", false, false}, AskedCase{"OverlongSlash", "\xC0\xAF", false, false},
        AskedCase{"OverlongThree", "\xE0\x80\xAF", false, false}, AskedCase{"Surrogate", "\xED\xA0\x80", false, false},
        AskedCase{"PastUnicode", "\xF4\x90\x80\x80", false, false}, AskedCase{"Blank", "UC x", true, false},
        AskedCase{"Slash", "UC/x", true, false}, AskedCase{"Query", "UC?x", true, false},
        AskedCase{"Fragment", "UC#x", true, false}, AskedCase{"Newline", "UC\nx", true, false},
        AskedCase{"Nul", std::string("UC\0x", 4), true, false}, AskedCase{"Delete", "UC\x7Fx", true, false}),
    [](const testing::TestParamInfo<AskedCase>& info) { return info.param.name; });

}  // namespace
