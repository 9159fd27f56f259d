#pragma once
// A video id to its information document: the player response (from the companion, through
// the kept player answers) and the platform's next-page answer, read together.
#include "server/base/core/task.hpp"
#include "server/content/videos/video_document.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace Pavona::Videos {
struct VideoMemory;
}

namespace Pavona::Videos::Parser {

// The video's video_document, or the short document of a refused video (playability_of);
// nothing when there is no player response (no companion configured). The next-page request
// runs beside the player fetch, through the memory's platform pool, and is awaited only for a
// playable video; its error is raised then. The player response comes through the memory's player answers
// (fetch_player_cached), and an answer about another video is counted in its statistics. Also raises the companion's
// InfoException and what video_document raises.
Core::Task<std::optional<boost::json::object>> extract_video_info(VideoMemory& memory, std::string video_id);

// Next-page requests still running, the unread ones of refused videos included.
std::size_t next_page_fetches_running();

// The video's player_video_document, or the short document of a refused video; nothing when
// there is no player response.
Core::Task<std::optional<boost::json::object>> extract_player_video_info(VideoMemory& memory, std::string video_id);

}  // namespace Pavona::Videos::Parser
