/*
 * Checks the path of a log line from the logging calls to an installed logger, and to the standard
 * streams when there is none. LogCapture stands in as the logger and records the levels it was
 * asked about, the levelled lines and the plain text. Redirected catches what reaches stdout and
 * stderr by swapping their descriptors, so the fallback is tested on the real streams.
 */
#include "server/base/core/log.hpp"

#include "tests/support/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

using Pavona::Core::LogLevel;
using testing::ElementsAre;
using testing::IsEmpty;
using Line = TestSupport::LogCapture::Line;

struct LevelCase {
  LogLevel lowest;  // what the installed logger wants
  LogLevel level;   // the line's level
  bool written;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LevelCase; a failing case is then printed in words instead of bytes.
void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << "lowest " << static_cast<int>(c.lowest) << ", line " << static_cast<int>(c.level)
      << (c.written ? ", written" : ", dropped");
}

class LogSeamLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(LogSeamLevels, FormatsAndWritesALineOnlyWhenTheLoggerWantsItsLevel) {
  const LevelCase& c = GetParam();
  TestSupport::LogCapture log(c.lowest);
  // Counts how often the line's text is built. A dropped line must leave it at 0: the logger is
  // asked once for the level, and the callback is not run.
  int made = 0;
  Pavona::Core::log(c.level, [&] {
    ++made;
    return std::string("line");
  });
  EXPECT_THAT(log.asked(), ElementsAre(c.level));
  EXPECT_EQ(made, c.written ? 1 : 0);
  if (c.written) {
    EXPECT_THAT(log.lines(), ElementsAre(Line{c.level, "line"}));
  } else {
    EXPECT_THAT(log.lines(), IsEmpty());
  }
  EXPECT_EQ(log.plain(), "");
}

INSTANTIATE_TEST_SUITE_P(Levels, LogSeamLevels,
                         testing::Values(LevelCase{LogLevel::All, LogLevel::Trace, true},
                                         LevelCase{LogLevel::Info, LogLevel::Debug, false},
                                         LevelCase{LogLevel::Info, LogLevel::Info, true},
                                         LevelCase{LogLevel::Info, LogLevel::Warn, true},
                                         LevelCase{LogLevel::Warn, LogLevel::Trace, false},
                                         LevelCase{LogLevel::Error, LogLevel::Fatal, true},
                                         LevelCase{LogLevel::Off, LogLevel::Fatal, false}));

TEST(LogSeam, PlainLinesReachTheLoggerAsTheyAreWhateverItsLevel) {
  TestSupport::LogCapture log(LogLevel::Off);
  Pavona::Core::write_plain_log("[production] Pavona is ready to lead at http://[::1]:3000");
  // The percent sign shows that the text is passed on as it is and not read as a format.
  Pavona::Core::write_plain_log("Exception: 100% broken");
  EXPECT_EQ(log.plain(),
            "[production] Pavona is ready to lead at http://[::1]:3000\n"
            "Exception: 100% broken\n");
  EXPECT_THAT(log.lines(), IsEmpty());
}

// Points a standard stream's file descriptor at a temporary file while it lives.
class Redirected {
 public:
  explicit Redirected(std::FILE* stream) : stream_(stream), file_(std::tmpfile()) {
    std::fflush(stream_);
    // The duplicate keeps the original target open, since dup2 closes what the stream's descriptor
    // pointed to.
    saved_ = dup(fileno(stream_));
    dup2(fileno(file_), fileno(stream_));
  }
  ~Redirected() {
    // Text still in the stream's buffer has to go to the temporary file before the descriptor is
    // put back, or it would appear on the original target.
    std::fflush(stream_);
    dup2(saved_, fileno(stream_));
    close(saved_);
    std::fclose(file_);
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

  std::string text() {
    std::fflush(stream_);
    std::string out;
    // The duplicated descriptors share one file position. Rewinding goes back to the first byte,
    // and reading up to the end leaves the position where further output is appended.
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  std::FILE* stream_;
  std::FILE* file_;
  int saved_;
};

TEST(LogSeam, WithoutALoggerErrorsGoToStandardErrorAndPlainLinesToStandardOutput) {
  { TestSupport::LogCapture replaced; }  // installed and taken away again
  std::string err, out;
  int made = 0;
  {
    // The inner scope puts both streams back before the expectations below, so that a failure's
    // message is not swallowed by the temporary files.
    Redirected error(stderr);
    Redirected output(stdout);
    for (LogLevel level : {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn}) {
      Pavona::Core::log(level, [&] {
        ++made;
        return std::string("dropped");
      });
    }
    Pavona::Core::log(LogLevel::Error, [] { return std::string("job: boom"); });
    Pavona::Core::write_log(LogLevel::Fatal, "fatal");
    Pavona::Core::write_plain_log("Exception: boom");
    err = error.text();
    out = output.text();
  }
  EXPECT_EQ(made, 0);
  EXPECT_EQ(err, "job: boom\nfatal\n");
  EXPECT_EQ(out, "Exception: boom\n");
}

}  // namespace
