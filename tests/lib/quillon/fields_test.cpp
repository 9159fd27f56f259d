#include "lib/quillon/fields.hpp"

#include "lib/quillon/error.hpp"
#include "tests/lib/quillon/hex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QuillonTest::bytes_of;
using QuillonTest::hex_of;

// A field as the expectations write it: "2:0=5", "3:2=61 62" (number, wire type, value).
std::string describe(const Quillon::WireField& field) {
  std::string out = std::to_string(field.number) + ":" + std::to_string(field.wire_type) + "=";
  return out + (field.wire_type == 2 ? hex_of(field.bytes) : std::to_string(field.value));
}

struct FieldsCase {
  const char* hex;
  std::vector<std::string> want;
};

class WireFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(WireFields, ReadInWireOrderWithoutGuessing) {
  const std::string bytes = bytes_of(GetParam().hex);
  std::vector<std::string> got;
  for (const Quillon::WireField& field : Quillon::read_fields(bytes)) got.push_back(describe(field));
  EXPECT_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, WireFields,
                         testing::Values(FieldsCase{"", {}}, FieldsCase{"08 96 01", {"1:0=150"}},
                                         // Text that is Base64 of a message stays the text.
                                         FieldsCase{"12 04 43 41 4d 3d", {"2:2=43 41 4d 3d"}},
                                         FieldsCase{"1a 00 20 01", {"3:2=", "4:0=1"}},
                                         FieldsCase{"0d 01 00 00 00 11 02 00 00 00 00 00 00 00", {"1:5=1", "2:1=2"}},
                                         // Repeated fields keep every value, in order.
                                         FieldsCase{"08 01 08 02", {"1:0=1", "1:0=2"}},
                                         // A key cut short at the end ends the message.
                                         FieldsCase{"08 01 80", {"1:0=1"}}));

TEST(WireFields, DamageThrows) {
  for (const char* hex : {"0a 05 61", "08", "08 ff ff ff ff ff ff ff ff ff ff 01", "0b 00"}) {
    EXPECT_THROW(Quillon::read_fields(bytes_of(hex)), Quillon::DecodeError) << hex;
  }
  EXPECT_THROW(Quillon::read_fields(bytes_of("80 80 80 80 80 01 00")), Quillon::OverflowError);
  // A length beyond the largest field the codec reads.
  EXPECT_THROW(Quillon::read_fields(bytes_of("0a 81 80 80 02")), Quillon::DecodeError);
}

}  // namespace
