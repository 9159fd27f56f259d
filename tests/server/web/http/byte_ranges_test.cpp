/*
 * Checks how a Range header is turned into an answer and how that answer is written out.
 * answer_range takes the header and the content's size and gives a kind with a list of ranges,
 * content_range writes the header value for one range, and Multipart frames several ranges in one
 * body. The functions are called directly, without a server.
 */
#include "server/web/http/byte_ranges.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Pavona::Http::answer_range;
using Pavona::Http::ByteRange;
using Pavona::Http::content_range;
using Pavona::Http::Multipart;
using Kind = Pavona::Http::RangeAnswer::Kind;

struct RangeCase {
  std::string header;
  std::uint64_t size;
  Kind kind;
  // First and last byte, both included. Empty for each kind but Partial.
  std::vector<ByteRange> ranges;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << '"' << c.header << "\" of " << c.size; }

class RangeAnswers : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeAnswers, Table) {
  const RangeCase& c = GetParam();
  const auto answer = answer_range(c.header, c.size);
  EXPECT_EQ(answer.kind, c.kind);
  EXPECT_EQ(answer.ranges, c.ranges);
}

// The ranges that many_entries asks for with the same count: {0, 0}, {1, 1} and so on.
std::vector<ByteRange> many_ranges(std::size_t count) {
  std::vector<ByteRange> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({i, i});
  return out;
}

// For a count of 3 this gives "bytes=0-0,1-1,2-2".
std::string many_entries(std::size_t count) {
  std::string out = "bytes=";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(i) + "-" + std::to_string(i);
  return out;
}

// With 100 bytes, "-5" means the last five, 95 to 99, and an end past the content is cut to 99.
// One entry that starts past the end spoils the whole header, even next to a good one. Blanks pass
// after a comma, but not after "=" or at the end. A number too large for 64 bits is Invalid, not
// cut. The rows with 64 and 65 entries ask only for bytes that exist, so the count alone decides
// between Partial and Whole.
INSTANTIATE_TEST_SUITE_P(
    Headers, RangeAnswers,
    ::testing::Values(
        RangeCase{"bytes=0-9", 100, Kind::Partial, {{0, 9}}}, RangeCase{"bytes=-5", 100, Kind::Partial, {{95, 99}}},
        RangeCase{"bytes=90-", 100, Kind::Partial, {{90, 99}}},
        RangeCase{"bytes=95-1000", 100, Kind::Partial, {{95, 99}}},
        RangeCase{"bytes=-1000", 100, Kind::Partial, {{0, 99}}}, RangeCase{"bytes=5-5", 100, Kind::Partial, {{5, 5}}},
        RangeCase{"bytes=0-1,5-6, -2", 100, Kind::Partial, {{0, 1}, {5, 6}, {98, 99}}},
        RangeCase{"bytes=0-1,  4-4", 100, Kind::Partial, {{0, 1}, {4, 4}}},
        RangeCase{"bytes=100-", 100, Kind::Unsatisfiable, {}},
        RangeCase{"bytes=0-1,100-200", 100, Kind::Unsatisfiable, {}},
        RangeCase{"bytes=-0", 100, Kind::Unsatisfiable, {}}, RangeCase{"items=0-1", 100, Kind::Unsatisfiable, {}},
        RangeCase{"Bytes=0-1", 100, Kind::Unsatisfiable, {}}, RangeCase{"", 100, Kind::Unsatisfiable, {}},
        RangeCase{"bytes=9-5", 100, Kind::Invalid, {}}, RangeCase{"bytes=5", 100, Kind::Invalid, {}},
        RangeCase{"bytes=", 100, Kind::Invalid, {}}, RangeCase{"bytes=a-b", 100, Kind::Invalid, {}},
        RangeCase{"bytes=+1-2", 100, Kind::Invalid, {}}, RangeCase{"bytes=1-2,", 100, Kind::Invalid, {}},
        RangeCase{"bytes= 1-2", 100, Kind::Invalid, {}}, RangeCase{"bytes=1-2 ", 100, Kind::Invalid, {}},
        RangeCase{"bytes=0-99999999999999999999999", 100, Kind::Invalid, {}},
        RangeCase{"bytes=--1", 100, Kind::Invalid, {}},
        // empty content: only 0-0 exists
        RangeCase{"bytes=0-", 0, Kind::Whole, {}}, RangeCase{"bytes=-3", 0, Kind::Whole, {}},
        RangeCase{"bytes=0-0,-1", 0, Kind::Unsatisfiable, {}}, RangeCase{"bytes=1-", 0, Kind::Invalid, {}},
        // too many ranges to be worth answering part by part
        RangeCase{many_entries(64), 100, Kind::Partial, many_ranges(64)},
        RangeCase{many_entries(65), 100, Kind::Whole, {}}));

TEST(ContentRange, NamesFirstLastAndSize) {
  EXPECT_EQ(content_range({0, 9}, 20), "bytes 0-9/20");
  // The size is the largest 64-bit value and the range is its last byte, so no step may pass
  // through a signed or smaller type.
  EXPECT_EQ(content_range({18446744073709551614u, 18446744073709551614u}, 18446744073709551615u),
            "bytes 18446744073709551614-18446744073709551614/18446744073709551615");
}

TEST(MultipartBody, PartsAndLengthAgree) {
  const Multipart a("text/css", 20);
  const Multipart b("", 20);
  // 26 dashes and 18 random bytes in URL-safe Base64
  ASSERT_EQ(a.boundary().size(), 50u);
  EXPECT_EQ(a.boundary().substr(0, 26), std::string(26, '-'));
  // 18 bytes fill 24 Base64 characters exactly, so no "=" is needed and none is allowed here.
  EXPECT_EQ(a.boundary().find_first_not_of("-_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
  // Each object draws its own boundary, so head, end and content type must come from the same one.
  EXPECT_NE(a.boundary(), b.boundary());
  EXPECT_EQ(a.content_type(), "multipart/byteranges; boundary=" + a.boundary());

  // Both ends count: bytes 2 to 4 are 4 - 2 + 1 = 3 bytes.
  EXPECT_EQ(a.part_head({2, 4}), "--" + a.boundary() +
                                     "\r\nContent-Range: bytes 2-4/20\r\nContent-Length: 3\r\n"
                                     "Content-Type: text/css\r\n\r\n");
  // With an empty type the Content-Type line is left out altogether.
  EXPECT_EQ(b.part_head({2, 4}), "--" + b.boundary() + "\r\nContent-Range: bytes 2-4/20\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(a.end(), "--" + a.boundary() + "--\r\n");

  // 2 + 10 = 12 bytes of content; the rest of the body is framing.
  const std::vector<ByteRange> ranges = {{0, 1}, {10, 19}};
  std::string body;
  for (const ByteRange& r : ranges)
    body += a.part_head(r) + std::string(r.size(), 'x') + std::string{Multipart::part_end()};
  body += a.end();
  // The length is computed from the ranges alone and must match a body built in the order head,
  // bytes, part end, and one closing line.
  EXPECT_EQ(a.length(ranges), body.size());
}

}  // namespace
