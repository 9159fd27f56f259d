#include "server/web/helpers/line_batch.hpp"

#include "server/base/core/loop.hpp"
#include "server/web/helpers/log_handler.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Pavona::Core::Task;

// A pipe whose reading end the test reads only when it says so.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  }
  ~Pipe() {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  int write_end() const { return fds_[1]; }
  void close_write_end() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Everything until the writers are gone.
  std::string read_all() {
    std::string out;
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fds_[2];
};

Task<void> pause(std::chrono::milliseconds time) {
  boost::asio::steady_timer timer(Pavona::Core::io(), time);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string numbered(int i) { return "line " + std::to_string(i) + std::string(90, '.'); }

// The reader never reads while the lines are written: the writes must neither block nor
// tear lines; what does not fit is dropped whole and counted, the rest arrives in order.
TEST(LineBatch, AnUnreadPipeCostsLinesNotTheLoop) {
  Pipe pipe;
  constexpr int kLines = 20000;  // about 2 MB, far beyond the pipe and the batch
  std::optional<Pavona::LineBatch> batch(std::in_place, pipe.write_end(), 64 * 1024);
  TestSupport::run([&]() -> Task<void> {
    for (int i = 0; i < kLines; ++i) {
      batch->begin_line();
      batch->append(numbered(i));
      batch->end_line();
      if (i % 1000 == 0) co_await pause(1ms);
    }
    co_await pause(20ms);
  });
  const std::uint64_t dropped = batch->dropped();
  EXPECT_GT(dropped, 0u);
  EXPECT_LE(batch->pending(), batch->capacity());

  pipe.close_write_end();
  std::string text;
  std::thread reader([&] { text = pipe.read_all(); });
  batch->finish(5s);
  batch.reset();  // closes the batch's own descriptor: the reader sees the end
  reader.join();

  const std::vector<std::string> lines = lines_of(text);
  EXPECT_EQ(lines.size() + dropped, static_cast<std::size_t>(kLines));
  int previous = -1;
  for (const std::string& line : lines) {
    ASSERT_TRUE(line.starts_with("line ")) << line;
    const int number = std::stoi(line.substr(5));
    EXPECT_EQ(line, numbered(number));
    EXPECT_GT(number, previous);
    previous = number;
  }
}

// Once the reader catches up, the logger says how many lines it lost before its next line.
TEST(LogHandlerBatch, ReportsDroppedLinesOnceTheReaderCatchesUp) {
  Pipe pipe;
  auto log =
      std::make_shared<Pavona::LogHandler>(stdout, Pavona::Core::LogLevel::Info, false, pipe.write_end(), 32 * 1024);
  TestSupport::run([&]() -> Task<void> {
    for (int i = 0; i < 5000; ++i) log->write(Pavona::Core::LogLevel::Info, numbered(i));
    co_return;
  });
  const std::uint64_t dropped = log->dropped_lines();
  ASSERT_GT(dropped, 0u);

  pipe.close_write_end();
  std::string text;
  std::thread reader([&] { text = pipe.read_all(); });
  TestSupport::run([&]() -> Task<void> {
    // The batch drains on the loop as the reader takes the lines.
    for (int i = 0; i < 500; ++i) co_await pause(2ms);
    log->write(Pavona::Core::LogLevel::Info, "after");
    co_return;
  });
  log->finish(5s);
  log.reset();
  reader.join();

  // The writer may catch up for a moment while the lines still come, and say so then too: every
  // line lost is told once, the last telling just before the next line.
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 2u);
  const std::string said = " [warn] Log output fell behind: ";
  std::uint64_t told = 0;
  std::size_t tellings = 0;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(said);
    if (at == std::string::npos) continue;
    told += std::stoull(line.substr(at + said.size()));
    ++tellings;
  }
  EXPECT_EQ(told, dropped);
  EXPECT_NE(lines[lines.size() - 2].find(said), std::string::npos) << lines[lines.size() - 2];
  EXPECT_TRUE(lines.back().ends_with(" UTC [info] after")) << lines.back();
  EXPECT_EQ(lines.size(), 5000 - dropped + tellings + 1);
}

}  // namespace
