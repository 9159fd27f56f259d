#pragma once
// Every setting the application keeps in the user defaults, in one table: its key in the
// file, its kind and what it reads as when nothing, or a value of another kind, is stored.
#include "app/platform/user_defaults.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Platform {

enum class SettingKind { text, flag, integer, json };

template <SettingKind Kind, class Value>
struct Setting {
  static constexpr SettingKind kind = Kind;
  std::string_view key;
  Value fallback;
};

// A text without a default reads as absent when none is stored; json settings have no default.
using TextSetting = Setting<SettingKind::text, std::optional<std::string_view>>;
using FlagSetting = Setting<SettingKind::flag, bool>;
using IntegerSetting = Setting<SettingKind::integer, std::int64_t>;
using JsonSetting = Setting<SettingKind::json, std::nullopt_t>;

namespace Settings {
// The interface language's and the appearance's raw values.
inline constexpr TextSetting appLanguage{"appLanguage", "zhHans"};
inline constexpr TextSetting appAppearance{"appAppearance", "system"};
inline constexpr FlagSetting sidebarExpanded{"sidebarExpanded", true};
inline constexpr FlagSetting videoAutoplay{"videoAutoplayEnabled", true};
inline constexpr FlagSetting updaterAutomaticChecks{"updaterAutomaticallyChecks", true};
// Seconds since 1970 of the last update check; 0 for never.
inline constexpr IntegerSetting updaterLastCheck{"updaterLastCheckTime", 0};
// The video of a channel notification clicked while no window was open.
inline constexpr TextSetting pendingChannelNotificationVideoID{"pendingChannelNotificationVideoID", std::nullopt};
inline constexpr JsonSetting watchHistory{"recentlyWatchedVideos", std::nullopt};
inline constexpr JsonSetting watchTime{"videoWatchTime.v1", std::nullopt};
}  // namespace Settings

inline std::optional<std::string> read(const UserDefaults& defaults, const TextSetting& setting) {
  if (auto stored = defaults.string(setting.key)) return stored;
  if (setting.fallback) return std::string(*setting.fallback);
  return std::nullopt;
}
inline bool read(const UserDefaults& defaults, const FlagSetting& setting) {
  return defaults.boolean(setting.key).value_or(setting.fallback);
}
inline std::int64_t read(const UserDefaults& defaults, const IntegerSetting& setting) {
  return defaults.integer(setting.key).value_or(setting.fallback);
}
inline std::optional<boost::json::value> read(const UserDefaults& defaults, const JsonSetting& setting) {
  return defaults.json(setting.key);
}

// A choice among named values kept as its raw text (the language, the appearance): the stored
// one, else the setting's default when nothing is stored or the text names no choice.
template <class Choice>
Choice readChoice(const UserDefaults& defaults, const TextSetting& setting,
                  std::optional<Choice> (*fromRawValue)(std::string_view)) {
  if (const auto stored = defaults.string(setting.key)) {
    if (const auto choice = fromRawValue(*stored)) return *choice;
  }
  return *fromRawValue(*setting.fallback);
}

}  // namespace Nimbrel::Platform
