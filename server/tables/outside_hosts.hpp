#pragma once
// Hosts of outside services that the server talks to, named once. Tests never change these:
// they map the names to loopback fakes through name resolution and a test CA.
#include <string_view>

namespace Pavona::OutsideHosts {

// The feed-push hub at which channels' feeds are subscribed for update notices.
inline constexpr std::string_view kFeedHub = "pubsubhubbub.appspot.com";

}  // namespace Pavona::OutsideHosts
