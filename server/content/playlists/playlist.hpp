#pragma once
// The two kinds of playlist the server answers: its own (ids beginning with "PV", kept in the
// database as PavonaPlaylist) and the platform's (any other id, read on demand as Playlist,
// never stored).
#include "server/base/core/task.hpp"
#include "server/base/records/pavona_playlist.hpp"
#include "server/base/records/time.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Pg {
class Pool;
}

namespace Pavona {

struct User;

struct Playlist {
  std::string title;
  std::string id;  // as asked for, a channel's "UC" id turned into its uploads id "UU..."
  std::string author;
  std::string author_thumbnail;
  std::string ucid;
  std::string description;
  std::string description_html = "<p></p>";
  std::int32_t video_count = 0;
  std::int64_t views = 0;
  Time updated;
  std::optional<std::string> thumbnail;
  std::optional<std::string> subtitle;
};

using AnyPlaylist = std::variant<PavonaPlaylist, Playlist>;

// The longest title create_playlist keeps, in bytes.
inline constexpr std::size_t kMaxPlaylistTitle = 150;

// Whether `id` names one of the server's own playlists.
bool is_own_playlist_id(std::string_view id);
// The platform playlist an id names: a channel id ("UC...") becomes its uploads ("UU...").
std::string platform_playlist_id(std::string_view id);

// The platform playlist `id` from its browse answer. InfoException "Could not extract
// playlistSidebarRenderer." / "Could not extract playlist info" / "Could not extract author
// info" for an answer without them; Json::TypeError or Json::MissingMember for values of
// another shape. A statistics line whose date cannot be read leaves `updated` at now.
Playlist read_playlist(const boost::json::object& answer, std::string id);

// The platform playlist `id` (a "UC" id read as its uploads): the browse answer for "VL" + id
// read by read_playlist, one read shared by the askers of the same playlist while it runs.
// Errors of the platform request propagate.
Core::Task<Playlist> get_platform_playlist(YtBackend::YoutubeConnectionPool& platform, std::string id);

// The playlist `id`: a row of `playlists` for "PV" ids (NotFoundException "Playlist does not
// exist." when there is none), else get_platform_playlist.
Core::Task<AnyPlaylist> get_playlist(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db, std::string id);

// One of the server's playlists as a signed-in user asks to change it: `playlist` is set only
// when the user wrote it; otherwise `claim` says why not.
struct OwnedPlaylist {
  enum class Claim {
    Owned,
    Missing,        // no playlist has that id
    OthersPrivate,  // another user's private playlist: not to be told apart from Missing
    Others,         // another user's public or unlisted playlist
  };
  Claim claim = Claim::Missing;
  std::optional<PavonaPlaylist> playlist;
};

// The stored playlist `id` if `user` owns it (Database::Playlists::select and the author's
// check that every change of a playlist begins with).
Core::Task<OwnedPlaylist> owned_playlist(Pg::Pool& db, std::string_view id, const User& user);

// `title` cut to at most kMaxPlaylistTitle bytes; a character the cut would split is left out
// whole, so the text stays valid UTF-8.
std::string playlist_title(std::string_view title);

// A new playlist of `user`, stored: id "PVPL" + 31 characters of URL-safe Base64 from the
// system's secure random source, empty, created and updated now.
Core::Task<PavonaPlaylist> create_playlist(Pg::Pool& db, std::string_view title, PlaylistPrivacy privacy,
                                           const User& user);
// The same while `user` owns fewer than `most` playlists (Database::Playlists::insert_within);
// nothing, and nothing stored, otherwise.
Core::Task<std::optional<PavonaPlaylist>> create_playlist_within(Pg::Pool& db, std::string_view title,
                                                                 PlaylistPrivacy privacy, const User& user,
                                                                 std::int64_t most);

// "/vi/<first entry's video id>/mqdefault.jpg", eleven hyphens for an empty playlist.
Core::Task<std::string> playlist_thumbnail(Pg::Pool& db, const PavonaPlaylist& playlist);
// The same of a first entry already read (nothing for an empty playlist).
std::string playlist_thumbnail(const std::optional<std::string>& first_id);

}  // namespace Pavona
