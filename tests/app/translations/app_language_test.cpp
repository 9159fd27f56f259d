/*
 * Checks the strings tied to AppLanguage and the rule for choosing the current one. Table rows
 * match a language to its raw value, code and server locale, and parse the raw value back. The
 * second half stores a setting in a defaults file in a temporary folder, reads it through
 * currentAppLanguage, then overwrites it and reads again.
 */
#include "app/translations/app_language.hpp"

#include "app/platform/settings_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/test_files.hpp"

namespace fs = std::filesystem;
using namespace Nimbrel;

namespace {

struct LanguageRow {
  AppLanguage language;
  std::string raw;
  std::string code;
  std::string server;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LanguageRow.
void PrintTo(const LanguageRow& r, std::ostream* out) { *out << r.raw; }

class AppLanguageRows : public ::testing::TestWithParam<LanguageRow> {};

TEST_P(AppLanguageRows, RawValueCodeAndParseAgree) {
  EXPECT_EQ(rawValue(GetParam().language), GetParam().raw);
  EXPECT_EQ(languageCode(GetParam().language), GetParam().code);
  EXPECT_EQ(serverLocale(GetParam().language), GetParam().server);
  EXPECT_EQ(appLanguageFromRawValue(GetParam().raw), GetParam().language);
}

// Thai has the server locale en-US, the same as English, so a server locale can't be turned back
// into a language.
INSTANTIATE_TEST_SUITE_P(Languages, AppLanguageRows,
                         ::testing::Values(LanguageRow{AppLanguage::zhHans, "zhHans", "zh-Hans", "zh-CN"},
                                           LanguageRow{AppLanguage::zhHant, "zhHant", "zh-Hant", "zh-TW"},
                                           LanguageRow{AppLanguage::english, "english", "en", "en-US"},
                                           LanguageRow{AppLanguage::japanese, "japanese", "ja", "ja"},
                                           LanguageRow{AppLanguage::korean, "korean", "ko", "ko"},
                                           LanguageRow{AppLanguage::german, "german", "de", "de"},
                                           LanguageRow{AppLanguage::spanish, "spanish", "es", "es"},
                                           LanguageRow{AppLanguage::thai, "thai", "th", "en-US"}));

// Comparing whole vectors checks order and count together, so a language added to the list has to
// be added here at the same place.
TEST(AppLanguage, CasesAreListedInDeclarationOrder) {
  std::vector<std::string> raws;
  for (const AppLanguage language : allAppLanguages()) raws.emplace_back(rawValue(language));
  EXPECT_EQ(raws, (std::vector<std::string>{"zhHans", "zhHant", "english", "japanese", "korean", "german", "spanish",
                                            "thai"}));
}

struct StoredCase {
  std::string name;
  // nullopt leaves the key unwritten, a different case from a stored string that matches no
  // language.
  std::optional<std::string> stored;
  AppLanguage want;
};

void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class CurrentAppLanguage : public ::testing::TestWithParam<StoredCase> {};

TEST_P(CurrentAppLanguage, ReadsTheSettingAndFallsBackToSimplifiedChinese) {
  const NimbrelTest::TempFolder folder("nimbrel-language");
  Platform::UserDefaults defaults(folder / "defaults.json");
  if (GetParam().stored) defaults.set(Platform::Settings::appLanguage.key, *GetParam().stored);
  EXPECT_EQ(currentAppLanguage(defaults), GetParam().want);
  // Each reading sees the latest value.
  defaults.set(Platform::Settings::appLanguage.key, "korean");
  EXPECT_EQ(currentAppLanguage(defaults), AppLanguage::korean);
}

// Only an exact raw value counts: zh-Hant is the code of a supported language, yet it falls back
// to zhHans, as do a capital letter and a leading space. The names end up in the test names, so
// they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Stored, CurrentAppLanguage,
                         ::testing::Values(StoredCase{"Nothing", std::nullopt, AppLanguage::zhHans},
                                           StoredCase{"Japanese", "japanese", AppLanguage::japanese},
                                           StoredCase{"LanguageCode", "zh-Hant", AppLanguage::zhHans},
                                           StoredCase{"OtherCase", "English", AppLanguage::zhHans},
                                           StoredCase{"ShortCode", "ja", AppLanguage::zhHans},
                                           StoredCase{"Padded", " thai", AppLanguage::zhHans}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
