#pragma once
// The appearance choice of every window: follow the system, light or dark, stored under
// "appAppearance" as its raw value.
#include "app/platform/user_defaults.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace Nimbrel {

enum class AppAppearance { system, light, dark };

const std::array<AppAppearance, 3>& allAppAppearances();
// "system", "light", "dark".
std::string_view rawValue(AppAppearance appearance);
// The title's source text ("跟随系统", "亮色", "暗色"), translated where it is shown.
std::string_view title(AppAppearance appearance);
// Exactly one of the three raw values; nothing otherwise.
std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view text);

// The stored appearance, read afresh; `system` when nothing or another text is stored.
AppAppearance currentAppAppearance(const Platform::UserDefaults& defaults);
AppAppearance currentAppAppearance();

}  // namespace Nimbrel
