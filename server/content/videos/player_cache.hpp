#pragma once
// The player responses of videos, from the companion service, shared among the requests that
// are handed the same PlayerAnswers (the server's are in its video memory): a good response is
// kept for 60 seconds, and callers asking for a video whose response is being fetched wait for
// that fetch instead of asking again.
#include "server/base/core/channel.hpp"
#include "server/base/core/task.hpp"
#include "server/base/records/time.hpp"

#include <boost/json/object.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Pavona::Core {
template <class T>
class ResourcePool;
}
namespace Pavona::YtBackend {
struct CompanionWrapper;
using CompanionPool = Core::ResourcePool<CompanionWrapper>;
}  // namespace Pavona::YtBackend

namespace Pavona::Videos::Parser {

// An answer's JSON text, shared by the entry and the callers parsing it: a text of hundreds of
// KB is not copied on the loop for each of them.
using PlayerText = std::shared_ptr<const std::string>;

struct CachedPlayer {
  Time stored;      // when the companion answered
  PlayerText text;  // the answer as JSON text; each hit parses its own document from it
};

// A caller waiting for a fetch in flight; it receives the answer's text, or nothing when the
// fetch failed.
using PlayerWaiter = std::shared_ptr<Core::Channel<PlayerText>>;

// Both maps are touched only from the loop thread and never across a suspension point, so
// the stretch between two co_awaits is the critical section: no lock object is needed.
struct PlayerAnswers {
  // Video id to its good ("OK") response. Fresh entries are never pruned.
  std::unordered_map<std::string, CachedPlayer> kept;
  // Video id to the callers waiting for the fetch now running for it.
  std::unordered_map<std::string, std::vector<PlayerWaiter>> in_flight;
  // The clients the fetches ask the companion through: the server's companion pool, or a
  // test's own. Needed only when a companion is configured.
  YtBackend::CompanionPool* companion = nullptr;
};

// The player response of `video_id` as a document of the caller's own; nothing when no
// companion is configured (or, for a waiter, when the fetch it joined failed).
//  - an entry of `answers` stored at most 60 s ago is answered from there;
//  - otherwise the companion is asked with {"videoId": id}; the answer is kept only when its
//    playabilityStatus.status is "OK", but every answer goes to the caller and its waiters;
//  - with more than 64 entries, those older than 60 s are dropped first.
// Throws the companion client's InfoException, Json::TypeError for a status that is not
// text, and std::logic_error when a companion is configured but `answers` has no pool; the
// waiters of a failed fetch get nothing.
Core::Task<std::optional<boost::json::object>> fetch_player_cached(PlayerAnswers& answers, std::string video_id);

}  // namespace Pavona::Videos::Parser
