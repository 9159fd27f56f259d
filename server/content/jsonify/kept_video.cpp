#include "server/content/jsonify/kept_video.hpp"

#include "lib/json/builder.hpp"
#include "server/content/jsonify/video.hpp"
#include "server/content/videos/kept_videos.hpp"
#include "server/content/videos/storyboards.hpp"

#include <cstddef>
#include <optional>

namespace Pavona::JSONify::APIv1 {

namespace {

// What the answers of a video keep for one relaying and public address.
struct KeptAnswerParts {
  std::optional<StreamLists> stream_lists;
  std::optional<KeptAnswer> answer;
};

}  // namespace

std::string kept_video(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video, std::string_view locale,
                       bool proxy, std::string_view public_base) {
  const std::shared_ptr<const Videos::StreamOrder> adaptive_order = kept.adaptive_order_if_any(video);
  const std::shared_ptr<const std::vector<Videos::Storyboard>> storyboards =
      kept.storyboards_if_any(video, public_base);
  const std::string key = (proxy ? "1" : "0") + std::string(public_base);
  const std::shared_ptr<KeptAnswerParts> parts =
      kept.get<KeptAnswerParts>(video, key, [] { return std::make_shared<KeptAnswerParts>(); });

  std::string body;
  // Room for the answer of a video with many streams and related videos, so that it is not
  // grown while it is written.
  body.reserve(std::size_t{64} << 10);
  {
    Json::Builder json(body);
    APIv1::video(*video, json, locale, proxy, public_base,
                 KeptParts{adaptive_order.get(), storyboards.get(), &parts->stream_lists, &parts->answer});
  }
  return body;
}

}  // namespace Pavona::JSONify::APIv1
