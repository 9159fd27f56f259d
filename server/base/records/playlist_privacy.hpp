#pragma once
// Who may see a playlist. Stored in the database type `privacy` by member name.
#include <optional>
#include <string_view>

namespace Pavona {

enum class PlaylistPrivacy { Public = 0, Unlisted = 1, Private = 2 };

// The member's name: "Public", "Unlisted" or "Private".
std::string_view to_string(PlaylistPrivacy privacy);

// The member whose name equals `text` ignoring letter case, '-' and '_' ("un_listed" is
// Unlisted); nothing for any other text.
std::optional<PlaylistPrivacy> parse_playlist_privacy(std::string_view text);

}  // namespace Pavona
