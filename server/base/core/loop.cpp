#include "server/base/core/loop.hpp"

#include "server/base/core/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>

namespace Pavona::Core {

boost::asio::io_context& io() {
  // One thread runs it; the hint lets Asio drop its internal locking.
  static boost::asio::io_context context{1};
  return context;
}

void spawn(Task<void> task, std::string name) {
  boost::asio::co_spawn(io(), std::move(task), [name = std::move(name)](const std::exception_ptr& error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      log(LogLevel::Error, [&] { return name + ": " + e.what(); });
    } catch (...) {
      log(LogLevel::Error, [&] { return name + ": unknown exception"; });
    }
  });
}

Task<void> next_turn() { co_await boost::asio::post(io(), boost::asio::use_awaitable); }

namespace {

long thread_cpu_us() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

// Where a long turn spent its time: a signal takes the loop thread's stack as its CPU time
// passes (asked every millisecond; the kernel looks at CPU timers at its clock tick, so a sample
// comes every few milliseconds), so that a turn of several milliseconds names the code it ran.
// Kept for the turn only; the signal handler writes nothing but these arrays and the count.
constexpr int kSampleDepth = 48;
constexpr int kMostSamples = 32;
void* sample_frames[kMostSamples][kSampleDepth];
int sample_depth[kMostSamples];
std::atomic<int> samples_taken{0};

void take_sample(int) {
  const int at = samples_taken.load(std::memory_order_relaxed);
  if (at >= kMostSamples) return;
  const int saved = errno;
  sample_depth[at] = ::backtrace(sample_frames[at], kSampleDepth);
  errno = saved;
  samples_taken.store(at + 1, std::memory_order_relaxed);
}

// A timer on the calling thread's CPU clock that raises SIGPROF on that thread as its CPU time
// passes; nothing when the system refuses one (the trace then has no stacks).
std::optional<timer_t> start_sampling() {
  void* warm[1];
  ::backtrace(warm, 1);  // loads the unwinder now rather than inside the signal handler
  struct sigaction action {};
  action.sa_handler = take_sample;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGPROF, &action, nullptr) != 0) return std::nullopt;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGPROF;
  event._sigev_un._tid = ::gettid();
  timer_t timer{};
  if (::timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer) != 0) return std::nullopt;
  itimerspec every{};
  every.it_interval.tv_nsec = 1000000;
  every.it_value.tv_nsec = 1000000;
  if (::timer_settime(timer, 0, &every, nullptr) == 0) return timer;
  ::timer_delete(timer);
  return std::nullopt;
}

// The turn's samples after its time, each " @" and its frames innermost first as
// "file+0xoffset" (the offset into the loaded file, for addr2line).
void write_samples(std::FILE* trace) {
  const int taken = std::min(samples_taken.load(std::memory_order_relaxed), kMostSamples);
  for (int s = 0; s < taken; ++s) {
    std::fputs(" @", trace);
    // The first two frames are the signal handler's own and the kernel's return path.
    for (int f = 2; f < sample_depth[s]; ++f) {
      Dl_info info{};
      if (::dladdr(sample_frames[s][f], &info) == 0 || !info.dli_fname) continue;
      // A return address points after its call: one byte back lies inside the call.
      const auto offset =
          reinterpret_cast<std::uintptr_t>(sample_frames[s][f]) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
      std::fprintf(trace, " %s+0x%zx", info.dli_fname, static_cast<std::size_t>(offset));
    }
  }
}

// Each handler as one turn, timed on the thread's CPU clock: the loop's long turns are the
// work that held every other request back. Only when asked for: the clock costs a system
// call per handler. Turns of kSampledTurnFrom or more also carry where they spent their time.
void run_traced(std::FILE* trace) {
  const std::optional<timer_t> sampling = start_sampling();
  for (;;) {
    samples_taken.store(0, std::memory_order_relaxed);
    const long before = thread_cpu_us();
    if (io().run_one() == 0) break;
    const long spent = thread_cpu_us() - before;
    if (spent < kTracedTurnFrom) continue;
    std::fprintf(trace, "%ld", spent);
    if (sampling && spent >= kSampledTurnFrom) write_samples(trace);
    std::fputc('\n', trace);
    std::fflush(trace);
  }
  if (sampling) ::timer_delete(*sampling);
}

}  // namespace

void run() {
  io().restart();
  const char* trace_file = std::getenv("NIMBREL_LOOP_TRACE");
  std::FILE* trace = trace_file && *trace_file ? std::fopen(trace_file, "a") : nullptr;
  if (!trace) {
    io().run();
    return;
  }
  run_traced(trace);
  std::fclose(trace);
}

void stop() { io().stop(); }

}  // namespace Pavona::Core
