/*
 * Maps the appearance choices to their stored text and title through one table, and reads the
 * current choice from the user defaults. Nothing is cached, so each call sees the latest stored
 * value.
 */
#include "app/settings/app_appearance.hpp"

#include "app/platform/settings_table.hpp"

namespace Nimbrel {

namespace {

struct Row {
  AppAppearance appearance;
  std::string_view raw;
  std::string_view title;
};

// The rows must stay in the order of the enum, because rawValue and title use the enum value as
// the index: `dark` is 2 and reads the third row.
constexpr std::array<Row, 3> kRows{{
    {AppAppearance::system, "system", "跟随系统"},
    {AppAppearance::light, "light", "亮色"},
    {AppAppearance::dark, "dark", "暗色"},
}};

}  // namespace

const std::array<AppAppearance, 3>& allAppAppearances() {
  static const std::array<AppAppearance, 3> all{AppAppearance::system, AppAppearance::light, AppAppearance::dark};
  return all;
}

std::string_view rawValue(AppAppearance appearance) { return kRows[static_cast<std::size_t>(appearance)].raw; }

std::string_view title(AppAppearance appearance) { return kRows[static_cast<std::size_t>(appearance)].title; }

// The match is exact, so "Dark" gives nothing.
std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view text) {
  for (const Row& row : kRows)
    if (row.raw == text) return row.appearance;
  return std::nullopt;
}

AppAppearance currentAppAppearance(const Platform::UserDefaults& defaults) {
  return Platform::readChoice(defaults, Platform::Settings::appAppearance, appAppearanceFromRawValue);
}

AppAppearance currentAppAppearance() { return currentAppAppearance(Platform::UserDefaults::standard()); }

}  // namespace Nimbrel
