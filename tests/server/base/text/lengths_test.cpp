/*
 * Checks both directions between a length text such as "1:02:03" and its seconds. Decoding is
 * lenient about odd parts but throws on too many parts or too large a sum; recoding gives an empty
 * text for zero and below.
 */
#include "server/base/text/lengths.hpp"

#include "server/base/text/text_errors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct DecodeCase {
  std::string text;
  std::int32_t want;
};

std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << '"' << c.text << "\" -> " << c.want; }

class DecodeLengthSeconds : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeLengthSeconds, ReadsHoursMinutesAndSecondsFromTheRight) {
  EXPECT_EQ(Pavona::decode_length_seconds(GetParam().text), GetParam().want);
}

// Parts count from the right: "1:02:03" is 3600 + 120 + 3 = 3723. An empty part is 0, so "1::5" is
// 3600 + 0 + 5 = 3605, and words without a number, such as "LIVE", give 0.
INSTANTIATE_TEST_SUITE_P(Lengths, DecodeLengthSeconds,
                         testing::Values(DecodeCase{"1:02:03", 3723}, DecodeCase{"12:34", 754}, DecodeCase{"45", 45},
                                         DecodeCase{"LIVE", 0}, DecodeCase{":30", 30}, DecodeCase{"1::5", 3605},
                                         DecodeCase{"", 0}, DecodeCase{"4:05 minutes", 245},
                                         // A part too large for int32 counts as 0.
                                         DecodeCase{"99999999999:07", 7}));

TEST(DecodeLengthSeconds, RefusesMoreThanThreeParts) {
  EXPECT_THROW(Pavona::decode_length_seconds("1:2:3:4"), Pavona::TextError);
}

TEST(DecodeLengthSeconds, RefusesASumBeyondInt32) {
  // 600,000 hours are 2,160,000,000 seconds, just past int32's 2,147,483,647, though the part
  // itself fits.
  EXPECT_THROW(Pavona::decode_length_seconds("600000:00:00"), Pavona::ArithmeticOverflow);
}

struct RecodeCase {
  std::int32_t seconds;
  std::string want;
};

std::ostream& operator<<(std::ostream& out, const RecodeCase& c) {
  return out << c.seconds << " -> \"" << c.want << '"';
}

class RecodeLengthSeconds : public testing::TestWithParam<RecodeCase> {};

TEST_P(RecodeLengthSeconds, WritesMinutesAndSecondsWithHoursFromAnHourOn) {
  EXPECT_EQ(Pavona::recode_length_seconds(GetParam().seconds), GetParam().want);
}

// The first part is not padded while later ones have two digits: 65 gives "1:05" and 3661
// "1:01:01". Hours appear from 3600 on and are not folded into days, so 360000 gives "100:00:00".
INSTANTIATE_TEST_SUITE_P(Lengths, RecodeLengthSeconds,
                         testing::Values(RecodeCase{0, ""}, RecodeCase{-5, ""}, RecodeCase{5, "0:05"},
                                         RecodeCase{59, "0:59"}, RecodeCase{65, "1:05"}, RecodeCase{600, "10:00"},
                                         RecodeCase{3599, "59:59"}, RecodeCase{3600, "1:00:00"},
                                         RecodeCase{3661, "1:01:01"}, RecodeCase{36000, "10:00:00"},
                                         RecodeCase{360000, "100:00:00"}));

}  // namespace
