#pragma once
// The stream lists of a video's information document ("streamingData"), returned as the
// platform's own format objects, copied and never changed in the document. Type rules as in
// video_accessors.hpp: a present value of the wrong kind is Json::TypeError, a width beyond
// 32 bits ArithmeticOverflow.
#include "server/base/records/video.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Pavona::Videos {

// The muxed streams ("formats"), by increasing "width" (0 without one); equal widths keep
// their document order. Empty without "streamingData" or "formats".
std::vector<boost::json::object> fmt_stream(const Video& video);
// The same streams where they are in the document (each value an object), valid while `video`
// lives unchanged.
std::vector<const boost::json::value*> fmt_stream_in_place(const Video& video);
// The same as objects.
std::vector<const boost::json::object*> fmt_stream_objects(const Video& video);

// The separate streams ("adaptiveFormats"), stably sorted by "width", or, without one, -1 for
// an "audioTrack" whose "audioIsDefault" is true and 0 otherwise: default-language audio
// first, then other audio, then video by increasing width.
std::vector<boost::json::object> adaptive_fmts(const Video& video);
std::vector<const boost::json::value*> adaptive_fmts_in_place(const Video& video);

// The adaptive streams whose "mimeType" starts with "video" / "audio" (exact bytes), in the
// order of adaptive_fmts; a stream without "mimeType" is in neither.
std::vector<boost::json::object> video_streams(const Video& video);
std::vector<boost::json::object> audio_streams(const Video& video);
// The same streams where they are in the document, valid while `video` lives unchanged.
std::vector<const boost::json::object*> video_streams_in_place(const Video& video);
std::vector<const boost::json::object*> audio_streams_in_place(const Video& video);
// Both lists from one ordering of the adaptive streams, for a reader that needs both.
struct AdaptiveStreams {
  std::vector<const boost::json::object*> video;
  std::vector<const boost::json::object*> audio;
};
AdaptiveStreams adaptive_streams_in_place(const Video& video);
// The same lists from adaptive streams already in the order of adaptive_fmts_in_place.
AdaptiveStreams adaptive_streams_of(const std::vector<const boost::json::value*>& ordered);

// "streamingData" → "hlsManifestUrl"; nothing when absent.
std::optional<std::string> hls_manifest_url(const Video& video);
// "projectionType" of the first adaptive format; nothing when absent or there is none.
std::optional<std::string> projection_type(const Video& video);
// The projection is "EQUIRECTANGULAR" or "MESH".
bool is_vr(const Video& video);

}  // namespace Pavona::Videos
