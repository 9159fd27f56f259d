/*
 * Writes storyboard levels as a JSON array, either from levels the caller already has or from
 * those made of the video on the spot.
 */
#include "server/content/jsonify/storyboards.hpp"

#include "lib/json/builder.hpp"

#include <string>

namespace Pavona::JSONify::APIv1 {

// The array has no key of its own; inside an object the caller writes it first.
void storyboards(Json::Builder& json, std::string_view id, const std::vector<Videos::Storyboard>& levels) {
  auto list = json.array();
  for (const Videos::Storyboard& level : levels) {
    auto item = json.object();
    // A level of 48 by 27 for the id "abc" gives "/api/v1/storyboards/abc?width=48&height=27".
    std::string url = "/api/v1/storyboards/";
    url.append(id).append("?width=").append(std::to_string(level.width));
    url.append("&height=").append(std::to_string(level.height));
    json.field("url", url);
    json.field("templateUrl", level.url.text());
    json.field("width", level.width);
    json.field("height", level.height);
    json.field("count", level.count);
    json.field("interval", level.interval);
    json.field("storyboardWidth", level.columns);
    json.field("storyboardHeight", level.rows);
    json.field("storyboardCount", level.images_count);
  }
}

void video_storyboards(Json::Builder& json, const Video& video, std::string_view public_base) {
  storyboards(json, video.id, Videos::storyboards(video, public_base));
}

}  // namespace Pavona::JSONify::APIv1
