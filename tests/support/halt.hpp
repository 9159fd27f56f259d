#pragma once
// Route action steps that may halt the action (server/web/http/halt.hpp), run to their end, for the
// tests of the error answers of failed steps.
#include "server/web/http/halt.hpp"
#include "tests/support/run.hpp"

#include <exception>
#include <optional>

namespace TestSupport {

// A step that fails with `error`, or gives 7 without one.
inline Pavona::Core::Task<int> step_failing_with(std::exception_ptr error) {
  if (error) std::rethrow_exception(error);
  co_return 7;
}

// Runs the task that `make` gives: the Halt it ends with, or nothing when it ends otherwise.
template <class F>
std::optional<Pavona::Http::Halt> halt_of(F make) {
  try {
    run(make);
  } catch (const Pavona::Http::Halt& halt) {
    return halt;
  }
  return std::nullopt;
}

}  // namespace TestSupport
