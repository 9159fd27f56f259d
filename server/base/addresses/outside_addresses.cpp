/*
 * Builds the feed hub's https address once, during static initialisation.
 */
#include "server/base/addresses/outside_addresses.hpp"

namespace Pavona::Addresses {

const std::string FEED_HUB_URL = "https://" + std::string(kFeedHub);

}  // namespace Pavona::Addresses
