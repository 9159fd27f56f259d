#pragma once
// The signed-in user's own playlists ("PV" ids) in the JSON API. Every answer is
// "application/json"; the user is the one the authentication handler left under "user".
// Bodies are read as the members of a JSON body (json_body_fields).
//
// GET    /api/v1/auth/playlists                       the user's playlists, each with its first
//                                                     100 entries
// POST   /api/v1/auth/playlists                       {"title","privacy"} -> 201 {"title",
//                                                     "playlistId"}, Location of the playlist
// PATCH  /api/v1/auth/playlists/:plid                 {"title", "privacy"?, "description"?} -> 204
// DELETE /api/v1/auth/playlists/:plid                 the playlist and its entries -> 204
// POST   /api/v1/auth/playlists/:plid/videos          {"videoId"} -> 201, the entry, Location of
//                                                     the entry ("/videos/" + its key in
//                                                     upper-case hexadecimal)
// DELETE /api/v1/auth/playlists/:plid/videos/:index   the entry of that key -> 204
//
// Expected refusals answer {"error":message}: 400 "Invalid title.", "Invalid privacy
// setting.", "User cannot have more than 100 playlists.", "A playlist ID is required",
// "Playlist cannot have more than <limit> videos"; 403 "Invalid user" (another user's public
// or unlisted playlist), "Invalid videoId" (null); 404 "Playlist does not exist." (none, or
// another user's private one), "Playlist does not contain index", the message of a video
// that does not exist; 500 for any other failure of the video's lookup. A member of the wrong
// JSON type, a PATCH without "title" or with a privacy that names no setting, an add without
// "videoId", an entry key that is no hexadecimal 64-bit number ("Invalid Int64: \"...\"") and
// a database failure escape the handler.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Authenticated {

// Playlists one user may own.
inline constexpr std::int64_t kMaxPlaylists = 100;

Core::Task<std::string> list_playlists(Http::Context& ctx);
Core::Task<std::string> create_playlist(Http::Context& ctx);
Core::Task<std::string> update_playlist_attribute(Http::Context& ctx);
Core::Task<std::string> delete_playlist(Http::Context& ctx);
Core::Task<std::string> insert_video_into_playlist(Http::Context& ctx);
Core::Task<std::string> delete_video_in_playlist(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Authenticated
