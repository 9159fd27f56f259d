/*
 * Checks what the server's log writes: the texts a line is put together from, the levels that get
 * through, the colours, plain writes, and the line each request to a running server gets. The text
 * functions are compared with tables of wanted results. The handler tests set a line sink that
 * collects lines in a vector, except the one for plain writes, which reads back a temporary file.
 * A logger is reached in three ways: through the log seam with Installed, by calling write
 * directly, or through the settings of a served server.
 */
#include "server/web/helpers/log_handler.hpp"

#include "server/web/http/context.hpp"
#include "tests/server/web/http/server_fixture.hpp"
#include "tests/support/http_test_client.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Pavona::LogHandler;
using Pavona::Core::LogLevel;

// Installs a logger in the log seam for the length of a test.
class Installed {
 public:
  // Keeps a share of the logger and gives the seam the same one, so operator-> reaches the very
  // object that Pavona::Core::log writes to.
  explicit Installed(std::shared_ptr<LogHandler> logger) : logger_(std::move(logger)) {
    Pavona::Core::install_logger(logger_);
  }
  // Runs also when an ASSERT leaves the test early. The sinks capture the test's locals by
  // reference, so a logger left installed could write to a vector that is gone.
  ~Installed() { Pavona::Core::install_logger(nullptr); }
  LogHandler* operator->() const { return logger_.get(); }

 private:
  std::shared_ptr<LogHandler> logger_;
};

struct ResourceCase {
  const char* target;
  LogLevel level;
  const char* want;
};

class LoggableResource : public testing::TestWithParam<ResourceCase> {};

TEST_P(LoggableResource, HidesSearchTermsAndSecrets) {
  const auto& c = GetParam();
  EXPECT_EQ(Pavona::loggable_resource(c.target, c.level), c.want);
}

// At Info and Warn the search rows lose their whole query, while Debug keeps it. Secrets are
// masked even at All. A parameter is masked by its whole name in either case: TOKEN is hidden, but
// mytoken, sessions and the value revoke_token stay. An empty path is shown as "/".
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggableResource,
    testing::Values(
        ResourceCase{"/search?q=cats", LogLevel::Info, "/search"},
        ResourceCase{"/search?q=cats", LogLevel::Debug, "/search?q=cats"},
        ResourceCase{"/watch?v=abc", LogLevel::Info, "/watch?v=abc"},
        ResourceCase{"/api/v1/videos/x?sq=1", LogLevel::Info, "/api/v1/videos/x"},
        ResourceCase{"/API/V1/SEARCH", LogLevel::Warn, "/API/V1/SEARCH"}, ResourceCase{"?q=1", LogLevel::Info, "/"},
        ResourceCase{"", LogLevel::Info, "/"},
        ResourceCase{"/feed/private?token=s3cret&x=1", LogLevel::Info, "/feed/private?token=***&x=1"},
        ResourceCase{"/feed/private?TOKEN=s3cret", LogLevel::All, "/feed/private?TOKEN=***"},
        ResourceCase{"/feed/private?mytoken=a", LogLevel::Info, "/feed/private?mytoken=a"},
        ResourceCase{"/token_ajax?action=revoke_token&session=abc&referer=%2F", LogLevel::Info,
                     "/token_ajax?action=revoke_token&session=***&referer=%2F"},
        ResourceCase{"/authorize_token?Session=v1:x&token=y", LogLevel::All, "/authorize_token?Session=***&token=***"},
        ResourceCase{"/token_ajax?sessions=a", LogLevel::Info, "/token_ajax?sessions=a"},
        ResourceCase{"/feed/webhook/v1:abc?hub.challenge=1", LogLevel::Debug, "/feed/webhook/***?hub.challenge=1"},
        ResourceCase{"/feed/webhook/abc/extra", LogLevel::Info, "/feed/webhook/***/extra"}));

// The unit is chosen before rounding: 999999ns is below one millisecond, so it stays in
// microseconds and its 999.999 rounds up to "1000.0µs". At most two decimals are kept and at least
// one: 12345678ns gives "12.35ms", 1ms gives "1.0ms".
TEST(ElapsedText, SwitchesToMicrosecondsBelowOneMillisecond) {
  struct {
    std::chrono::nanoseconds elapsed;
    const char* want;
  } cases[] = {
      {500us, "500.0µs"},   {1ms, "1.0ms"}, {12345678ns, "12.35ms"}, {999999ns, "1000.0µs"},
      {1500ms, "1500.0ms"}, {0ns, "0.0µs"}, {1234ns, "1.23µs"},
  };
  for (const auto& c : cases) EXPECT_EQ(Pavona::elapsed_text(c.elapsed), c.want);
}

TEST(UtcTimeText, WritesDateTimeAndZone) {
  EXPECT_EQ(Pavona::utc_time_text(0), "1970-01-01 00:00:00 UTC");
  // The last second of 2099, where a slip of one second would change each field of the date and
  // time.
  EXPECT_EQ(Pavona::utc_time_text(4102444799), "2099-12-31 23:59:59 UTC");
}

TEST(LogHandler, WritesOnlyLevelsAtOrAboveTheConfiguredOne) {
  struct {
    LogLevel level;
    std::vector<std::string> want_tags;
  } cases[] = {
      {LogLevel::All, {"[trace]", "[debug]", "[info]", "[warn]", "[error]"}},
      {LogLevel::Info, {"[info]", "[warn]", "[error]"}},
      {LogLevel::Warn, {"[warn]", "[error]"}},
      {LogLevel::Error, {"[error]"}},
      {LogLevel::Fatal, {}},
      {LogLevel::Off, {}},
  };
  for (const auto& c : cases) {
    Installed log(std::make_shared<LogHandler>(stdout, c.level, false));
    std::vector<std::string> tags;
    log->set_line_sink([&](std::string_view line) {
      // "YYYY-MM-DD HH:MM:SS UTC [tag] message"
      ASSERT_GT(line.size(), 24u);
      EXPECT_EQ(line.substr(19, 5), " UTC ");
      // The '[' stands at index 24, so the position of ']' less 23 is the length of the tag with
      // both brackets: for "[info]" that is 29 - 23 = 6.
      tags.emplace_back(line.substr(24, line.find(']') - 23));
      EXPECT_TRUE(line.ends_with("] m")) << line;
    });
    int made = 0;
    for (LogLevel level : {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error}) {
      // The message is passed as a callable that counts its calls, which shows whether a line
      // below the level is still formatted. With Info configured, five calls to log may build only
      // three messages.
      Pavona::Core::log(level, [&] {
        ++made;
        return std::string("m");
      });
    }
    EXPECT_EQ(tags, c.want_tags) << static_cast<int>(c.level);
    EXPECT_EQ(made, static_cast<int>(c.want_tags.size())) << "a line not written was formatted";
  }
}

TEST(LogHandler, ColoursWrapTheWholeLine) {
  LogHandler log(stdout, LogLevel::All, true);
  std::vector<std::string> lines;
  log.set_line_sink([&](std::string_view line) { lines.emplace_back(line); });
  // Writes straight to the handler, so no logger needs to be installed.
  log.write(LogLevel::Warn, "careful");
  log.write(LogLevel::Error, "broken");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("\x1b[33m")) << lines[0];
  // The reset code is the very end of what the sink gets: the sink sees a line without its line
  // break.
  EXPECT_TRUE(lines[0].ends_with("[warn] careful\x1b[0m")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("\x1b[31m")) << lines[1];
}

TEST(LogHandler, PlainWritesGoToTheOutputAndAreFlushed) {
  std::FILE* file = std::tmpfile();
  // Level Off and colours on: a plain line must come out in spite of the first and untouched by
  // the second.
  Installed log(std::make_shared<LogHandler>(file, LogLevel::Off, true));
  Pavona::Core::write_plain_log("[production] Pavona is ready to lead at http://127.0.0.1:3000");
  // A stream that was written to must be repositioned before it may be read.
  std::rewind(file);
  char buffer[128] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, file), nullptr);
  // fgets keeps the line break, so this also shows that the write added one.
  EXPECT_STREQ(buffer, "[production] Pavona is ready to lead at http://127.0.0.1:3000\n");
  std::fclose(file);
}

class LoggedServer : public HttpTest::ServerTest {};

// Every request gets its line: also one whose failure escapes the chain (a not-found handler
// that fails), which the framework answers with its generic server error.
TEST_F(LoggedServer, EveryRequestGetsItsLineAlsoWhenAFailureEscapes) {
  auto logger = std::make_shared<LogHandler>(stdout, LogLevel::Info, false);
  std::vector<std::string> lines;
  logger->set_line_sink([&](std::string_view line) { lines.emplace_back(line); });
  server_.settings().logger = logger;
  server_.get("/fine", [](Pavona::Http::Context&) -> Pavona::Core::Task<std::string> { co_return "ok"; });
  // The co_return is never reached, but it makes the lambda a coroutine, so the failure comes out
  // where the task is awaited and not at the call.
  server_.error(404, [](Pavona::Http::Context&, const std::exception*) -> Pavona::Core::Task<std::string> {
    throw std::runtime_error("platform unreachable");
    co_return "";
  });
  std::vector<int> statuses;
  serve([&](int port) -> Pavona::Core::Task<void> {
    for (const char* target : {"/fine", "/missing"})
      statuses.push_back((co_await HttpTest::fetch(port, "GET", target)).status);
  });
  EXPECT_EQ(statuses, (std::vector<int>{200, 500}));
  ASSERT_EQ(lines.size(), 2u);
  // The blank after the target keeps a longer target from matching.
  EXPECT_NE(lines[0].find("[info] 200 GET /fine "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("[info] 500 GET /missing "), std::string::npos) << lines[1];
}
