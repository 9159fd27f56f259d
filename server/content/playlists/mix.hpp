#pragma once
// Mixes: playlists the platform generates around a video (ids beginning with "RD", and album
// playlists beginning with "OLAK5uy_"). They have no browse page; the platform lists them in the
// playlist panel of its watch-next answer, so a mix is read from two watch-next answers and never
// stored.
#include "server/base/core/task.hpp"
#include "server/base/records/mix_video.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {

struct Mix {
  std::string title;
  std::string id;
  std::vector<MixVideo> videos;  // at most kMaxMixVideos, distinct video ids, in panel order
};

inline constexpr std::size_t kMaxMixVideos = 50;
// The video at which album playlists are read, whatever video was asked for.
inline constexpr std::string_view kAlbumStartVideo = "CvFH_6DNRCY";

// Whether `id` could name a mix: it begins with "RD" or "OLAK5uy_" and is at most
// kMaxMixIdLength bytes long. Anything else is no mix the platform could answer; what follows
// the prefix is the platform's to judge (the pages encode it wherever they write it).
inline constexpr std::size_t kMaxMixIdLength = 128;
bool is_mix_id(std::string_view id);

// The body fields of one watch-next read: "videoId" (kAlbumStartVideo for an "OLAK5uy_" mix,
// else `video_id`, left out when empty) and "playlistId". A mix id names no video the server
// could rely on (a genre or personal mix names none), so a read without a known video asks
// with the playlist alone and the platform picks the first video.
std::vector<std::pair<std::string, std::string>> mix_next_fields(std::string_view rdid, std::string_view video_id);

// The panel of a watch-next answer: its title and its entries from the first one of
// `video_id` (from the first entry when the panel has none of it); entries without a title
// are skipped. An entry of several channels takes the first channel its byline's dialog
// lists. InfoException "Could not create mix." without a panel; Json::MissingMember /
// Json::TypeError for a missing element or a value of another kind; ArithmeticOverflow for an
// index beyond 32 bits.
struct MixPage {
  std::string title;
  std::vector<MixVideo> videos;
};
MixPage read_mix_page(const boost::json::value& answer, std::string_view rdid, std::string_view video_id);

// `videos` with every entry whose id occurred before removed, cut to kMaxMixVideos.
std::vector<MixVideo> distinct_mix_videos(std::vector<MixVideo> videos);

// The mix `rdid` from `video_id` ("" for the platform's first video): the first watch-next
// answer, then a second one at the first answer's last entry; the entries of both, distinct, at
// most kMaxMixVideos. std::out_of_range when the first answer has no entry; an answer of a
// shape read_mix_page cannot read (a Json::Error) raises a PlatformFailureException (bad
// answer, logged); other errors of the requests propagate as the platform client raises them.
// One read of both answers is shared by the askers of the same mix and video while it runs; the
// mix is freed on the blocking pool once its last holder lets go.
Core::Task<std::shared_ptr<const Mix>> fetch_mix(YtBackend::YoutubeConnectionPool& platform, std::string rdid,
                                                 std::string video_id);

}  // namespace Pavona
