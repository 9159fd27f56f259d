// Which of video.js's translations the player of a page in each locale loads: the locale's own,
// one of the same language, or none (English, or a language video.js does not speak); and every
// shipped locale's choice is a file video.js ships, registering the code the page names.
#include "server/pages/watch/player_language.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Pavona::Frontend::player_language;

struct Case {
  std::string locale;
  std::string want;
};

class PlayerLanguage : public testing::TestWithParam<Case> {};

TEST_P(PlayerLanguage, ChoosesVideoJsTranslation) {
  EXPECT_EQ(player_language(GetParam().locale), GetParam().want) << GetParam().locale;
}

const Case kCases[] = {Case{"de", "de"},    Case{"pt-BR", "pt-BR"}, Case{"zh-TW", "zh-TW"}, Case{"hu-HU", "hu"},
                       Case{"nb-NO", "nb"}, Case{"sr_Cyrl", "sr"},  Case{"pt", "pt-BR"},    Case{"en-US", ""},
                       Case{"eo", ""},      Case{"", ""},           Case{"zh", "zh-CN"}};

INSTANTIATE_TEST_SUITE_P(Locales, PlayerLanguage, testing::ValuesIn(kCases));

// Pages of every locale in turn, each twice in a row and again after the others, as one server
// writes them: each gets its own locale's choice whatever came before.
TEST(PlayerLanguageInTurn, EachLocaleGetsItsOwnWhateverCameBefore) {
  for (int round = 0; round < 2; ++round)
    for (const Case& c : kCases)
      for (int again = 0; again < 2; ++again) EXPECT_EQ(player_language(c.locale), c.want) << c.locale;
}

TEST(PlayerLanguageFiles, EveryShippedLocaleNamesAFileThatRegistersItsCode) {
  int translated = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(NIMBREL_SHIPPED_LOCALES)) {
    const std::string locale = entry.path().stem().string();
    const std::string code{player_language(locale)};
    if (code.empty()) continue;
    ++translated;
    const fs::path file = fs::path(NIMBREL_NODE_MODULES) / "video.js/dist/lang" / (code + ".js");
    std::ifstream in(file);
    ASSERT_TRUE(in) << locale << ": " << file;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("videojs.addLanguage('" + code + "'"), std::string::npos) << locale << ": " << file;
  }
  EXPECT_GT(translated, 20);
}

}  // namespace
