/*
 * Builds the hub's address once, during static initialisation.
 */
#include "server/tables/feed_hub.hpp"

#include "server/tables/outside_hosts.hpp"

namespace Pavona {

const std::string FEED_HUB_URL = "https://" + std::string(OutsideHosts::kFeedHub);

}  // namespace Pavona
