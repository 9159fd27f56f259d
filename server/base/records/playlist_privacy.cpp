/*
 * Turns playlist privacy values into text and back through one table, `kNames`, so both directions
 * share the same spelling. Parsing forgives letter case, '-' and '_', while writing gives the
 * table's exact form.
 */
#include "server/base/records/playlist_privacy.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace Pavona {

namespace {

constexpr std::array<std::pair<PlaylistPrivacy, std::string_view>, 3> kNames = {{
    {PlaylistPrivacy::Public, "Public"},
    {PlaylistPrivacy::Unlisted, "Unlisted"},
    {PlaylistPrivacy::Private, "Private"},
}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view text, std::string_view name) {
  std::size_t n = 0;
  for (char c : text) {
    if (c == '-' || c == '_') continue;
    // The size test comes first so that a text longer than `name` never reads past its end.
    if (n == name.size() || lower(c) != lower(name[n])) return false;
    ++n;
  }
  return n == name.size();
}

}  // namespace

std::string_view to_string(PlaylistPrivacy privacy) {
  for (const auto& [member, name] : kNames)
    if (member == privacy) return name;
  // Reached only for a value outside the enumerators, which then reads as the most restrictive
  // one.
  return "Private";
}

std::optional<PlaylistPrivacy> parse_playlist_privacy(std::string_view text) {
  for (const auto& [member, name] : kNames)
    if (same_name(text, name)) return member;
  return std::nullopt;
}

}  // namespace Pavona
