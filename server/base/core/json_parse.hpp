#pragma once
// Parsing JSON text that arrives while the loop runs. A text of kOffLoopParseFrom bytes or
// more (a platform answer of hundreds of KB takes milliseconds to parse) is parsed on the
// blocking pool and its tree handed back to the loop; a smaller one is parsed in place, where
// the trip to the pool would cost more than the parse.
#include "server/base/core/blocking.hpp"
#include "server/base/core/task.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Pavona::Core {

inline constexpr std::size_t kOffLoopParseFrom = 64 * 1024;

// Json::parse_object of `text`, which must stay alive until the task completes; raises what
// that raises (Json::ParseError, Json::TypeError) in the awaiting coroutine.
Task<boost::json::object> parse_json_object(std::string_view text);

// Destroys `document`, which parse_json_object made of a text of `size` bytes, where it was
// made: a tree parsed on the blocking pool goes back there to be freed, one parsed in place is
// freed here and now. Freed on the loop, a tree of thousands of pieces from the pool's heap
// holds it for milliseconds, waiting on that heap's lock and tidying it up.
void release_json(boost::json::value document, std::size_t size);

// Runs `read`, which reads a text of `size` bytes (a document of another form, or a JSON text
// read into more than a tree), where parse_json_object parses such a text: on the blocking pool
// from off_loop_parse_from() bytes, in place below. `read` may use only what the loop leaves
// alone until the task completes; what it raises is raised in the awaiting coroutine.
template <class F>
Task<std::invoke_result_t<F>> parse_off_loop(std::size_t size, F read);

// The size from which texts leave the loop, kOffLoopParseFrom unless changed: the loop-stall
// benchmark turns the pool off with SIZE_MAX to show the loop without it. Loop thread only.
std::size_t off_loop_parse_from();
void set_off_loop_parse_from(std::size_t bytes);

template <class F>
Task<std::invoke_result_t<F>> parse_off_loop(std::size_t size, F read) {
  if (size < off_loop_parse_from()) co_return read();
  auto result = co_await run_blocking(std::move(read));
  co_return result;
}

}  // namespace Pavona::Core
