#pragma once
// A platform answer read on the blocking pool: reading an answer of hundreds of KB into a
// page's records, and freeing its tree, take milliseconds that the loop's other requests would
// wait for. The answer moves into the job and is freed there; what the reading makes comes
// back to the loop when the awaiting coroutine resumes.
#include "server/base/core/blocking.hpp"
#include "server/base/core/task.hpp"

#include <boost/json/object.hpp>

#include <type_traits>
#include <utility>

namespace YoutubeAPI {

// `read(answer)` on the blocking pool. `read` must own what it reads besides the answer (no
// reference to the loop's state) and touch nothing the loop writes; what it raises is raised
// in the awaiting coroutine. The tree's memory comes from the default resource, which any
// thread may free.
template <class Read>
Pavona::Core::Task<std::invoke_result_t<Read&, const boost::json::object&>> read_off_loop(boost::json::object answer,
                                                                                          Read read) {
  auto job = [answer = std::move(answer), read = std::move(read)]() mutable {
    const boost::json::object kept = std::move(answer);
    return read(kept);
  };
  auto result = co_await Pavona::Core::run_blocking(std::move(job));
  co_return result;
}

}  // namespace YoutubeAPI
