#include "tests/server/startup/server_process.hpp"

#include <fstream>

#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <utility>

namespace StartupTest {

namespace {

std::filesystem::path& chosen_program() {
  static std::filesystem::path program;
  return program;
}

std::vector<std::string> command_line(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {chosen_program().empty() ? std::string(NIMBREL_SERVER_BINARY)
                                                            : chosen_program().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TestSupport::ChildProcess::Options options_for(const EnvironmentOverrides& environment,
                                               const std::string& working_folder, const std::string& user) {
  TestSupport::ChildProcess::Options options;
  options.unset_prefixes = {"PAVONA_"};
  options.environment = environment;
  options.working_folder = working_folder;
  options.user = user;
  return options;
}

}  // namespace

void use_server_program(std::filesystem::path program) { chosen_program() = std::move(program); }

ServerProcess::ServerProcess(const std::vector<std::string>& args, const EnvironmentOverrides& environment,
                             const std::string& working_folder, const std::string& user)
    : ChildProcess(command_line(args), options_for(environment, working_folder, user)) {}

namespace fs = std::filesystem;

WorkingFolder::WorkingFolder() {
  std::string pattern = (fs::temp_directory_path() / "nimbrel-startup-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::create_directory_symlink(NIMBREL_LOCALES_DIR, path_ / "locales");
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WorkingFolder::use_locales_without(const std::string& missing) {
  fs::remove(path_ / "locales");
  fs::create_directory(path_ / "locales");
  for (const auto& entry : fs::directory_iterator(NIMBREL_LOCALES_DIR))
    if (entry.path().filename() != missing)
      fs::create_symlink(entry.path(), path_ / "locales" / entry.path().filename());
}

void WorkingFolder::link_assets(const fs::path& assets) { fs::create_directory_symlink(assets, path_ / "assets"); }

std::string companion_text(const std::string& private_url, const std::string& key) {
  return "pavona_companion:\n"
         "  - private_url: \"" +
         private_url +
         "\"\n"
         "    public_url: \"http://127.0.0.1:9\"\n"
         "pavona_companion_key: \"" +
         key + "\"\n";
}

const std::string kCompanionText = companion_text("http://127.0.0.1:9/companion", "0123456789abcdef");

std::string config_text(const std::string& database_url, const std::string& extra, const std::string& companion) {
  return "hmac_key: \"e2e-signing-key\"\n"
         "database_url: \"" +
         database_url +
         "\"\n"
         "host_binding: \"127.0.0.1\"\n"
         "port: 0\n" +
         companion + extra;
}

const std::string kReadyPrefix = "[production] Pavona is ready to lead at http://";

int ready_port(const std::string& out) {
  const auto at = out.find(kReadyPrefix + "127.0.0.1:");
  if (at == std::string::npos) return 0;
  return std::stoi(out.substr(at + kReadyPrefix.size() + 10));
}

ReadyServer::ReadyServer(EnvironmentOverrides environment, const std::filesystem::path& assets,
                         const std::string& config_extra, const std::string& companion, bool config_in_file,
                         const std::vector<std::string>& args) {
  if (!assets.empty()) folder_.link_assets(assets);
  const std::string text = config_text(database_.url(), config_extra, companion);
  if (config_in_file) {
    std::filesystem::create_directories(config_file().parent_path());
    std::ofstream(config_file()) << text;
  } else {
    environment.emplace_back("PAVONA_CONFIG", text);
  }
  process_ = std::make_unique<ServerProcess>(args, environment, folder_.path().string());
  if (!process_->wait_for_output("\n")) {
    // A fixed port (the application's 38473) that another run holds is the usual reason: said
    // as such, with what the server printed.
    const std::string said = process_->out() + process_->err();
    const bool taken = said.find("Address already in use") != std::string::npos;
    throw std::runtime_error((taken ? "port in use: " : "no ready line: ") + said);
  }
  // A configuration without a companion is warned of before the ready line.
  if (process_->out().starts_with("WARNING: ") && process_->out().find(kReadyPrefix) == std::string::npos)
    process_->wait_for_output(kReadyPrefix);
  port_ = ready_port(process_->out());
}

HttpTest::Reply ReadyServer::ask(const std::string& method, const std::string& target,
                                 const std::string& headers) const {
  HttpTest::Reply reply;
  TestSupport::run(
      [&]() -> Pavona::Core::Task<void> { reply = co_await HttpTest::fetch(port_, method, target, headers); });
  return reply;
}

}  // namespace StartupTest
