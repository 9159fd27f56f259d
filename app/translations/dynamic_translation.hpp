#pragma once
// The rules that translate texts built from a fixed phrase and a value, when the tables of
// l10n.hpp miss them: a count before a unit ("3 个视频"), a name after a verb ("播放 " and a
// title), a port inside an error message, a size after a label. Each rule set tries its rules
// in a fixed order; the first that matches gives the result, and the value is never
// translated. A text no rule matches comes back unchanged (the Traditional set converts it
// whole with L10n::traditionalize).
//
// The phrases, spaces included, are the contract with the code that builds the texts; the
// catalogue languages express the same phrases as "{value}" templates.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::L10n {

// Chinese to English.
std::string translateDynamic(std::string_view text);
// English to Chinese: the service, picture-in-picture and file messages.
std::string translateDynamicToChinese(std::string_view text);
// Simplified to Traditional Chinese.
std::string translateDynamicToTraditional(std::string_view text);
// Chinese to Japanese.
std::string translateDynamicToJapanese(std::string_view text);

// `text` without its "," read as a whole decimal number (optional sign, ASCII digits only,
// within int64); nothing otherwise. Only used to tell a count of exactly 1.
std::optional<std::int64_t> numericValue(std::string_view text);

// The phrases shared with the catalogue languages.
namespace Phrases {

// Counted suffixes, in the order every rule set tries them.
inline constexpr std::array<std::string_view, 7> countedSuffixes{" 个最新视频", " 个已缓存视频", " 个收藏夹", " 个频道",
                                                                 " 个视频",     " 位订阅者",     " 次观看"};

// The prefixes of the catalogue rules, in order.
inline constexpr std::array<std::string_view, 13> catalogPrefixes{
    "打开收藏夹 ", "打开频道 ", "播放收藏 ", "播放 ",  "从此收藏夹移除 ",  "取消订阅 ",
    "订阅 ",       "图标：",    "颜色：",    "外观：", "画中画启动失败：", "画中画视频加载失败：",
    "本地占用 "};

inline constexpr std::string_view channelOfPrefix = "打开 ";
inline constexpr std::string_view channelOfSuffix = " 的频道";
inline constexpr std::string_view imageCacheUsed = "封面、头像和横幅 · 已使用 ";
inline constexpr std::string_view videosAndSize = " 个视频 · ";
inline constexpr std::string_view used = "已使用 ";
inline constexpr std::string_view limit = "，上限 ";
inline constexpr std::string_view cached = "已缓存 ";
inline constexpr std::string_view videosInTotal = " 个视频，共 ";
inline constexpr std::string_view total = "，共 ";
inline constexpr std::string_view changeQuality = "，可更换清晰度或删除本地缓存";
inline constexpr std::string_view portPrefix = "本地端口 ";
inline constexpr std::string_view portSuffix = " 已被其他进程占用。请关闭占用该端口的程序后重试。";
inline constexpr std::string_view deleteFolderPrefix = "将删除「";
inline constexpr std::string_view deleteFolderSuffix = "」及其中的收藏记录，其他收藏夹中的视频不受影响。";
inline constexpr std::string_view deleteCachedPrefix = "将删除 ";
inline constexpr std::string_view deleteCachedMarker = " 个已缓存视频";
inline constexpr std::array<std::string_view, 3> qualitySuffixes{"（高清，有声音）", "（有声音）", "（本地缓存）"};
// The endings of a service's failure: exited right after its launch, timed out while
// starting, and stopped by itself after it had been running.
inline constexpr std::array<std::string_view, 3> launchSuffixes{" 启动后立即退出。请查看设置中的日志目录。",
                                                                " 启动超时。请查看设置中的日志目录。",
                                                                " 意外退出。请查看设置中的日志目录。"};
inline constexpr std::string_view startFailed = " 启动失败：";
inline constexpr std::array<std::string_view, 2> unreadableStores{
    "无法读取本地收藏夹，原文件已保留。请检查文件后重新读取。",
    "无法读取本地订阅，原文件已保留。请检查文件后重新读取。"};

}  // namespace Phrases

}  // namespace Nimbrel::L10n
