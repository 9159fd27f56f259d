#pragma once
// The calls of the local server's JSON API about one video, with the id checked by the video
// rule before it becomes part of a path.
#include "app/api/video_api.hpp"
#include "app/routing/video_comments.hpp"
#include "app/routing/video_metadata.hpp"

#include <optional>
#include <string>

namespace Nimbrel::VideoAPI {

// GET api/v1/videos/<id>?local=true. Throws std::invalid_argument for an invalid id, and what
// Client::fetch throws.
Platform::Task<VideoMetadata> fetchVideo(const Client& client, std::string id, AppLanguage language,
                                         const Platform::Cancellation& cancellation);

// GET api/v1/comments/<id>, with the token of a later page. Throws as fetchVideo.
Platform::Task<VideoComments> fetchComments(const Client& client, std::string id,
                                            std::optional<std::string> continuation, AppLanguage language,
                                            const Platform::Cancellation& cancellation);

}  // namespace Nimbrel::VideoAPI
