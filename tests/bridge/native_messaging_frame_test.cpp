/*
 * Checks the frame header in both directions against one table: each row's four bytes must decode
 * to its length, and the length must encode to the same bytes. The rows cover both ends of the
 * 32-bit range and a value with four different bytes, which exposes a wrong byte order.
 */
#include "bridge/protocol/native_messaging_frame.hpp"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

using namespace Orvel::Bridge;

namespace {

struct Case {
  const char* name;
  std::array<unsigned char, 4> header;
  std::uint32_t length;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FrameHeader : public testing::TestWithParam<Case> {};

TEST_P(FrameHeader, IsTheLengthInLittleEndianOrder) {
  EXPECT_EQ(NativeMessagingFrame::bodyLength(GetParam().header), GetParam().length);
  std::string written = NativeMessagingFrame::header(GetParam().length);
  EXPECT_EQ(written, std::string(GetParam().header.begin(), GetParam().header.end()));
}

// The third byte counts 65,536s, so 0x80 there gives 128 * 65,536 = 8,388,608.
INSTANTIATE_TEST_SUITE_P(Table, FrameHeader,
                         testing::Values(Case{"zero", {0, 0, 0, 0}, 0}, Case{"one", {1, 0, 0, 0}, 1},
                                         Case{"largest_request", {0x00, 0x00, 0x80, 0x00}, 8'388'608},
                                         Case{"one_more", {0x01, 0x00, 0x80, 0x00}, 8'388'609},
                                         Case{"bytes_in_order", {0x04, 0x03, 0x02, 0x01}, 0x01020304},
                                         Case{"largest", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
