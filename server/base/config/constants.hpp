#pragma once
// Fixed texts and paths of the configuration, named in one place.
#include <cstddef>
#include <string_view>

namespace Pavona {

// The configuration file read when PAVONA_CONFIG_FILE is absent, relative to the working
// directory.
inline constexpr std::string_view kDefaultConfigPath = "config/config.yml";

// Variables of the environment: the whole text, the file's path, and the prefix of the
// per-key overrides (followed by the key in upper case).
inline constexpr std::string_view kConfigTextVariable = "PAVONA_CONFIG";
inline constexpr std::string_view kConfigFileVariable = "PAVONA_CONFIG_FILE";
inline constexpr std::string_view kConfigKeyPrefix = "PAVONA_";

// The value a shipped example leaves in keys that every installation must change.
inline constexpr std::string_view kPlaceholderValue = "CHANGE_ME!!";

// Where the server relays a companion whose public address is not configured.
inline constexpr std::string_view kBuiltinCompanionPath = "/companion";

// Length of a companion key, in characters.
inline constexpr std::size_t kCompanionKeyLength = 16;

}  // namespace Pavona
