#include "tests/support/pg/cluster.hpp"

#include <libpq-fe.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/process/child_process.hpp"
#include "tests/support/process/free_port.hpp"

namespace fs = std::filesystem;

namespace TestSupport {

namespace {

constexpr const char* kServerUser = "postgres";

// The newest installed server's programs: /usr/lib/postgresql/<version>/bin.
fs::path server_programs() {
  fs::path best;
  int best_version = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = entry.path() / "bin";
    if (!fs::exists(bin / "initdb")) continue;
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > best_version) {
      best_version = version;
      best = bin;
    }
  }
  if (best.empty()) throw std::runtime_error("No PostgreSQL server under /usr/lib/postgresql");
  return best;
}

bool running_as_root() { return ::geteuid() == 0; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a program (as the server's user when this process is root) in `folder` with its
// output appended to `log`; its exit status, or -1 when it did not end normally within five
// minutes. The output goes to a file, not to the test runner's pipes: the server outlives the
// program that starts it and would hold them open.
int run(std::vector<std::string> args, const fs::path& folder, const fs::path& log) {
  ChildProcess::Options options;
  options.working_folder = folder.string();
  options.user = kServerUser;
  options.output = ChildProcess::Stream::file;
  options.error = ChildProcess::Stream::file;
  options.log_file = log.string();
  ChildProcess program(std::move(args), options);
  const int status = program.wait(std::chrono::minutes(5));
  return status < 0 ? -1 : status;
}

fs::path make_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbrel-pg-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot create " + pattern);
  if (running_as_root()) {
    const passwd* user = ::getpwnam(kServerUser);
    if (!user) throw std::runtime_error("No user 'postgres' to run PostgreSQL as");
    if (::chown(pattern.c_str(), user->pw_uid, user->pw_gid) != 0)
      throw std::runtime_error("Cannot hand " + pattern + " to the user 'postgres'");
  }
  return pattern;
}

// The server on the cluster's data in `folder` as a child of this process, its output appended
// to server.log.
ChildProcess launch_server(const fs::path& folder) {
  ChildProcess::Options options;
  options.working_folder = folder.string();
  options.user = kServerUser;
  options.output = ChildProcess::Stream::file;
  options.error = ChildProcess::Stream::file;
  options.log_file = (folder / "server.log").string();
  // An immediate shutdown: the server ends its own processes with it.
  options.death_signal = SIGQUIT;
  return ChildProcess({(server_programs() / "postgres").string(), "-D", (folder / "data").string()}, options);
}

// Waits as pg_ctl does until the server's pid file names it and says it is ready: true, or
// false once it has ended or a minute has passed. A server of another cluster that took the
// port meanwhile never counts.
bool wait_until_ready(ChildProcess& server, const fs::path& folder) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  do {
    std::ifstream pid_file(folder / "data" / "postmaster.pid");
    std::vector<std::string> lines;
    for (std::string line; std::getline(pid_file, line);) lines.push_back(line);
    if (lines.size() >= 8 && lines[0] == std::to_string(server.pid()) && lines[7].starts_with("ready")) return true;
    if (server.wait(std::chrono::milliseconds(50)) != ChildProcess::kStillRunning) return false;
  } while (std::chrono::steady_clock::now() < give_up);
  return false;
}

}  // namespace

struct PgCluster::OwnServer {
  std::optional<ChildProcess> server;

  // Starts the server and waits until it is ready; false, with the server ended, when it is not.
  bool launch(const fs::path& folder) {
    server.emplace(launch_server(folder));
    if (wait_until_ready(*server, folder)) return true;
    end(SIGQUIT);
    return false;
  }
  // Signals the server and waits for its end; false when it has not ended within a minute.
  bool end(int number) {
    if (!server) return true;
    server->signal(number);
    const bool ended = server->wait(std::chrono::minutes(1)) != ChildProcess::kStillRunning;
    server.reset();
    return ended;
  }
};

PgCluster::PgCluster(int port, std::string folder, std::shared_ptr<OwnServer> own)
    : port_(port), folder_(std::move(folder)), own_(std::move(own)) {}

PgCluster PgCluster::start(Lifetime lifetime) {
  const fs::path bin = server_programs();
  const fs::path folder = make_folder();
  const fs::path data = folder / "data";
  const fs::path log = folder / "tools.log";
  const int initdb = run({(bin / "initdb").string(), "-D", data.string(), "-U", kServerUser, "--auth=trust", "-E",
                          "UTF8", "--no-locale", "--no-sync", "--no-instructions"},
                         folder, log);
  if (initdb != 0) {
    const std::string output = read_file(log);
    fs::remove_all(folder);
    throw std::runtime_error("initdb failed:\n" + output);
  }
  // A port found free may be taken before the server binds it; try another then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = free_loopback_port();
    {
      std::ofstream conf(data / "postgresql.conf", std::ios::app);
      conf << "port = " << port << "\n"
           << "listen_addresses = '127.0.0.1'\n"
           << "unix_socket_directories = '" << folder.string() << "'\n"
           << "max_connections = 200\n"
           << "fsync = off\n"
           << "synchronous_commit = off\n"
           << "full_page_writes = off\n";
    }
    if (lifetime == Lifetime::this_process) {
      auto own = std::make_shared<OwnServer>();
      if (own->launch(folder)) return PgCluster(port, folder.string(), std::move(own));
      continue;
    }
    const int started = run({(bin / "pg_ctl").string(), "-D", data.string(), "-l", (folder / "server.log").string(),
                             "-w", "-t", "60", "start"},
                            folder, log);
    if (started == 0) return PgCluster(port, folder.string());
  }
  const std::string output = read_file(log) + read_file(folder / "server.log");
  PgCluster(0, folder.string()).stop();
  throw std::runtime_error("PostgreSQL did not start:\n" + output);
}

std::optional<PgCluster> PgCluster::load(const std::string& state_file) {
  std::ifstream in(state_file);
  std::string url;
  int port = 0;
  std::string folder;
  if (!(in >> url >> port >> folder)) return std::nullopt;
  return PgCluster(port, folder);
}

void PgCluster::save(const std::string& state_file) const {
  std::ofstream out(state_file, std::ios::trunc);
  out << url() << "\n" << port_ << "\n" << folder_ << "\n";
  if (!out) throw std::runtime_error("Cannot write " + state_file);
}

void PgCluster::stop() const {
  const fs::path folder = folder_;
  // The folder comes from a state file: never remove anything this harness did not make.
  if (!folder.filename().string().starts_with("nimbrel-pg-")) return;
  std::error_code ec;
  if (own_) {
    // Immediate, as below.
    own_->end(SIGQUIT);
    fs::remove_all(folder, ec);
    return;
  }
  if (!fs::exists(folder / "data" / "postmaster.pid", ec)) {
    fs::remove_all(folder, ec);
    return;
  }
  const fs::path bin = server_programs();
  run({(bin / "pg_ctl").string(), "-D", (folder / "data").string(), "-m", "immediate", "-w", "stop"}, folder,
      folder / "tools.log");
  fs::remove_all(folder, ec);
}

void PgCluster::halt() const {
  const fs::path folder = folder_;
  if (own_) {
    // A fast shutdown, as pg_ctl's below.
    if (!own_->end(SIGINT)) throw std::runtime_error("PostgreSQL did not stop:\n" + read_file(folder / "server.log"));
    return;
  }
  const int stopped =
      run({(server_programs() / "pg_ctl").string(), "-D", (folder / "data").string(), "-m", "fast", "-w", "stop"},
          folder, folder / "tools.log");
  if (stopped != 0) throw std::runtime_error("PostgreSQL did not stop:\n" + read_file(folder / "tools.log"));
}

void PgCluster::start_again() const {
  const fs::path folder = folder_;
  if (own_) {
    if (!own_->launch(folder))
      throw std::runtime_error("PostgreSQL did not start again:\n" + read_file(folder / "server.log"));
    return;
  }
  const int started = run({(server_programs() / "pg_ctl").string(), "-D", (folder / "data").string(), "-l",
                           (folder / "server.log").string(), "-w", "-t", "60", "start"},
                          folder, folder / "tools.log");
  if (started != 0)
    throw std::runtime_error("PostgreSQL did not start again:\n" + read_file(folder / "tools.log") +
                             read_file(folder / "server.log"));
}

bool PgCluster::answers() const { return PQping(url().c_str()) == PQPING_OK; }

std::string PgCluster::url(std::string_view database) const {
  return "postgresql://" + std::string(kServerUser) + "@127.0.0.1:" + std::to_string(port_) + "/" +
         std::string(database);
}

}  // namespace TestSupport
