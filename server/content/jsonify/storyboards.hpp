#pragma once
// The "storyboards" array of the JSON API: one object per storyboard level,
// {"url","templateUrl","width","height","count","interval","storyboardWidth",
// "storyboardHeight","storyboardCount"} in this order, every value but the first two an
// integer. "url" is the server-relative "/api/v1/storyboards/<id>?width=W&height=H";
// "templateUrl" is the level's platform URL.
#include "server/base/records/video.hpp"
#include "server/content/videos/storyboards.hpp"

#include <string_view>
#include <vector>

namespace Json {
class Builder;
}

namespace Pavona::JSONify::APIv1 {

// The array for `levels` of the video `id`, written as one JSON value.
void storyboards(Json::Builder& json, std::string_view id, const std::vector<Videos::Storyboard>& levels);

// The array of `video`'s own levels (Videos::storyboards with the server's public address
// `public_base`).
void video_storyboards(Json::Builder& json, const Video& video, std::string_view public_base);

}  // namespace Pavona::JSONify::APIv1
