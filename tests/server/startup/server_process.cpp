#include "tests/server/startup/server_process.hpp"

namespace StartupTest {

namespace {

std::vector<std::string> command_line(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {NIMBREL_SERVER_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TestSupport::ChildProcess::Options options_for(const EnvironmentOverrides& environment,
                                               const std::string& working_folder) {
  TestSupport::ChildProcess::Options options;
  options.unset_prefixes = {"PAVONA_"};
  options.environment = environment;
  options.working_folder = working_folder;
  return options;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args,
                             const EnvironmentOverrides& environment,
                             const std::string& working_folder)
    : ChildProcess(command_line(args), options_for(environment, working_folder)) {}

}  // namespace StartupTest
