#pragma once
// The interface locales the server speaks: its offered languages, in the order the
// preferences page shows them.
#include <array>
#include <string_view>

namespace Pavona {

struct LocaleName {
  // Used exactly as written: "en-US", "de", "sr_Cyrl".
  std::string_view code;
  // The locale's name in its own language.
  std::string_view name;
};

// The 55 interface locales in their fixed order.
extern const std::array<LocaleName, 55> LOCALE_NAMES;

// The entry of a locale code (compared exactly), or null for a code the server does not speak.
const LocaleName* find_locale_name(std::string_view code);

}  // namespace Pavona
