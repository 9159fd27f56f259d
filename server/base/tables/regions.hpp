#pragma once
// Region codes known to the server before it reads its configuration.
#include <array>
#include <string_view>

namespace Pavona::Tables {

// The content-region choices of the preferences page, in the order it offers them
// (alphabetical). Every one of them is also in ALL_REGION_CODES.
extern const std::array<std::string_view, 107> PREFERENCE_REGIONS;

// The officially assigned two-letter country codes (ISO 3166-1 alpha-2) in alphabetical
// order. The watch page lists those a widely allowed video is not allowed in.
extern const std::array<std::string_view, 249> ALL_REGION_CODES;

}  // namespace Pavona::Tables
