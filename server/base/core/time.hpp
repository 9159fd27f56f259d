#pragma once
#include "server/base/core/task.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Pavona::Core {

// A wait that ran past its deadline. The message names what was waited for.
class TimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Task<void> sleep(Duration d);
Task<void> sleep_until(Deadline d);

// Runs `task` and cancels it when `deadline` passes first; then throws TimeoutError with
// `what` as its message. The task sees the cancellation as an operation_aborted error at
// its current wait.
Task<void> with_deadline(Task<void> task, Deadline deadline, std::string what);

namespace detail {
template <class T>
Task<void> store_result(Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}
}  // namespace detail

template <class T>
Task<T> with_deadline(Task<T> task, Deadline deadline, std::string what) {
  std::optional<T> out;
  auto wrapped = detail::store_result(std::move(task), out);
  co_await with_deadline(std::move(wrapped), deadline, std::move(what));
  co_return std::move(*out);
}

}  // namespace Pavona::Core
