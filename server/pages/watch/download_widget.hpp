#pragma once
// The watch page's download form: one option for each progressive format, video-only and
// audio-only stream and caption track of a video, posted to POST "/download" (or to a
// companion's own download address when companions are configured). Each option's value is
// a compact JSON object that the download route reads back: {"itag":..,"ext":".."} for a
// stream, {"label":"<caption name>","ext":"<language code>.vtt"} for a caption track.
#include "server/base/records/video.hpp"
#include "server/content/videos/captions.hpp"
#include "server/pages/kit/html.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Frontend::WatchPage {

struct VideoAssets {
  std::vector<boost::json::object> progressive_formats;
  std::vector<boost::json::object> video_only_streams;
  std::vector<boost::json::object> audio_only_streams;
  std::vector<Videos::Captions::Metadata> caption_tracks;
};

// The same lists read where their owners keep them, such as the player's inputs or the video's
// own document.
struct VideoAssetLists {
  std::vector<const boost::json::object*> progressive_formats;
  std::vector<const boost::json::object*> video_only_streams;
  std::vector<const boost::json::object*> audio_only_streams;
  std::span<const Videos::Captions::Metadata> caption_tracks;
  // Where the caller keeps the options of the video-only and audio-only streams for the next
  // form of the same video and locale: written from there when it holds them, else written
  // there as well.
  std::optional<Html::Markup>* kept_stream_options = nullptr;
};

// The addresses of the objects of `list`, in its order.
std::vector<const boost::json::object*> addresses_of(const std::vector<boost::json::object>& list);

// The widget's markup: a notice instead of the form when downloads are disabled or the video
// is listed in `dmca_content`. Raises Json errors or std::out_of_range for a format without
// "mimeType" or "itag", a video stream without "qualityLabel" or "fps", an audio "bitrate"
// that is no integer, and std::invalid_argument for a MIME type without "/".
std::string download_widget(std::string_view locale, const Video& video, const VideoAssetLists& assets);
std::string download_widget(std::string_view locale, const Video& video, const VideoAssets& assets);
// The same written to `out`.
void write_download_widget(Html::Writer& out, std::string_view locale, const Video& video,
                           const VideoAssetLists& assets);

// The part of a format's MIME type before the first ";".
std::string_view bare_mime_type(std::string_view mime_type);

}  // namespace Pavona::Frontend::WatchPage
