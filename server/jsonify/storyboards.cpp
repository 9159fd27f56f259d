#include "server/jsonify/storyboards.hpp"

#include "lib/json/builder.hpp"

namespace Pavona::JSONify::APIv1 {

// STUB (see the header): no levels yet.
void video_storyboards(Json::Builder& json, const Video&) {
  auto list = json.array();
}

}  // namespace Pavona::JSONify::APIv1
