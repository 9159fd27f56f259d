#pragma once
// GET and POST /api/v1/auth/notifications: server-sent events of new videos of the channels
// the client names, behind the authentication handler. Bound only with
// enable_user_notifications.
//
// Parameters: "topics" (from a form body when it has one, else the query): channel ids (or
// any text) separated by ",", repeats dropped, at most the first 1000; "since" (query only):
// Unix seconds as a 32-bit decimal, else absent.
//
// The answer is "text/event-stream", status 200, every block flushed as it is written:
//   "id: <n>\ndata: <one line of JSON>\n\n" for an event, ids from 0 in write order;
//   ":keepalive <Unix seconds>\n\n" every 20 to 30 seconds (a test run may set the pause).
// With "since", first at most 15 videos per topic that holds a channel id, published after
// it, newest first (the listing item JSON of a channel video). Then every notification of the
// database channel "notifications" whose "topic" is one of the topics exactly: the video
// JSON of its "videoId" with its publication date set to "published". The topic "debug" adds
// a sample video event now and every minute.
//
// One writer at a time: each block goes out whole with its own id. The stream ends when a
// keep-alive cannot be written: the keep-alive goes out in two sends a moment apart, so a
// client that has gone is noticed at the keep-alive after it left rather than the one after
// that. The stream's listener is then withdrawn and the handler returns only when its other
// fibres have ended. A live notification that cannot be handled (a payload of another shape,
// a video that cannot be had) ends the live delivery only. HEAD answers the headers alone.
//
// An account has at most kMaxStreamsPerAccount streams open at once: one more is answered
// 429 with "Retry-After: 30" and {"error":"Too many notification streams are open for this
// account"}.
#include "server/base/core/task.hpp"

#include <cstddef>
#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Authenticated {

inline constexpr std::size_t kMaxStreamsPerAccount = 16;

Core::Task<std::string> notifications(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Authenticated
