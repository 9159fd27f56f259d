#pragma once
// A coroutine beside a test's own on the process's loop that counts the turns the loop gives
// it: a turn counted while the test awaited something shows that the loop ran other work
// meanwhile, so the awaited work was done elsewhere.
//
//   auto turns = co_await TestSupport::LoopTurns::start();
//   const int before = turns->count();
//   co_await work_that_should_leave_the_loop_free();
//   EXPECT_GT(turns->count() - before, 0);
//   co_await turns->stop();
#include "server/base/core/task.hpp"

#include <memory>

namespace TestSupport {

class LoopTurns {
 public:
  // Starts the counter and returns once it has run. Inside TestSupport::run only.
  static Pavona::Core::Task<std::unique_ptr<LoopTurns>> start();

  // The turns counted so far.
  int count() const { return state_->turns; }
  // Ends the counter and returns once it has ended.
  Pavona::Core::Task<void> stop();

  struct State {
    int turns = 0;
    bool stop = false;
  };

 private:
  explicit LoopTurns(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace TestSupport
