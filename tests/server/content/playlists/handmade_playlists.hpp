#pragma once
// Hand-made playlist data for the tests of the server program: the server's own playlists and
// their entries, the users who own them, and mix panels in the shape of the platform's watch
// page, for the cases the recordings do not hold (paging, privacy, hostile text).
#include "server/base/core/task.hpp"
#include "server/base/records/pavona_playlist.hpp"
#include "server/base/records/playlist_video.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace PlaylistsTest {

// A playlist of `author` created and updated at one fixed time, described "about <this>".
Pavona::PavonaPlaylist own_playlist(const std::string& id, const std::string& title, Pavona::PlaylistPrivacy privacy,
                                    const std::string& author);
// An entry of 125 seconds of channel "UCauthor", published at that same time.
Pavona::PlaylistVideo playlist_entry(const std::string& plid, std::int64_t key, const std::string& id,
                                     const std::string& author = "Author", const std::string& title = "Title");

// The database at `url` migrated, with a user and a session "session-<email>" for each email.
Pavona::Core::Task<void> seed_users(std::string url, std::vector<std::string> emails);

// One entry of a mix panel: video `id` at `index`, titled `text` and by "author" (by `text`
// when another text is given), of channel "UCa", 3:01 long.
std::string panel_entry(const std::string& id, int index, const std::string& text = "t");
// A watch page's initial data holding a mix panel titled `title` with `entries`.
std::string watch_data(const std::vector<std::string>& entries, const std::string& title = "Mix - handmade");

}  // namespace PlaylistsTest
