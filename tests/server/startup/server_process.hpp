#pragma once
// The server program as a child process of a test: its own working folder and environment
// (the test's environment without any PAVONA_ variable, plus the ones given), standard output
// and error on pipes. Every wait gives up after ten seconds unless told otherwise, so a hung
// server fails the test instead of stopping the run.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/http_test_client.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/process/child_process.hpp"

namespace StartupTest {

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// Makes the server processes started from now on run `program` instead of this build's server;
// an empty path restores this build's. For benchmarks that set one build beside another.
void use_server_program(std::filesystem::path program);

class ServerProcess : public TestSupport::ChildProcess {
 public:
  // `user`: as ChildProcess::Options::user (when the test runs as root, the program runs as
  // that user); empty: the test's.
  ServerProcess(const std::vector<std::string>& args, const EnvironmentOverrides& environment,
                const std::string& working_folder, const std::string& user = {});
};

// A temporary working folder with the server's translation files under locales/.
class WorkingFolder {
 public:
  WorkingFolder();
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Replaces locales/ by a folder of links to every translation file but `missing`.
  void use_locales_without(const std::string& missing);
  // Links `assets` to the folder the server serves its static files from.
  void link_assets(const std::filesystem::path& assets);

 private:
  std::filesystem::path path_;
};

// A companion is configured so that the loader's warning about a missing one stays out of
// the output.
extern const std::string kCompanionText;

// A configuration for the test database, listening on a free loopback port, then `extra`;
// `companion` names the companion (kCompanionText: one that is never asked).
std::string config_text(const std::string& database_url, const std::string& extra = {},
                        const std::string& companion = kCompanionText);

// The companion entries of a configuration for a companion at `private_url` (".../companion")
// with `key`.
std::string companion_text(const std::string& private_url, const std::string& key);

extern const std::string kReadyPrefix;

// The port of the ready line "...ready to lead at http://127.0.0.1:<port>", or 0.
int ready_port(const std::string& out);

// The server program on a database of its own (config_text) in a working folder of its own,
// started and ready: the fixture of suites that only ask it. Throws std::runtime_error when
// no ready line comes, saying "port in use" when another program holds the port it was given.
class ReadyServer {
 public:
  // `environment` is added to the server's; `assets`, when given, is linked as its static files;
  // `config_extra` is added to the configuration; `companion` as config_text takes it.
  // With `config_in_file` the configuration is written to config/config.yml in the working
  // folder, the file the server reads by default, in place of the PAVONA_CONFIG text. `args`
  // are the program's arguments ("-p 38473" for a fixed port).
  explicit ReadyServer(EnvironmentOverrides environment = {}, const std::filesystem::path& assets = {},
                       const std::string& config_extra = {}, const std::string& companion = kCompanionText,
                       bool config_in_file = false, const std::vector<std::string>& args = {});

  // The working folder's config/config.yml.
  std::filesystem::path config_file() const { return folder_.path() / "config" / "config.yml"; }

  int port() const { return port_; }
  ServerProcess& process() { return *process_; }
  TestSupport::TestDatabase& database() { return database_; }

  // One request on a connection of its own, run to its reply.
  HttpTest::Reply ask(const std::string& method, const std::string& target, const std::string& headers = {}) const;

 private:
  TestSupport::TestDatabase database_;
  WorkingFolder folder_;
  std::unique_ptr<ServerProcess> process_;  // last: it stops before the rest goes away
  int port_ = 0;
};

}  // namespace StartupTest
