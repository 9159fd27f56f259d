#pragma once
// The Atom feeds that feed readers poll, reachable without a session. Every answer, errors
// included, is "application/atom+xml"; an error is "<error>" + message + "</error>" with its
// status, or a bare status with an empty body.
//
// GET /feed/channel/:ucid[?params=Q]: the channel's uploads, read from the platform's feed of
//   the channel; the watch links carry the watch query Q with "v" set. An id of other
//   characters than letters, digits, "_" and "-" is 400 "Invalid channel ucid provided.", a
//   channel the platform does not know 404 "Channel does not exist.".
// GET /feed/private?token=T[&max_results=N][&page=N][&params=Q]: the subscription feed of the
//   account whose feed token is T (blanks around it ignored), pending notifications first; 403
//   without a token or an account for it, 400 "Invalid token provided." for a token that is not
//   UTF-8. Pages below 1 read as the first.
// GET /feed/playlist/:plid[?params=Q]: a playlist of this server ("PV...") from the database,
//   404 when there is none and "Playlist does not exist." when it is private and not the
//   signed-in owner's; any other id the platform's feed of the playlist with its addresses
//   turned to this server's.
// GET /feeds/videos.xml?channel_id=|user=|playlist_id=: the platform's feed address, sent on
//   (302) to the server's feed of the channel or playlist; 200 with nothing without one.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Atom {

Core::Task<std::string> channel(Http::Context& ctx);
Core::Task<std::string> private_feed(Http::Context& ctx);
Core::Task<std::string> playlist(Http::Context& ctx);
Core::Task<std::string> feed_address(Http::Context& ctx);

}  // namespace Pavona::Routes::Atom
