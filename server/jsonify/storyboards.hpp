#pragma once
// The "storyboards" array of a video object: one entry per level of the video's storyboard
// sprites.
//
// STUB: until the storyboard levels of a video are read, video_storyboards writes an empty
// array. The storyboards work replaces this file and storyboards.cpp with the real writer
// (keeping video_storyboards as the video object's entry point).
#include "server/records/video.hpp"

namespace Json {
class Builder;
}

namespace Pavona::JSONify::APIv1 {

// The storyboards array of `video`, written as one JSON value.
void video_storyboards(Json::Builder& json, const Video& video);

}  // namespace Pavona::JSONify::APIv1
