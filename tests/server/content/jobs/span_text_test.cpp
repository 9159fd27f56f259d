/*
 * Checks the text form of time spans over a table of inputs and exact outputs, from one nanosecond
 * to 36500 days and below zero.
 */
#include "server/content/jobs/span_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

struct SpanCase {
  Pavona::Core::Duration span;
  std::string text;
};

class SpanText : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanText, WritesDaysClockAndFraction) { EXPECT_EQ(Pavona::Jobs::span_text(GetParam().span), GetParam().text); }

// Days appear only from 24 hours on: 2048 minutes are 34 h 8 min, hence "1.10:08:00". A fraction
// takes nine digits or is left out, and the minus sign leads the whole text.
INSTANTIATE_TEST_SUITE_P(Spans, SpanText,
                         ::testing::Values(SpanCase{0s, "00:00:00"}, SpanCase{2min, "00:02:00"},
                                           SpanCase{30min, "00:30:00"}, SpanCase{23h + 59min + 59s, "23:59:59"},
                                           SpanCase{24h, "1.00:00:00"}, SpanCase{2048min, "1.10:08:00"},
                                           SpanCase{7s + 500ms, "00:00:07.500000000"},
                                           SpanCase{1ns, "00:00:00.000000001"}, SpanCase{-90s, "-00:01:30"},
                                           SpanCase{-(49h + 1ns), "-2.01:00:00.000000001"},
                                           SpanCase{36500 * 24h, "36500.00:00:00"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
