#pragma once
// Parsing JSON text that arrives while the loop runs. A text of kOffLoopParseFrom bytes or
// more (a platform answer of hundreds of KB takes milliseconds to parse) is parsed on the
// blocking pool and its tree handed back to the loop; a smaller one is parsed in place, where
// the trip to the pool would cost more than the parse.
#include "server/core/task.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <string_view>

namespace Pavona::Core {

inline constexpr std::size_t kOffLoopParseFrom = 64 * 1024;

// Json::parse_object of `text`, which must stay alive until the task completes; raises what
// that raises (Json::ParseError, Json::TypeError) in the awaiting coroutine.
Task<boost::json::object> parse_json_object(std::string_view text);

// The size from which texts leave the loop, kOffLoopParseFrom unless changed: the loop-stall
// benchmark turns the pool off with SIZE_MAX to show the loop without it. Loop thread only.
std::size_t off_loop_parse_from();
void set_off_loop_parse_from(std::size_t bytes);

}  // namespace Pavona::Core
