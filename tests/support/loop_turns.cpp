#include "tests/support/loop_turns.hpp"

#include "server/base/core/loop.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace TestSupport {

namespace {

using Pavona::Core::Task;

Task<void> yield_turn() { co_await boost::asio::post(Pavona::Core::io(), boost::asio::use_awaitable); }

Task<void> count_turns(std::shared_ptr<LoopTurns::State> state) {
  while (!state->stop) {
    co_await yield_turn();
    ++state->turns;
  }
}

}  // namespace

Task<std::unique_ptr<LoopTurns>> LoopTurns::start() {
  auto state = std::make_shared<State>();
  Pavona::Core::spawn(count_turns(state), "loop turns");
  // The counter starts and asks for its next turn before this returns.
  co_await yield_turn();
  co_return std::unique_ptr<LoopTurns>(new LoopTurns(std::move(state)));
}

Task<void> LoopTurns::stop() {
  state_->stop = true;
  // The counter's last turn comes first.
  co_await yield_turn();
}

}  // namespace TestSupport
