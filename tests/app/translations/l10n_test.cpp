/*
 * Checks the translation tables and the order in which L10n::t consults them. The global
 * environment first points the resource bundle at the source tree and the settings at a temporary
 * folder. The table tests then compare key sets, placeholders and the reverse table from English
 * to Chinese. Lookup rows pass an explicit language, and the last tests cover the stored language
 * and the wording of the Traditional table.
 */
#include "app/translations/l10n.hpp"

#include "app/platform/settings_table.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/additional_translations.hpp"
#include "tests/app/test_files.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

using namespace Nimbrel;

namespace {

// The catalogues of the source tree's resource bundle, and the user's settings in a folder of
// the test's own, before anything reads either.
class TranslationEnvironment : public ::testing::Environment {
 public:
  // GoogleTest calls this after the parameter rows have been built and before the first test, so
  // the rows must not read a catalogue themselves.
  void SetUp() override {
    ResourceBundle::useLocation(TestSupport::in_source("app/resources"));
    ::setenv("XDG_CONFIG_HOME", (config_.path() / "config").c_str(), 1);
  }

 private:
  NimbrelTest::TempFolder config_{"nimbrel-l10n"};
};
// Registered during static initialization, so no main of its own is needed. GoogleTest takes
// ownership of the environment, which must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TranslationEnvironment);

TEST(L10nTables, EnglishAndJapaneseHaveTheSame284Keys) {
  // Equal sizes together with the loop below prove equal key sets: if Japanese holds each English
  // key and has no more entries, it has no key of its own. Adding a key means changing this count
  // and the others in the file.
  ASSERT_EQ(L10n::english().size(), 284u);
  EXPECT_EQ(JapaneseTranslations::strings().size(), 284u);
  EXPECT_EQ(L10n::traditional().size(), 284u);
  for (const auto& [key, value] : L10n::english()) {
    EXPECT_TRUE(JapaneseTranslations::strings().contains(key)) << key;
    EXPECT_FALSE(value.empty()) << key;
  }
}

TEST(L10nTables, EveryKeyIsInEveryCatalogue) {
  const AdditionalTranslations::Catalogs& catalogs = AdditionalTranslations::catalogs();
  ASSERT_EQ(catalogs.size(), 4u);
  for (const auto& [code, catalog] : catalogs) {
    for (const auto& [key, value] : L10n::english()) EXPECT_TRUE(catalog.contains(key)) << code << ": " << key;
    // Every template carries its value, and every counted one its singular.
    for (const auto& [key, value] : catalog) {
      if (key.find("{value}") != std::string::npos) {
        EXPECT_NE(value.find("{value}"), std::string::npos) << code << ": " << key;
      }
      // These prefixes mark counted phrases. A key "{value} 个视频", for example, needs "单数：{value}
      // 个视频" beside it in the same catalogue.
      if (key.starts_with("{value} 个") || key.starts_with("{value} 位") || key.starts_with("{value} 次") ||
          key.starts_with("将删除 {value}")) {
        EXPECT_TRUE(catalog.contains("单数：" + key)) << code << ": " << key;
      }
    }
  }
  EXPECT_EQ(AdditionalTranslations::playerCatalogs().at("de").at("暂停"), "Pause");
}

// An English value shared by several Chinese keys has no single way back, so it is left out: both
// 保存 and 收藏 give "Save". Ten keys drop out, which fits five values with two keys each, and 274
// remain.
TEST(L10nTables, SharedEnglishValuesAreLeftOutOfTheReverseTable) {
  for (const char* shared : {"Remove Local Cache", "Status", "Save", "Back", "Return Home"})
    EXPECT_FALSE(L10n::chineseByEnglish().contains(shared)) << shared;
  EXPECT_EQ(L10n::chineseByEnglish().size(), 284u - 10u);
  EXPECT_EQ(L10n::chineseByEnglish().at("Just now"), "刚刚");
}

struct Lookup {
  AppLanguage language;
  std::string text;
  std::string want;
};

void PrintTo(const Lookup& l, std::ostream* out) { *out << rawValue(l.language) << " " << l.text; }

class L10nLookup : public ::testing::TestWithParam<Lookup> {};

TEST_P(L10nLookup, FollowsTheLookupOrder) { EXPECT_EQ(L10n::t(GetParam().text, GetParam().language), GetParam().want); }

// English input is first taken back to Chinese, so "Video Cache" reaches 影片快取 by way of 视频缓存.
// "Save" is ambiguous and stays "Save" even in zhHans. A text that matches nothing, such as a
// video title, comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, L10nLookup,
    ::testing::Values(
        Lookup{AppLanguage::english, "保存", "Save"}, Lookup{AppLanguage::english, "收藏", "Save"},
        Lookup{AppLanguage::english, "Save", "Save"}, Lookup{AppLanguage::zhHans, "Save", "Save"},
        Lookup{AppLanguage::zhHans, "Just now", "刚刚"}, Lookup{AppLanguage::zhHans, "刚刚", "刚刚"},
        Lookup{AppLanguage::english, "运行状态", "Status"}, Lookup{AppLanguage::zhHant, "视频缓存", "影片快取"},
        Lookup{AppLanguage::zhHant, "Video Cache", "影片快取"}, Lookup{AppLanguage::zhHant, "本地服务", "本機服務"},
        Lookup{AppLanguage::zhHant, "设置", "設定"}, Lookup{AppLanguage::zhHant, "播放列表", "播放清單"},
        Lookup{AppLanguage::zhHant, "我的视频", "我的影片"}, Lookup{AppLanguage::japanese, "刚刚", "たった今"},
        Lookup{AppLanguage::japanese, "Just now", "たった今"}, Lookup{AppLanguage::japanese, "运行状态", "稼働状況"},
        Lookup{AppLanguage::japanese, "状态", "状態"}, Lookup{AppLanguage::japanese, "App 语言", "アプリの言語"},
        Lookup{AppLanguage::japanese, "聚焦搜索（⌘K）", "検索欄にフォーカス（⌘K）"},
        Lookup{AppLanguage::english, "聚焦搜索（⌘F）", "Focus Search (⌘F)"},
        Lookup{AppLanguage::english, "名称不能超过 80 个字符", "Names can contain up to 80 characters"},
        Lookup{AppLanguage::korean, "刚刚", "방금"}, Lookup{AppLanguage::korean, "Just now", "방금"},
        Lookup{AppLanguage::german, "2 个视频", "2 Videos"}, Lookup{AppLanguage::thai, "一段视频标题", "一段视频标题"},
        Lookup{AppLanguage::english, "一段视频标题", "一段视频标题"},
        Lookup{AppLanguage::japanese, "一段视频标题", "一段视频标题"}));

TEST(L10n, ReadsTheStoredLanguageAtEveryCall) {
  Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
  // The standard defaults are shared by the whole process, so the key is cleared first to start
  // from the fallback language.
  defaults.remove(Platform::Settings::appLanguage.key);
  EXPECT_EQ(L10n::t("Just now"), "刚刚");
  defaults.set(Platform::Settings::appLanguage.key, "english");
  EXPECT_EQ(L10n::t("刚刚"), "Just now");
  defaults.set(Platform::Settings::appLanguage.key, "japanese");
  EXPECT_EQ(L10n::t("刚刚"), "たった今");
  // "ja" is a language code and not a raw value, so the reading falls back to zhHans instead of
  // staying Japanese.
  defaults.set(Platform::Settings::appLanguage.key, "ja");
  EXPECT_EQ(L10n::t("Just now"), "刚刚");
  // Failed EXPECT checks don't end the test, so this clean-up still runs after them and later
  // tests find no stored language.
  defaults.remove(Platform::Settings::appLanguage.key);
}

TEST(L10n, TraditionalTableConvertsEveryKeyWithTheWordSwaps) {
  EXPECT_EQ(L10n::traditional().at("数据与缓存"), "資料與快取");
  EXPECT_EQ(L10n::traditional().at("频道与订阅"), "頻道與訂閱");
  // Converting character by character would give 視頻 and 緩存; the table must hold the Taiwanese
  // words 影片 and 快取 instead.
  for (const auto& [key, value] : L10n::traditional()) {
    EXPECT_EQ(value.find("視頻"), std::string::npos) << key;
    EXPECT_EQ(value.find("緩存"), std::string::npos) << key;
  }
}

}  // namespace
