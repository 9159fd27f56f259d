/*
 * Splits the build's version text at its first dash and derives the footer texts and the asset
 * version from the two parts.
 */
#include "server/pages/layout/build_constants.hpp"

#include "server/base/statistics/software_info.hpp"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace Pavona::Frontend {
namespace {

bool is_commit(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string hex8(std::uint32_t value) {
  char out[9];
  std::snprintf(out, sizeof out, "%08x", value);
  return out;
}

// The software version reads "<date>-<commit>".
std::string version_part(bool date) {
  const std::string version = Statistics::SoftwareInfo::of_build().version;
  const auto dash = version.find('-');
  // Without a dash the whole text counts as the date and the commit is empty, which `is_commit`
  // rejects.
  if (dash == std::string::npos) return date ? version : std::string{};
  return date ? version.substr(0, dash) : version.substr(dash + 1);
}

std::string commit() {
  std::string text = version_part(false);
  return is_commit(text) ? text : "00000000";
}

std::string asset_version() {
  const std::string text = version_part(false);
  if (is_commit(text)) return text;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  // The hash wraps modulo 2^32, and the cast keeps bytes above 127 from being sign-extended into
  // its upper bits.
  for (char c : version_part(true)) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hex8(hash);
}

}  // namespace

// These are filled during dynamic initialization, so static initializers in other source files
// must not read them.
const std::string ASSET_VERSION = asset_version();
const std::string BUILD_VERSION = version_part(true);
const std::string BUILD_COMMIT = commit();
const std::string BUILD_BRANCH = Statistics::SoftwareInfo::of_build().branch;

}  // namespace Pavona::Frontend
