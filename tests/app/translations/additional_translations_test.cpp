/*
 * Pins how translate() fills a catalogue's templates from a Chinese text, and which file contents
 * parseCatalog() accepts as a catalogue. The translation cases share one small catalogue and
 * compare whole results; a separate test uses an empty one. The file cases check acceptance alone,
 * not the parsed entries.
 */
#include "app/translations/additional_translations.hpp"

#include <gtest/gtest.h>

using namespace Nimbrel;
using AdditionalTranslations::Catalog;
using AdditionalTranslations::translate;

namespace {

// A small catalogue with the entries the rules look up, in a made-up language.
const Catalog kCatalog{
    {"刚刚", "JUST NOW"},
    {"书签", "BOOKMARK"},
    {"{value} 个视频", "{value} VIDEOS"},
    {"单数：{value} 个视频", "{value} VIDEO"},
    {"{value} 次观看", "{value} VIEWS"},
    {"单数：{value} 次观看", "{value} VIEW"},
    {"图标：{value}", "ICON {value}"},
    {"播放 {value}", "PLAY {value}"},
    {"打开 {value} 的频道", "CHANNEL OF {value}"},
    {"已缓存 {value}", "CACHED {value}"},
    {"，共 ", ", TOTAL "},
    {"，可更换清晰度或删除本地缓存", "; CHANGE OR REMOVE"},
    {"已使用 {value}", "USED {value}"},
    {"，上限 ", " OF "},
    {"将删除 {value} 个已缓存视频", "DELETE {value} CACHED VIDEOS"},
    {"单数：将删除 {value} 个已缓存视频", "DELETE {value} CACHED VIDEO"},
    {"（本地缓存）", " (LOCAL)"},
    {"{value} 启动超时。请查看设置中的日志目录。", "{value} TIMED OUT"},
    {" 启动失败：", " FAILED: "},
    {"无法读取本地订阅，原文件已保留。请检查文件后重新读取。", "SUBSCRIPTIONS UNREADABLE"},
    {"本地端口 {value} 已被其他进程占用。请关闭占用该端口的程序后重试。", "PORT {value} BUSY"},
    {"播放 我的视频", "EXACT ENTRY"},
};

struct Case {
  std::string text;
  std::string want;
};

class CatalogRules : public ::testing::TestWithParam<Case> {};

// The cases share kCatalog, so a new entry there can change others: "图标：星标" keeps its last word
// only because "星标" has no entry.
TEST_P(CatalogRules, FillsTheTemplates) { EXPECT_EQ(translate(GetParam().text, kCatalog), GetParam().want); }

// "1 个视频" takes the key marked "单数：" and gives "1 VIDEO", while "1,0 次观看" stays plural because the
// whole number text counts, not its first digit. A captured value is translated in turn: "已缓存 3
// 个视频，共 1.2 GB" turns its inner "3 个视频" into "3 VIDEOS". An exact entry wins over a template, as
// "播放 我的视频" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogRules,
    ::testing::Values(Case{"刚刚", "JUST NOW"}, Case{"没有的文本", "没有的文本"}, Case{"1 个视频", "1 VIDEO"},
                      Case{"2 个视频", "2 VIDEOS"}, Case{"1,000 次观看", "1,000 VIEWS"},
                      Case{"1,0 次观看", "1,0 VIEWS"}, Case{"3 个视频 · 1.2 GB", "3 VIDEOS · 1.2 GB"},
                      Case{"图标：书签", "ICON BOOKMARK"}, Case{"图标：星标", "ICON 星标"},
                      Case{"播放 我的视频", "EXACT ENTRY"}, Case{"播放 你的视频", "PLAY 你的视频"},
                      // A prefix whose template is missing: the key itself, filled.
                      Case{"打开收藏夹 旅行", "打开收藏夹 旅行"}, Case{"打开 科技 的频道", "CHANNEL OF 科技"},
                      Case{"已缓存 1080p，可更换清晰度或删除本地缓存", "CACHED 1080p; CHANGE OR REMOVE"},
                      Case{"已缓存 3 个视频，共 1.2 GB", "CACHED 3 VIDEOS, TOTAL 1.2 GB"},
                      Case{"已使用 1 GB，上限 2 GB", "USED 1 GB OF 2 GB"},
                      Case{"将删除 1 个已缓存视频。其余不变。", "DELETE 1 CACHED VIDEO"},
                      Case{"将删除 4 个已缓存视频。", "DELETE 4 CACHED VIDEOS"},
                      Case{"720p（本地缓存）", "720p (LOCAL)"},
                      Case{"视频代理 启动超时。请查看设置中的日志目录。", "视频代理 TIMED OUT"},
                      Case{"PostgreSQL 启动失败：code 1", "PostgreSQL FAILED: code 1"},
                      Case{"无法读取本地订阅，原文件已保留。请检查文件后重新读取。\n/a/b.json",
                           "SUBSCRIPTIONS UNREADABLE\n/a/b.json"},
                      Case{"本地端口 38473 已被其他进程占用。请关闭占用该端口的程序后重试。", "PORT 38473 BUSY"}));

TEST(AdditionalTranslations, ALanguageWithoutACatalogueKeepsItsTexts) {
  EXPECT_EQ(translate("刚刚", Catalog{}), "刚刚");
  // The singular key is chosen before the lookup; with no entry the key itself is filled, so its
  // "单数：" marker shows in the result.
  EXPECT_EQ(translate("1 个视频", Catalog{}), "单数：1 个视频");
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct File {
  std::string name;
  std::string bytes;
  bool accepted;
};

// GoogleTest finds this through the namespace of File and prints the name in place of the bytes,
// which may be invalid UTF-8 or over a million characters long.
void PrintTo(const File& f, std::ostream* out) { *out << f.name; }

class CatalogFiles : public ::testing::TestWithParam<File> {};

TEST_P(CatalogFiles, AcceptOnlyAnObjectOfStrings) {
  EXPECT_EQ(AdditionalTranslations::parseCatalog(GetParam().bytes).has_value(), GetParam().accepted);
}

// Each rejected file breaks one rule. "TooLarge" is well-formed JSON of 1,048,576 letters plus 8
// bytes around them, so only its size can refuse it. "InvalidUtf8" needs an ordinary literal,
// since a raw one would keep \xff as four characters. An empty object and an empty translation are
// both accepted.
INSTANTIATE_TEST_SUITE_P(Files, CatalogFiles,
                         ::testing::Values(File{"Object", R"({"刚刚":"방금","a":""})", true}, File{"Empty", "{}", true},
                                           File{"Array", R"(["a"])", false}, File{"NumberValue", R"({"a":1})", false},
                                           File{"Nested", R"({"a":{"b":"c"}})", false},
                                           File{"Duplicate", R"({"a":"b","a":"c"})", false},
                                           File{"NotJson", "刚刚=방금", false},
                                           File{"InvalidUtf8", "{\"a\":\"\xff\"}", false},
                                           File{"TooLarge", "{\"a\":\"" + std::string(1 << 20, 'x') + "\"}", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
