#pragma once
// The stored records of the content tables and their fields for the row readers.
//   Video           id, info, updated: all required. `info` must hold a JSON object:
//                   Json::ParseError for text that is not JSON, Json::TypeError for other JSON.
//   PavonaChannel   id, author, updated, deleted required; subscribed optional (none).
//   ChannelVideo    id, title, published, updated, ucid, author required; length_seconds (0),
//                   live_now (false), premiere_timestamp (none), views (none) optional.
//   Annotation      id, annotations: both required, read as text.
//   PavonaPlaylist  title, id, author, video_count, created, updated, index required;
//                   description optional (a NULL reads as ""), privacy optional (Private);
//                   a privacy label that names no member is a Pg::ColumnError.
//   PlaylistVideo   all nine fields required.
#include "server/base/records/annotation.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/base/records/pavona_channel.hpp"
#include "server/base/records/pavona_playlist.hpp"
#include "server/base/records/playlist_video.hpp"
#include "server/base/records/video.hpp"
#include "server/content/database/row_reader.hpp"

namespace Pavona::Database {

template <>
std::span<const Field<Video>> record_fields<Video>();
template <>
std::span<const Field<PavonaChannel>> record_fields<PavonaChannel>();
template <>
std::span<const Field<ChannelVideo>> record_fields<ChannelVideo>();
template <>
std::span<const Field<Annotation>> record_fields<Annotation>();
template <>
std::span<const Field<PavonaPlaylist>> record_fields<PavonaPlaylist>();
template <>
std::span<const Field<PlaylistVideo>> record_fields<PlaylistVideo>();

}  // namespace Pavona::Database
