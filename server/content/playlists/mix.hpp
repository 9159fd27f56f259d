#pragma once
// Mixes: playlists the platform generates around a video (ids beginning with "RD", and album
// playlists beginning with "OLAK5uy_"). They have no browse page; the platform shows them in
// the side panel of its watch page, so a mix is read from two watch pages and never stored.
#include "server/base/core/task.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona {

struct MixVideo {
  std::string title;
  std::string id;
  std::string author;
  std::string ucid;
  std::int32_t length_seconds = 0;
  std::int32_t index = 0;  // the position the platform gives the video in the mix
  std::string rdid;
};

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

// The watch page target of one read: "/watch?v=<video>&list=<mix>&gl=US&hl=en", the video
// being kAlbumStartVideo for an "OLAK5uy_" mix. Both ids are form-encoded.
std::string mix_page_target(std::string_view rdid, std::string_view video_id);

// The panel of a watch page's initial data: its title and its entries from the first one of
// `video_id` (from the first entry when the panel has none of it); entries without a title
// are skipped. An entry of several channels takes the first channel its byline's dialog
// lists. InfoException "Could not create mix." without a panel; Json::MissingMember /
// Json::TypeError for a missing element or a value of another kind; ArithmeticOverflow for an
// index beyond 32 bits.
struct MixPage {
  std::string title;
  std::vector<MixVideo> videos;
};
MixPage read_mix_page(const boost::json::value& initial_data, std::string_view rdid, std::string_view video_id);

// `videos` with every entry whose id occurred before removed, cut to kMaxMixVideos.
std::vector<MixVideo> distinct_mix_videos(std::vector<MixVideo> videos);

// The mix `rdid` from `video_id`: the first watch page, then a second one at the first page's
// last entry, sent with the cookies the first answer set; the entries of both, distinct, at
// most kMaxMixVideos. std::out_of_range when the first page has no entry; a watch page answered
// with another status than 200, or of a shape read_mix_page cannot read (a Json::Error), raises a
// PlatformFailureException (bad answer, logged); other errors of the page requests propagate.
Core::Task<Mix> fetch_mix(std::string rdid, std::string video_id);

}  // namespace Pavona
