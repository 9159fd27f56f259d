// From an empty data root to a web server that answers, and again on a prepared data root:
// the supervisor (nimbrel-services, timed from its start command to its ready line) beside
// the bare steps by hand (initdb, pg_ctl start, createdb, the server started directly and
// polled every 10 ms until it answers HTTP). Manual time: only the way to ready is measured.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/app/supervisor/supervisor_run.hpp"
#include "tests/app/test_files.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const fs::path kBundle = NIMBREL_APP_BUNDLE;
const fs::path kPostgres = NIMBREL_POSTGRES_BIN;

// One probe: true once the first five bytes of an answer are "HTTP/", whatever the status. A
// refused connection or a shorter first read counts as no answer, and the caller asks again.
bool answersHttp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // HTTP/1.0, because that version requires no Host header.
    const std::string request = "GET /api/v1/stats HTTP/1.0\r\n\r\n";
    char head[5] = {};
    answered = ::write(fd, request.data(), request.size()) > 0 && ::read(fd, head, 5) == 5 &&
               std::string_view(head, 5) == "HTTP/";
  }
  ::close(fd);
  return answered;
}

// mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards. The caller
// removes the folder.
fs::path makeFolder() {
  std::string pattern = "/tmp/nimbrel-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

// Turns a non-zero exit status into an exception carrying the program's output, so a failed step
// ends the sequence.
void run(const std::vector<std::string>& argv) {
  const auto [status, output] = NimbrelTest::runCapture(argv);
  if (status != 0) throw std::runtime_error(argv.front() + " failed: " + output);
}

// The initialisers run for each object, so every Ports() asks for new ports. A warm case keeps one
// object to start again on the same ports.
struct Ports {
  int web = NimbrelTest::freeLoopbackPort();
  int database = NimbrelTest::freeLoopbackPort();
  int companion = NimbrelTest::freeLoopbackPort();
};

// The steps by hand, on `folder`; the cluster is made when it is missing.
class ByHand {
 public:
  ByHand(fs::path folder, Ports ports) : folder_(std::move(folder)), ports_(ports) {}
  // The object owns a child process and a database cluster; a copy would stop them a second time.
  ByHand(const ByHand&) = delete;
  ByHand& operator=(const ByHand&) = delete;
  // Leaves nothing running when a step failed.
  ~ByHand() {
    try {
      // stop() throws when pg_ctl fails, and an exception leaving a destructor would end the
      // program.
      stop();
    } catch (const std::exception&) {
    }
  }

  // Brings up the cluster, the database and the server in that order and returns once the server
  // answers. On a folder used before, initdb and createdb are skipped, which is what makes a start
  // warm. When a step throws, the destructor stops what is already running.
  void start() {
    const fs::path data = folder_ / "data";
    // initdb writes PG_VERSION into the data directory, so its presence marks an existing cluster.
    if (!fs::exists(data / "PG_VERSION")) {
      run({kPostgres / "initdb", "-D", data, "-U", "tessary", "--auth=trust", "--encoding=UTF8", "--no-instructions"});
    }
    // The socket goes into this folder instead of the system's directory; createdb reaches it by
    // passing the folder as its host. The server connects over TCP on 127.0.0.1.
    const std::string options = "-p " + std::to_string(ports_.database) + " -h 127.0.0.1 -k " + folder_.string();
    // -w waits until the cluster accepts connections, so createdb can follow directly.
    run({kPostgres / "pg_ctl", "-D", data, "-l", folder_ / "postgres.log", "-o", options, "-w", "start"});
    databaseRunning_ = true;
    // An empty marker, written only after createdb succeeded. Running createdb on an existing
    // database would fail and throw.
    if (!fs::exists(folder_ / "created")) {
      run({kPostgres / "createdb", "-h", folder_, "-p", std::to_string(ports_.database), "-U", "tessary", "pavona"});
      std::ofstream(folder_ / "created");
    }
    const fs::path config = folder_ / "config.yml";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server is forked.
    std::ofstream(config) << "db:\n  user: tessary\n  password: \"\"\n  host: 127.0.0.1\n  port: " << ports_.database
                          << "\n  dbname: pavona\ncheck_tables: true\nport: " << ports_.web
                          << "\nhost_binding: 127.0.0.1\n"
                          << "hmac_key: \"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL\"\n"
                          << "statistics_enabled: false\n";
    server_ = ::fork();
    // The child never returns into the benchmark: it becomes the server or leaves by _exit, which
    // skips the exit handlers and buffers copied from the parent. The variable set here doesn't
    // reach the parent's environment.
    if (server_ == 0) {
      const int log = ::open((folder_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::setenv("PAVONA_CONFIG_FILE", config.c_str(), 1);
      if (::chdir((kBundle / "Resources/Runtime/pavona").c_str()) != 0) ::_exit(126);
      const std::string program = (kBundle / "Resources/Runtime/pavona/Nimbrel Server").string();
      ::execl(program.c_str(), program.c_str(), nullptr);
      ::_exit(127);
    }
    while (!answersHttp(ports_.web)) {
      // A server that has died ends the wait with an error instead of being polled on. The call
      // has also reaped it, so the pid is forgotten and stop() can't signal a process that got the
      // same number later.
      if (::waitpid(server_, nullptr, WNOHANG) == server_) {
        server_ = -1;
        throw std::runtime_error("the server exited; see " + (folder_ / "server.log").string());
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  // The server goes first, as it is a client of the database. Both parts are guarded by their
  // state, so a second call, such as the destructor's after an explicit stop, does nothing.
  void stop() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
      server_ = -1;
    }
    if (databaseRunning_) {
      // Cleared before the command, so that a failing stop isn't tried again by the destructor.
      databaseRunning_ = false;
      run({kPostgres / "pg_ctl", "-D", folder_ / "data", "-m", "fast", "-w", "stop"});
    }
  }

 private:
  fs::path folder_;
  Ports ports_;
  // -1 while no server runs. stop() signals only positive values, since kill() takes 0 and -1 as
  // groups of processes.
  pid_t server_ = -1;
  bool databaseRunning_ = false;
};

// The supervisor object is made before the clock starts and finished after it is read, so the time
// covers only the way from the start command to the ready line.
double superviseOnce(const fs::path& root, const Ports& ports) {
  NimbrelTest::SupervisorRun supervisor(root, kBundle / "Resources", ports.web, ports.database, ports.companion);
  const auto begin = Clock::now();
  supervisor.send("start");
  if (!supervisor.waitForLine("state ready", 120s)) throw std::runtime_error("the supervisor did not get ready");
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  supervisor.finish();
  return seconds;
}

void SupervisorColdStart(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path folder = makeFolder();
    state.SetIterationTime(superviseOnce(folder / "root", Ports()));
    fs::remove_all(folder);
  }
}

void SupervisorWarmStart(benchmark::State& state) {
  const fs::path folder = makeFolder();
  const Ports ports;
  // An untimed first start prepares the root that every timed one reuses.
  superviseOnce(folder / "root", ports);
  for (auto _ : state) state.SetIterationTime(superviseOnce(folder / "root", ports));
  fs::remove_all(folder);
}

void ByHandColdStart(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path folder = makeFolder();
    ByHand steps(folder, Ports());
    const auto begin = Clock::now();
    steps.start();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    // Stopped here and not left to the destructor, which would run only after the folder is
    // removed.
    steps.stop();
    fs::remove_all(folder);
  }
}

void ByHandWarmStart(benchmark::State& state) {
  const fs::path folder = makeFolder();
  ByHand steps(folder, Ports());
  // Creates the cluster and the database, so that the timed starts skip both.
  steps.start();
  steps.stop();
  for (auto _ : state) {
    const auto begin = Clock::now();
    steps.start();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    steps.stop();
  }
  fs::remove_all(folder);
}

// Each supervisor case is followed by its counterpart by hand, the cold pair first.
BENCHMARK(SupervisorColdStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ByHandColdStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SupervisorWarmStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ByHandWarmStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // PostgreSQL's initdb and server refuse to run as root, so the program starts itself again as
  // the service user. The "--" ends runuser's own options, and argv follows whole, with the
  // program's name first.
  if (::geteuid() == 0) {
    std::vector<char*> args = {const_cast<char*>("runuser"), const_cast<char*>("-u"),
                               const_cast<char*>(NimbrelTest::kServiceUser), const_cast<char*>("--")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execvp("runuser", args.data());
    // Reached only when runuser couldn't be started, because a successful execvp doesn't return.
    return 127;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
