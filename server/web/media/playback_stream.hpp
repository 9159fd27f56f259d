#pragma once
// The relaying half of the playback proxy (video_playback.hpp): what it sends upstream once the
// probing is done, and how the upstream answers become the client's one answer.
#include "server/base/core/task.hpp"
#include "server/base/web/headers.hpp"
#include "server/platform/http_client/request.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::HttpClient {
class Client;
}

namespace Pavona::Media {

struct ByteRange {
  std::int64_t start = 0;
  std::optional<std::int64_t> end;  // the last byte, included
};

// The largest byte position a range may name, 1 PiB: far past any media file, and small enough
// that every sum of positions and chunk sizes the relay makes stays within 64 bits.
inline constexpr std::int64_t kMaxRangePosition = std::int64_t{1} << 50;

// The first range of a Range value: an optional "bytes=", then "a-b", "a-" or "-b" (read as
// 0-b) with decimal numbers up to kMaxRangePosition and b not below a; later ranges are
// ignored. Nothing for any other text, a larger number included.
std::optional<ByteRange> parse_client_range(std::string_view value);

// 416 without body, for a Range the proxy cannot read.
std::string refuse_range(Http::Context& ctx);

// make_client's client for `origin` ("https://host"), with forced address resolution and an
// exchange limit that lets a slow reader take a whole chunk.
Pavona::Core::Task<std::unique_ptr<HttpClient::Client>> open_media_client(const std::string& origin);

HttpClient::Request upstream_request(std::string method, std::string url, const Web::Headers& headers);

struct PlaybackPlan {
  std::string origin;  // "https://" and the media host that answered the probe
  std::string url;     // the request target upstream
  Web::Headers upstream_headers;
  std::optional<std::string> client_range;  // the client's Range header, lines joined
  std::optional<ByteRange> range;           // and its reading
  std::optional<std::string> region;
  std::optional<std::string> title;
};

// A live segment: one upstream GET whose status, headers (less the withheld and hop-by-hop
// ones) and body are relayed; an upstream redirect becomes a redirect to the proxy.
Pavona::Core::Task<void> relay_segment(Http::Context& ctx, const PlaybackPlan& plan,
                                       std::unique_ptr<HttpClient::Client> client);

// The ranged relay: upstream GETs of at most kPlaybackChunkSize bytes, from the client's
// start to its end (or the resource's), each one's body streamed into the client's answer.
// The first answer gives status and headers; every later one must be a 206 that starts where
// the last one ended. A connection broken mid-body is resumed at the next byte on a new
// connection, kResumeAttempts times at most.
Pavona::Core::Task<void> relay_chunks(Http::Context& ctx, PlaybackPlan& plan,
                                      std::unique_ptr<HttpClient::Client> client);

}  // namespace Pavona::Media
