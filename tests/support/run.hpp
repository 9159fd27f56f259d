#pragma once
// Runs a coroutine to completion on the process's loop and hands back its result or
// exception. Tests call it from the test thread, which becomes the loop thread meanwhile.
#include "server/base/core/task.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace TestSupport {

void run_void(std::function<Pavona::Core::Task<void>()> make);

template <class F>
auto run(F make) {
  using Awaitable = decltype(make());
  using T = typename Awaitable::value_type;
  if constexpr (std::is_void_v<T>) {
    run_void([&make]() -> Pavona::Core::Task<void> { co_await make(); });
  } else {
    std::optional<T> out;
    run_void([&make, &out]() -> Pavona::Core::Task<void> { out.emplace(co_await make()); });
    return std::move(*out);
  }
}

}  // namespace TestSupport
