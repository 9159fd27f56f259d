#include "server/startup/program_options.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/base/config/config.hpp"
#include "server/web/http/option_parser.hpp"

namespace {

using Pavona::Config;
using Pavona::Core::LogLevel;
using Pavona::Startup::EarlyExit;

// Parses `args` with only the program's options registered.
void parse(Config& config, const std::vector<std::string>& args) {
  Pavona::Http::OptionParser parser;
  Pavona::Startup::register_program_options(parser, config);
  parser.parse(args);
}

struct LevelCase {
  std::vector<std::string> args;
  LogLevel want;
};

void PrintTo(const LevelCase& c, std::ostream* out) {
  for (const std::string& arg : c.args) *out << arg << " ";
}

class LevelOption : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelOption, NamesMatchWithoutLetterCase) {
  Config config;
  parse(config, GetParam().args);
  EXPECT_EQ(config.log_level, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Forms, LevelOption,
                         ::testing::Values(LevelCase{{"-l", "debug"}, LogLevel::Debug},
                                           LevelCase{{"-l", "DEBUG"}, LogLevel::Debug},
                                           LevelCase{{"--log-level=Debug"}, LogLevel::Debug},
                                           LevelCase{{"-l", "off", "-l", "trace"}, LogLevel::Trace}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(ProgramOptions, LaterOptionsWinAndKeysChangeInPlace) {
  Config config;
  parse(config, {"-c", "4", "-c", "2", "--feed-threads=0", "-o", "stdout", "-k"});
  EXPECT_EQ(config.channel_threads, 2);
  EXPECT_EQ(config.feed_threads, 0);
  EXPECT_EQ(config.output, "stdout");
  EXPECT_TRUE(config.colorize_logs);
}

TEST(ProgramOptions, UnknownLevelIsAnError) {
  Config config;
  try {
    parse(config, {"-l", "verbose"});
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unknown enum LogLevel value: verbose");
  }
}

TEST(ProgramOptions, ThreadsThatAreNoNumberEndWithStatusOne) {
  for (const std::string bad : {"x", "4x", "", "99999999999"}) {
    Config config;
    testing::internal::CaptureStdout();
    try {
      parse(config, {"-f", bad, "-c", "7"});
      ADD_FAILURE() << "no early exit for \"" << bad << "\"";
    } catch (const EarlyExit& early) {
      EXPECT_EQ(early.action(), EarlyExit::Action::Exit);
      EXPECT_EQ(early.status(), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "THREADS must be integer\n");
    EXPECT_EQ(config.channel_threads, 1) << "options after the bad one are not looked at";
  }
}

TEST(ProgramOptions, MigrateStopsTheWalk) {
  Config config;
  try {
    parse(config, {"-c", "3", "--migrate", "-c", "x"});
    FAIL() << "no early exit";
  } catch (const EarlyExit& early) {
    EXPECT_EQ(early.action(), EarlyExit::Action::Migrate);
  }
  EXPECT_EQ(config.channel_threads, 3);
}

}  // namespace
