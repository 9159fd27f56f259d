#pragma once
// The JSON API's writers of playlists and mixes: the server's own playlist, the platform's
// playlist and the mix, each with the entries the caller read. They fetch nothing. `public_base`
// is the server's public address that the entries' thumbnail URLs begin with ("" for bare
// paths).
#include "server/content/playlists/mix.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace Json {
class Builder;
}

namespace Pavona::JSONify::APIv1 {

// {"type":"pavonaPlaylist", ...}: the entry videos[i] written at position offset + i.
void playlist(const PavonaPlaylist& playlist, const std::vector<PlaylistVideo>& videos, std::int32_t offset,
              Json::Builder& json, std::string_view public_base);
// {"type":"playlist", ...}: each entry with its own index, or as a parse-error object.
void playlist(const Playlist& playlist, const std::vector<PlaylistEntry>& videos, Json::Builder& json,
              std::string_view public_base);
// {"title","mixId","videos":[{"title","videoId","author","authorId","authorUrl",
// "videoThumbnails","index","lengthSeconds"}]}
void mix(const Mix& mix, Json::Builder& json, std::string_view public_base);

}  // namespace Pavona::JSONify::APIv1
