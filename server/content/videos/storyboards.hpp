#pragma once
// The storyboard levels of a video: sprite sheets of small frames taken at a fixed interval,
// as the information document's "storyboards" describes them, with each level's address on
// the platform's image host and the same sheets through the server's "/sb/" image route.
#include "server/base/records/video.hpp"
#include "server/base/web/url.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Videos {

// A storyboard description that cannot be read: a level with fewer than eight parts
// ("Index out of bounds"), or a sheet host outside the platform's image hosts
// ("Match not found").
class StoryboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Storyboard {
  Web::Url url;            // the level's sheets on the platform image host; "$M" stands for the sheet number
  Web::Url proxied_url;    // the same sheets on this server, "/sb/<authority>/<rest of the path>"
  std::int32_t width = 0;  // of one frame, in pixels
  std::int32_t height = 0;
  std::int32_t count = 0;     // frames in all sheets; -1 for a live stream
  std::int32_t interval = 0;  // milliseconds between two frames
  std::int32_t rows = 0;      // of frames in one sheet
  std::int32_t columns = 0;
  std::int32_t images_count = 0;  // sheets; -1 for a live stream

  // `url` must name a host that holds "i", at most one digit, one character and the
  // platform's image domain; that "i" and digit are the authority of `proxied_url`, which is
  // `public_base` (the server's public address; empty gives a bare path) with the path "/sb/" +
  // authority + "/" + `url`'s path less a leading "/sb/", and `url`'s query. Throws
  // StoryboardError("Match not found") otherwise.
  static Storyboard make(Web::Url url, std::int32_t width, std::int32_t height, std::int32_t count,
                         std::int32_t interval, std::int32_t rows, std::int32_t columns, std::int32_t images_count,
                         std::string_view public_base);

  bool operator==(const Storyboard&) const = default;
};

// The levels of `video`, computed at each call; empty when the document describes none.
// A live stream's "playerLiveStoryboardSpecRenderer" gives one level (106 x 60 frames every
// 5 s in 3 x 3 sheets, counts -1) at the spec's first "#" piece. Otherwise the
// "playerStoryboardSpecRenderer" spec is a base URL and "|"-separated levels
// "width#height#count#columns#rows#interval#name#signature"; level n's URL is the base with
// "sigh" set to the signature and the first "$L" and "$N" of the path replaced by n and the
// name. An interval of 0 spreads the frames over the video's length.
// Throws Json::TypeError for a spec that is not text, StoryboardError, InvalidNumber for a
// number part that is no 32-bit decimal, ArithmeticOverflow for counts or intervals outside
// 32 bits (a zero count or zero-sized sheet included).
std::vector<Storyboard> storyboards(const Video& video, std::string_view public_base);

// The WebVTT sprite map of `level`: "WEBVTT", an empty line, then one cue per frame, sheet
// by sheet and within a sheet row by row, each `interval` ms long and back to back from 0.
// A cue's text is the proxied URL with the first "$M" of its path replaced by the sheet number
// and the fragment "xywh=<x>,<y>,<width - 2>,<height>" cutting out the frame. Times are
// HH:MM:SS.mmm with the hours kept past 24 (more digits when needed). ArithmeticOverflow when
// a frame offset leaves 32 bits; StoryboardError("Too many frames") beyond kMaxSpriteFrames
// cues, so a hostile description cannot make an answer of gigabytes.
inline constexpr std::int64_t kMaxSpriteFrames = 100'000;
std::string sprite_map(const Storyboard& level);

}  // namespace Pavona::Videos
