#pragma once
// Pieces the playlist forms share: the owner's lookup of a playlist and the privacy choice.
#include "server/base/core/task.hpp"
#include "server/base/records/pavona_playlist.hpp"
#include "server/pages/kit/html.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona {
struct User;
}
namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Routes::Playlists::Parts {

// The playlist `id` stored in `db` when `user` owns it (author and email equal byte for byte);
// nothing for another user's playlist or none. Database failures propagate.
Core::Task<std::optional<PavonaPlaylist>> owned_playlist(Pg::Pool& db, std::string_view id, const User& user);

// The `option` elements of a privacy `select`: Public, Unlisted and Private, `selected` marked.
void write_privacy_options(Html::Writer& out, std::string_view locale, PlaylistPrivacy selected);

// The answers of a confirmation form: a submit button "Yes" (name "submit", `value`) and a link
// "No" to `no_href`, side by side.
void write_yes_no(Html::Writer& out, std::string_view locale, std::string_view value, const std::string& no_href);

// A `script` of id "playlist_data" with the request's "csrf_token" form-encoded, the texts the
// widget shows once a video was added or could not be ("added", "not_added") and the texts of
// the playlist's count from now down, one per removal ("counts", markup; the first is the count
// now), and the playlist widget's script after it.
void write_playlist_widget(Html::Writer& out, std::string_view locale, const std::string* csrf_token,
                           const std::vector<std::string>& counts = {});

}  // namespace Pavona::Routes::Playlists::Parts
