#pragma once
// The callback of the feed hub (WebSub), at the address the feed subscription job gives it:
// "/feed/webhook/v1:<time>:<nonce>:<signature>", the signature the hex HMAC-SHA1 of
// "<time>:<nonce>" under the server's key, valid for five days (feed_hub_signing.hpp).
//
// GET /feed/webhook/:token?hub.mode=&hub.topic=&hub.challenge=: the hub checks that the
//   subscription was wanted. A valid token and a topic naming a channel ("channel_id") record
//   the channel's subscription time and echo the challenge (200, "text/plain", nosniff); a
//   topic naming a playlist ("playlist_id") is acknowledged the same way with nothing to
//   record. Any missing value, a token not of that form, expired or wrongly signed, a topic
//   naming neither: 400 with an empty body.
// POST /feed/webhook/:token: a pushed feed signed in "X-Hub-Signature" ("sha1=" + the hex
//   HMAC-SHA1 of the body under the hub's secret). Always 200 with an empty body; a missing
//   or wrong signature is logged and nothing is stored. A signed feed is stored after the
//   answer, by a task of its own that outlives the request (store_pushed_feed).
#include "server/base/core/task.hpp"
#include "server/base/process/video_notification.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona::Pg {
class Pool;
}
namespace Pavona::Http {
class Context;
}
namespace Pavona::Videos {
struct VideoMemory;
}

namespace Pavona::Routes::Atom {

// A callback token older than this is refused.
inline constexpr std::int64_t kCallbackLifetimeSeconds = 432000;
// How far ahead of the clock a token's time may be (the clocks of the servers that share a key
// may differ a little); one further ahead is refused, or it would never grow old.
inline constexpr std::int64_t kCallbackClockSkewSeconds = 3600;

Core::Task<std::string> verify_subscription(Http::Context& ctx);
Core::Task<std::string> receive_delivery(Http::Context& ctx);

// Whether `token` is a callback token signed under `hmac_key` and at most
// kCallbackLifetimeSeconds old at `now` (seconds since 1970), and at most
// kCallbackClockSkewSeconds ahead of it.
bool valid_callback_token(std::string_view token, std::string_view hmac_key, std::int64_t now);

// Stores each entry of a pushed feed as a channel video in `db`, refreshed from the platform
// through `memory` (an entry whose video cannot be had is skipped), and announces every one
// that was new on `notices`. A malformed entry ends the work; the entries before it stay
// stored.
Core::Task<void> store_pushed_feed(Pg::Pool& db, Videos::VideoMemory& memory, Process::NotificationQueue& notices,
                                   std::string body);

}  // namespace Pavona::Routes::Atom
