#pragma once
// The program's own command-line options, registered after the framework's six.
#include <exception>

namespace Pavona {

struct Config;

namespace Http {
class OptionParser;
}

namespace Startup {

// Thrown by an option that ends the start-up: `-v` (status 0, after writing the version),
// `--migrate` (the caller runs the migrations, then ends with status 0) and a `-c` or `-f`
// whose argument is not a number (status 1, after writing "THREADS must be integer").
// Throwing stops the parser, so the options after it are not looked at.
class EarlyExit : public std::exception {
 public:
  enum class Action { Exit, Migrate };

  static EarlyExit exit(int status) { return EarlyExit(Action::Exit, status); }
  static EarlyExit migrate() { return EarlyExit(Action::Migrate, 0); }

  Action action() const { return action_; }
  int status() const { return status_; }
  const char* what() const noexcept override { return "The command line ends the start-up"; }

 private:
  EarlyExit(Action action, int status) : action_(action), status_(status) {}
  Action action_;
  int status_;
};

// Sets the banner "Usage: pavona [arguments]" and registers, in this order:
//   -c, --channel-threads=THREADS   config.channel_threads
//   -f, --feed-threads=THREADS      config.feed_threads
//   -o, --output=OUTPUT             config.output
//   -l, --log-level=LEVEL           config.log_level (any letter case; an unknown name throws
//                                   std::invalid_argument "Unknown enum LogLevel value: <arg>")
//   -k, --colorize                  config.colorize_logs = true
//   -v, --version                   the build's software record as indented JSON on standard output
//       --migrate                   run the pending migrations
// The help texts show the values `config` holds now. `config` must outlive the parser.
void register_program_options(Http::OptionParser& parser, Config& config);

}  // namespace Startup
}  // namespace Pavona
