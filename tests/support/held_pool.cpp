#include "tests/support/held_pool.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/core/loop.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

namespace TestSupport {

namespace {

Pavona::Core::Task<void> hold(std::shared_future<void> opened) {
  auto wait = [opened] { opened.wait(); };
  co_await Pavona::Core::run_blocking(std::move(wait));
}

}  // namespace

HeldPool::HeldPool() : opened_(gate_.get_future().share()) {
  for (int i = 0; i < Pavona::Core::kBlockingThreads; ++i) Pavona::Core::spawn(hold(opened_), "hold the pool");
}

HeldPool::~HeldPool() { release(); }

void HeldPool::release() {
  if (!released_) gate_.set_value();
  released_ = true;
}

Pavona::Core::Task<bool> turns_until(std::function<bool()> done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) co_return false;
    boost::asio::steady_timer turn(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await turn.async_wait(boost::asio::use_awaitable);
  }
  co_return true;
}

Pavona::Core::Task<HeldRun> run_with_pool_held(std::function<Pavona::Core::Task<void>()> work) {
  // Shared with the spawned work, which may outlive this frame when a wait gives up.
  auto ended = std::make_shared<bool>(false);
  HeldRun run;
  // The holds are spawned, and counted once each has handed its job to the pool: the count to
  // compare with is the one with all of them there, not whatever stood when they were spawned.
  const std::size_t before = Pavona::Core::blocking_jobs();
  HeldPool held;
  const std::size_t held_jobs = before + static_cast<std::size_t>(Pavona::Core::kBlockingThreads);
  auto all_held = [&] { return Pavona::Core::blocking_jobs() >= held_jobs; };
  co_await turns_until(all_held);
  auto watched = [](std::function<Pavona::Core::Task<void>()> work,
                    std::shared_ptr<bool> ended) -> Pavona::Core::Task<void> {
    co_await work();
    *ended = true;
  };
  Pavona::Core::spawn(watched(std::move(work), ended), "work with the pool held");
  auto waits = [&] { return *ended || Pavona::Core::blocking_jobs() > held_jobs; };
  run.reached_pool = co_await turns_until(waits);
  run.ended_while_held = *ended;
  held.release();
  auto has_ended = [&] { return *ended; };
  run.ended = co_await turns_until(has_ended);
  // The holds' jobs count until their coroutines resume: a run that follows would otherwise
  // take them for its own.
  auto holds_gone = [&] { return Pavona::Core::blocking_jobs() <= before; };
  co_await turns_until(holds_gone);
  co_return run;
}

}  // namespace TestSupport
