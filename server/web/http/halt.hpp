#pragma once
// Ending a route action early with an answer that one of its steps made. or_halt answers a
// failed step on the spot: the answer sets the response's status and headers and gives the
// body, which Halt carries up through the action to the route handler, and the route handler
// writes it as if the action had returned it. So the action's own code reads straight
// through, and each kind of failure is answered in one place (the pages' error page, the
// JSON API's error object).
//
// Halt is no std::exception, on purpose: it is no failure but an answer already made, and the
// code between the step and the route handler (a fallback's `catch (const std::exception&)`,
// the route table's answers to failures, the exception handler that logs what escapes) must
// neither swallow it, nor answer it a second time, nor log it as an error. It unwinds the
// action's frames as any exception does. A route action that refuses a request without an
// answer of its own throws Http::Refusal (server/web/http/refusal.hpp) instead.
#include "server/base/core/task.hpp"

#include <exception>
#include <string>
#include <utility>

namespace Pavona::Http {

struct Halt {
  std::string body;
};

// Awaits `step` and gives its result. When the step throws a std::exception, halts the route
// action with `answer(error)`, the answer to that failure (`answer` sets the status and the
// headers and returns the body; what it throws passes on instead). Exceptions of other types
// pass on untouched.
//
// The exception is answered inside its catch block: `answer` must not suspend, as no co_await
// may stand there.
template <class T, class Answer>
Core::Task<T> or_halt(Core::Task<T> step, Answer answer) {
  try {
    co_return co_await std::move(step);
  } catch (const std::exception& error) {
    throw Halt{answer(error)};
  }
}

}  // namespace Pavona::Http
