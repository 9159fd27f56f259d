/*
 * Wraps the VideoAPI calls as function objects that a detail model can keep and call later. Each
 * lambda captures nothing and takes VideoAPI::Client::standard() when it runs, passing that call's
 * language and cancellation on.
 */
#include "app/shell/video_details.hpp"

#include "app/api/video_api.hpp"
#include "app/routing/video_requests.hpp"

namespace Nimbrel::Shell {

VideoDetailModel::FetchMetadata fetchVideoMetadata() {
  return [](std::string id, AppLanguage language, const Platform::Cancellation& cancellation) {
    return VideoAPI::fetchVideo(VideoAPI::Client::standard(), std::move(id), language, cancellation);
  };
}

VideoDetailModel::FetchComments fetchVideoComments() {
  return [](std::string id, std::optional<std::string> continuation, AppLanguage language,
            const Platform::Cancellation& cancellation) {
    return VideoAPI::fetchComments(VideoAPI::Client::standard(), std::move(id), std::move(continuation), language,
                                   cancellation);
  };
}

}  // namespace Nimbrel::Shell
