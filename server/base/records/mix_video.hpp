#pragma once
// An entry of a mix, a playlist the platform generates around a video
// (server/content/playlists/mix.hpp).
#include <cstdint>
#include <string>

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

}  // namespace Pavona
