#pragma once
// The detail pages' fetches from the local server's JSON API.
#include "app/player/video_detail_model.hpp"

namespace Nimbrel::Shell {

// A video's record, as the detail pages and the video menus fetch it.
VideoDetailModel::FetchMetadata fetchVideoMetadata();
// A page of a video's comments.
VideoDetailModel::FetchComments fetchVideoComments();

}  // namespace Nimbrel::Shell
