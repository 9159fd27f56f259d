#pragma once
// Where the feed-subscription job sends its subscriptions.
#include <string>

namespace Pavona {

// The base address of the feed-push hub: "https://" and the hub's host, no path.
extern const std::string FEED_HUB_URL;

}  // namespace Pavona
