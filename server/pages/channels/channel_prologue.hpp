#pragma once
// The first step of every channel page: what the page needs of the request and the channel's
// header data from the platform.
#include "server/base/core/task.hpp"
#include "server/content/channels/about_channel.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona {
struct User;
}
namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Channels {

struct ChannelContext {
  std::string locale;
  const User* user = nullptr;  // the signed-in user, nullptr for a visitor
  std::vector<std::string> subscriptions;
  std::optional<std::string> continuation;  // the query's first "continuation", decoded
  std::string ucid;                         // the path's channel id, decoded
  AboutChannel channel;                     // its `ucid` is the platform's, which may differ
};

// Reads the request, asks the platform for the channel (once) and sets the request state value
// "search" to "channel:" + the path's id + " ". When the channel cannot be shown the route
// action halts (server/web/http/halt.hpp) with the answer: a moved channel the redirect to the
// same page of its new id, a channel the platform does not know the 404 error page, any
// other failure the error page of that failure (500, or the platform failure's own status).
Core::Task<ChannelContext> fetch_basic_information(Http::Context& context);

}  // namespace Pavona::Routes::Channels
