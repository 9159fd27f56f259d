/*
 * Checks the translation of phrases that carry a value, such as a count, a size, a port or a
 * channel name. Rows go through L10n::t with a language and are compared with the whole expected
 * sentence, grouped by target language. The last part tests L10n::numericValue, the reading of
 * numbers as whole values, on its own. The row groups share one parameterized test, so a new
 * phrase needs only a new row.
 */
#include "app/translations/dynamic_translation.hpp"

#include "app/translations/l10n.hpp"

#include <gtest/gtest.h>

using namespace Nimbrel;

namespace {

struct Rule {
  AppLanguage language;
  std::string text;
  // Where this equals the text, the row states that no rule may match and the input must come back
  // unchanged.
  std::string want;
};

void PrintTo(const Rule& r, std::ostream* out) { *out << rawValue(r.language) << " " << r.text; }

class DynamicTranslation : public ::testing::TestWithParam<Rule> {};

// Through L10n::t: the tables miss these texts, so the language's rule set answers.
TEST_P(DynamicTranslation, TranslatesThePhraseAndKeepsTheValue) {
  EXPECT_EQ(L10n::t(GetParam().text, GetParam().language), GetParam().want);
}

constexpr AppLanguage en = AppLanguage::english;
constexpr AppLanguage ja = AppLanguage::japanese;
constexpr AppLanguage hant = AppLanguage::zhHant;
constexpr AppLanguage hans = AppLanguage::zhHans;

// The singular goes with a value that reads as the whole number 1: "+1" gives "subscriber", while
// "1.0" is no whole number and gives "channels", as "0" gives "folders". The space before the
// counter is required, so "3个视频" stays as it is. "已缓存 3 个视频" without a size misses the longer
// cache phrase and matches only the plain count, with "已缓存 3" kept as its value. Names such as
// 科技频道 are carried over untranslated.
INSTANTIATE_TEST_SUITE_P(
    English, DynamicTranslation,
    ::testing::Values(
        Rule{en, "1 个视频", "1 video"}, Rule{en, "12 个视频", "12 videos"}, Rule{en, "1,000 次观看", "1,000 views"},
        Rule{en, "+1 位订阅者", "+1 subscriber"}, Rule{en, "1.0 个频道", "1.0 channels"},
        Rule{en, "0 个收藏夹", "0 folders"}, Rule{en, "1 个最新视频", "1 latest video"},
        Rule{en, "已缓存 3 个视频", "已缓存 3 videos"},
        Rule{en, "已缓存 3 个视频，共 1.2 GB", "Cached 3 videos, 1.2 GB"},
        Rule{en, "已缓存 1 个视频，共 80 MB", "Cached 1 video, 80 MB"},
        Rule{en, "已缓存 1080p，可更换清晰度或删除本地缓存",
             "Cached 1080p; choose another quality or remove the local copy"},
        Rule{en, "3 个视频 · 1.2 GB", "3 videos · 1.2 GB"}, Rule{en, "1 个视频 · 10 MB", "1 video · 10 MB"},
        Rule{en, "图标：书签", "Icon: 书签"}, Rule{en, "打开 科技频道 的频道", "Open 科技频道's channel"},
        Rule{en, "本地端口 38473 已被其他进程占用。请关闭占用该端口的程序后重试。",
             "Local port 38473 is already in use. Close the process using it and try again."},
        Rule{en, "将删除 3 个已缓存视频。收藏夹、订阅和观看记录不会受到影响。",
             "This will delete 3 cached videos. Folders, subscriptions, and watch history will not be affected."},
        Rule{en, "将删除 1 个已缓存视频。收藏夹、订阅和观看记录不会受到影响。",
             "This will delete 1 cached video. Folders, subscriptions, and watch history will not be affected."},
        Rule{en, "将删除「旅行」及其中的收藏记录，其他收藏夹中的视频不受影响。",
             "Delete “旅行” and its saved videos. Videos in other folders will not be affected."},
        Rule{en, "取消订阅 科技频道", "Unsubscribe from 科技频道"},
        Rule{en, "已使用 1.2 GB，上限 5 GB", "Used 1.2 GB, limit 5 GB"},
        Rule{en, "封面、头像和横幅 · 已使用 12 MB", "Thumbnails, avatars, and banners · 12 MB"},
        Rule{en, "1080p（高清，有声音）", "1080p (HD, with audio)"}, Rule{en, "720p（本地缓存）", "720p (local cache)"},
        Rule{en, "PostgreSQL 启动失败：code 1", "PostgreSQL failed to start: code 1"},
        Rule{en, "视频代理 启动超时。请查看设置中的日志目录。",
             "视频代理 timed out while starting. Check the log folder in Settings."},
        Rule{en, "本地服务 意外退出。请查看设置中的日志目录。",
             "本地服务 stopped unexpectedly. Check the log folder in Settings."},
        Rule{en, "无法读取本地订阅，原文件已保留。请检查文件后重新读取。\n/data/subscriptions.json",
             "The local subscriptions could not be read. The original file was preserved. Check it, "
             "then reload.\n/data/subscriptions.json"},
        Rule{en, "3个视频", "3个视频"}));

// Messages that arrive in English are turned into Chinese even for zhHans. The part after the
// colon, such as "timeout", is passed through as it came.
INSTANTIATE_TEST_SUITE_P(
    ToChinese, DynamicTranslation,
    ::testing::Values(Rule{hans, "PostgreSQL failed to start: code 1", "PostgreSQL 启动失败：code 1"},
                      Rule{hans, "Picture in Picture failed to start: timeout", "画中画启动失败：timeout"},
                      Rule{hans, "Nimbrel Server exited immediately after launch. Check the log folder in Settings.",
                           "Nimbrel Server 启动后立即退出。请查看设置中的日志目录。"},
                      // Normalised first, then translated by the language's own rules.
                      Rule{ja, "PostgreSQL failed to start: code 1", "PostgreSQL を起動できませんでした: code 1"}));

// Chinese needs no singular form, so 1 and 3 take the same wording. Only the phrase around a value
// is converted: the channel name 科技频道 keeps its simplified characters between 開啟 and 的頻道.
INSTANTIATE_TEST_SUITE_P(Traditional, DynamicTranslation,
                         ::testing::Values(Rule{hant, "3 个视频", "3 個影片"}, Rule{hant, "1 个视频", "1 個影片"},
                                           Rule{hant, "播放 我的视频", "播放 我的视频"},
                                           Rule{hant, "打开 科技频道 的频道", "開啟 科技频道 的頻道"},
                                           Rule{hant, "将删除「旅行」及其中的收藏记录，其他收藏夹中的视频不受影响。",
                                                "將刪除「旅行」及其中收藏的影片。其他收藏夾中的影片不受影響。"}));

// The rest after an icon prefix is itself looked up, so 书签 becomes ブックマーク, whereas the title after
// 播放 is kept as the user's own text. In the combined line the count is translated and the size
// after the dot is kept.
INSTANTIATE_TEST_SUITE_P(
    Japanese, DynamicTranslation,
    ::testing::Values(
        Rule{ja, "1 个视频", "1 件の動画"}, Rule{ja, "图标：书签", "アイコン: ブックマーク"},
        Rule{ja, "播放 我的视频", "再生: 我的视频"},
        Rule{ja, "本地端口 38473 已被其他进程占用。请关闭占用该端口的程序后重试。",
             "ローカルポート 38473 は他のプロセスで使用中です。そのプロセスを終了してから再試行してください。"},
        Rule{ja, "PostgreSQL 启动失败：code 1", "PostgreSQL を起動できませんでした: code 1"},
        Rule{ja, "3 个视频 · 1.2 GB", "3 件の動画 · 1.2 GB"},
        Rule{ja, "已缓存 3 个视频，共 1.2 GB", "キャッシュ済み: 3 件の動画、合計 1.2 GB"},
        Rule{ja, "1080p（有声音）", "1080p（音声あり）"}, Rule{ja, "3个视频", "3个视频"}));

TEST(DynamicTranslation, TraditionalPrefixTranslatesATableKeyRest) {
  // The expected text is built from the table, so rewording the entry for 书签 doesn't break this
  // test. A missing key makes at() throw, which fails the test.
  EXPECT_EQ(L10n::t("图标：书签", hant), "圖示：" + L10n::traditional().at("书签"));
}

struct Number {
  std::string text;
  std::optional<std::int64_t> want;
};

class NumericValue : public ::testing::TestWithParam<Number> {};

TEST_P(NumericValue, ReadsWholeNumbersOnly) {
  // Number has no PrintTo, so the streamed text is what identifies a failing row.
  EXPECT_EQ(L10n::numericValue(GetParam().text), GetParam().want) << GetParam().text;
}

// Commas are dropped wherever they stand, so ",1," reads as 1, but a space, a lone sign or a
// full-width digit is refused. Both ends of the 64-bit range are accepted; one more than the
// maximum, 9223372036854775808, gives nullopt instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(Texts, NumericValue,
                         ::testing::Values(Number{"1", 1}, Number{"+1", 1}, Number{"-1", -1}, Number{"1,000", 1000},
                                           Number{",1,", 1}, Number{"1.0", std::nullopt}, Number{"", std::nullopt},
                                           Number{"+", std::nullopt}, Number{" 1", std::nullopt},
                                           Number{"9223372036854775807", INT64_MAX},
                                           Number{"-9223372036854775808", INT64_MIN},
                                           Number{"9223372036854775808", std::nullopt}, Number{"１", std::nullopt}));

}  // namespace
