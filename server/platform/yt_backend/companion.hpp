#pragma once
// Requests to the companion service, which answers the player responses of videos.
#include "server/base/core/task.hpp"
#include "server/platform/yt_backend/companion_wrapper.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <utility>
#include <vector>

namespace YoutubeAPI {

// Fields of a companion request body, in order.
using CompanionData = std::vector<std::pair<std::string, std::string>>;

// Posts `data` as a compact JSON object to the path of a companion entry's private_url
// followed by `endpoint`, with the configured key as a Bearer credential, through
// `pool`, and returns the answer object whatever its status. A failed first
// attempt (connection, protocol, a body that is no JSON object) is retried once on a new
// client for a randomly chosen entry. A companion that cannot be reached, does not answer in
// time or answers something that is no JSON object is raised as a
// Pavona::PlatformFailureException (logged) whose detail is "Error while communicating with
// Pavona companion: <message>"; any other failure as Pavona::InfoException with that message.
Pavona::Core::Task<boost::json::object> _post_pavona_companion(Pavona::YtBackend::CompanionPool& pool,
                                                               std::string endpoint, CompanionData data);

}  // namespace YoutubeAPI
