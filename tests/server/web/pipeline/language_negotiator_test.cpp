/*
 * Feeds language headers to a negotiator built over a small list of locale codes and compares the
 * one code it picks, or none, with the expected answer. Each table entry runs through a fresh
 * negotiator, so the cases don't depend on each other. The two tests after the table size their
 * headers from the negotiator's own limits, so they keep hitting the edge when those limits
 * change.
 */
#include "server/web/pipeline/language_negotiator.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Pavona::Pipeline::LanguageNegotiator;

// A few of the server's own locale codes, with their mixed forms.
const std::vector<std::string> kCodes = {"ar", "de", "en-US", "es", "pt", "pt-BR", "sr", "sr_Cyrl", "zh-CN", "zh-TW"};

struct NegotiationCase {
  const char* name;
  std::string header;
  std::optional<std::string> want;
};

// gtest picks this up by argument lookup when it prints a failing parameter; without it the struct
// would appear as raw bytes.
void PrintTo(const NegotiationCase& c, std::ostream* out) { *out << c.name; }

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, PicksTheBestLocale) {
  LanguageNegotiator negotiator(kCodes);
  EXPECT_EQ(negotiator.best(GetParam().header), GetParam().want);
}

// A range without q weighs 1. In "fr, es, de" the three tie and fr has no code, so es wins by
// position; with q=0.5, 0.8 and 0.1 position doesn't matter and de wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, Negotiation,
    ::testing::Values(NegotiationCase{"ExactCode", "de", "de"}, NegotiationCase{"CaseDoesNotCount", "ZH-tw", "zh-TW"},
                      NegotiationCase{"UnderscoreCodeMatchesHyphenRange", "sr-cyrl", "sr_Cyrl"},
                      NegotiationCase{"RegionFallsBackToItsLanguage", "de-AT", "de"},
                      NegotiationCase{"LanguageFindsARegionalCode", "en", "en-US"},
                      NegotiationCase{"ExactBeatsLanguageOnly", "pt-BR", "pt-BR"},
                      NegotiationCase{"LanguageOnlyPrefersTheBareCode", "pt-AO", "pt"},
                      NegotiationCase{"FirstInHeaderOrderOnEqualQuality", "fr, es, de", "es"},
                      NegotiationCase{"HigherQualityWins", "es;q=0.5, de;q=0.8, ar;q=0.1", "de"},
                      NegotiationCase{"QualityZeroNeverMatches", "de;q=0, xx", std::nullopt},
                      NegotiationCase{"UnknownThenKnown", "fr-FR, fr;q=0.9, ar;q=0.8", "ar"},
                      NegotiationCase{"BlanksAndEmptyPieces", "  ,, de ;  q=0.7 ,", "de"},
                      NegotiationCase{"WildcardIsSkipped", "*, es;q=0.1", "es"},
                      NegotiationCase{"MalformedQualitySkipsTheRange", "de;q=high, es;q=0.2", "es"},
                      NegotiationCase{"QualityAboveOneIsMalformed", "de;q=1.5, es;q=0.2", "es"},
                      NegotiationCase{"MalformedRangeIsSkipped", "d3, <es>, ar;q=0.1", "ar"},
                      NegotiationCase{"OverlongSubtagIsSkipped", "deutschland-x, es;q=0.3", "es"},
                      NegotiationCase{"NothingMatches", "fr, it", std::nullopt},
                      NegotiationCase{"EmptyHeader", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NegotiationBounds, RangesPastTheLimitAreNotRead) {
  LanguageNegotiator negotiator(kCodes);
  std::string header;
  // These ranges use up the whole allowance, so a "de" after them goes unseen although its quality
  // of 1 beats 0.9.
  for (std::size_t i = 0; i < LanguageNegotiator::kMaxRanges; ++i) header += "fr;q=0.9, ";
  EXPECT_EQ(negotiator.best(header + "de"), std::nullopt);
  EXPECT_EQ(negotiator.best("de, " + header), "de");
}

TEST(NegotiationBounds, AnOverlongHeaderIsCutAtARangeBoundary) {
  LanguageNegotiator negotiator(kCodes);
  // One long malformed range fills the bound; "de" after it lies beyond, "es" before it counts.
  const std::string filler(LanguageNegotiator::kMaxHeaderSize, 'x');
  EXPECT_EQ(negotiator.best(filler + ", de"), std::nullopt);
  // The cut falls inside the filler, so es with q=0.1 wins over a "de" of quality 1.
  EXPECT_EQ(negotiator.best("es;q=0.1, " + filler + ", de"), "es");
}

}  // namespace
