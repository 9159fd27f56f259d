#pragma once
// The `context` object that every request body of the platform's internal web API carries.
#include "server/platform/yt_backend/client_identity.hpp"
#include "server/platform/yt_backend/request_body.hpp"

#include <optional>

namespace YoutubeAPI {

// A new context for `config` (FALLBACK_CLIENT_CONFIG when none): `client` with hl "en", gl
// (the region, "US" when absent), clientName, clientVersion, then clientScreen,
// androidSdkVersion, deviceMake, deviceModel, osName, osVersion and platform where the
// identity has them; `thirdParty` with the embed page's address for identities whose screen
// is "EMBED".
RequestContext make_context(const std::optional<ClientConfig>& config = std::nullopt);

}  // namespace YoutubeAPI
