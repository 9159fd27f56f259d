/*
 * Builds the feed hub's address by prefixing the https scheme.
 */
#include "server/addresses/outside_addresses.hpp"

namespace Pavona {

const std::string FEED_HUB_URL = "https://" + std::string(Addresses::kFeedHub);

}  // namespace Pavona
