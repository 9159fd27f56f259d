/*
 * Checks that `UUID::parse` takes just the 36-character form with hyphens, in either case, and
 * that it is written back in capitals. A table covers accepted and refused texts, and a separate
 * test checks the order of the sixteen bytes.
 */
#include "bridge/protocol/uuid.hpp"

#include <gtest/gtest.h>

#include <ostream>

using namespace Orvel::Bridge;

namespace {

struct Case {
  const char* name;
  const char* text;
  const char* want;  // nullptr: refused
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UUIDParse : public testing::TestWithParam<Case> {};

TEST_P(UUIDParse, AcceptsOnlyTheCanonicalFormAndWritesItInCapitals) {
  std::optional<UUID> id = UUID::parse(GetParam().text);
  if (GetParam().want == nullptr) {
    // The message is evaluated only when the check fails, which is when `id` does hold a value.
    EXPECT_FALSE(id) << id->uuidString();
  } else {
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), GetParam().want);
  }
}

// Several refused texts are also 36 characters long, among them the path, the leading space, the
// plus sign and the early hyphen, so a length check alone would let them through. The space and
// the sign are characters that common number parsers skip or accept.
INSTANTIATE_TEST_SUITE_P(
    Table, UUIDParse,
    testing::Values(Case{"lower_case", "0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                    Case{"upper_case", "0F8FAD5B-D9CB-469F-A165-70867728950E", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                    Case{"mixed_case", "0f8FaD5b-D9cB-469f-A165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                    Case{"all_zero", "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
                    Case{"all_f", "ffffffff-ffff-ffff-ffff-ffffffffffff", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
                    Case{"empty", "", nullptr}, Case{"no_hyphens", "0f8fad5bd9cb469fa16570867728950e", nullptr},
                    Case{"braces", "{0f8fad5b-d9cb-469f-a165-70867728950e}", nullptr},
                    Case{"hyphen_early", "0f8fad5-bd9cb-469f-a165-70867728950e", nullptr},
                    Case{"hyphen_replaced", "0f8fad5b_d9cb-469f-a165-70867728950e", nullptr},
                    Case{"one_short", "0f8fad5b-d9cb-469f-a165-70867728950", nullptr},
                    Case{"one_long", "0f8fad5b-d9cb-469f-a165-70867728950ee", nullptr},
                    Case{"not_hex", "0f8fad5b-d9cb-469f-a165-70867728950g", nullptr},
                    Case{"path_characters", "../../../../../../../../etc/passwd00", nullptr},
                    Case{"leading_space", " 0f8fad5b-d9cb-469f-a165-70867728950", nullptr},
                    Case{"plus_sign", "+f8fad5b-d9cb-469f-a165-70867728950e", nullptr}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(UUIDParse, KeepsTheBytesInOrder) {
  std::optional<UUID> id = UUID::parse("00112233-4455-6677-8899-aabbccddeeff");
  ASSERT_TRUE(id);
  // Each pair of digits repeats one digit, so byte 10 is 10 * 0x11 = 0xAA; swapped bytes or groups
  // would show at their index.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(id->bytes()[i], i * 0x11) << i;
}

}  // namespace
