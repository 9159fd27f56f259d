// The supervisor as the user meets it: the bundle's nimbrel-services program with Debian's
// PostgreSQL, the real web server and the fake companion, from an empty data root.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "tests/app/supervisor/supervisor_run.hpp"
#include "tests/app/test_files.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace fs = std::filesystem;
using namespace NimbrelTest;
using namespace std::chrono_literals;

namespace {

// The expected lines are compared in full, prefix and Chinese text alike, so a change of wording
// in the supervisor has to be made here as well. This one appears only when a database cluster has
// to be created.
const std::string kInitializing = "state starting 正在初始化本地数据库…";
const std::string kStartingPostgres = "state starting 正在启动 PostgreSQL…";
const std::string kStartingServices = "state starting 正在启动本地服务…";
const std::string kReady = "state ready";
const std::string kIdle = "state idle";
// An upper bound for slow machines; a wait ends as soon as its line arrives.
constexpr auto kStartLimit = 120s;

// The first HTTP status line that 127.0.0.1:`port` answers to a GET of `path`.
std::string statusLine(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // A refused connection leaves the answer empty, which occupy() takes as the sign that nothing
  // listens yet.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char chunk[256];
      ssize_t got = 0;
      // The status line may arrive in several pieces, so reading goes on until a line end is seen.
      // A closed connection or a read error ends the loop too.
      while (answer.find("\r\n") == std::string::npos && (got = ::read(fd, chunk, sizeof chunk)) > 0)
        answer.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  // Without a line end find() gives npos, and substr() then returns everything received.
  return answer.substr(0, answer.find("\r\n"));
}

// Gives each test an empty folder, three free ports and a way to run the supervisor on them.
// launch() keeps one supervisor at a time in run_, and the helpers below read its children, its
// files and its output. Ports and paths stay the same for a whole test, so a second launch meets
// what the first one left.
class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PostgreSQL refuses to run as root, and the supervisor creates its data root inside this
    // folder. The folder therefore changes hands before the first launch.
    handToServiceUser(folder_);
    ::chmod(folder_.c_str(), 0755);
  }

  void TearDown() override {
    // The supervisor ends first, while the programs occupying its ports and the folder with its
    // data still exist.
    run_.reset();
    helpers_.clear();
  }

  SupervisorRun& launch() { return launch(root_); }
  SupervisorRun& launch(const fs::path& root, const std::vector<std::string>& extraArguments = {}) {
    // The old supervisor has to be gone before the new one is constructed. Assignment alone would
    // destroy it only afterwards, and the two would briefly share ports and data root. References
    // returned by an earlier launch() are invalid from here on.
    run_.reset();
    run_ = std::make_unique<SupervisorRun>(root, resources_, web_, database_, companion_, extraArguments);
    return *run_;
  }

  // A resource folder like the build's, with some programs replaced by scripts.
  void useResources(const std::map<std::string, std::string>& scripts) {
    const fs::path built = fs::path(NIMBREL_APP_BUNDLE) / "Resources" / "Runtime";
    resources_ = folder_ / "Resources";
    const fs::path runtime = resources_ / "Runtime";
    std::error_code ec;
    // Clears what an earlier call left, since creating a link over an existing one would fail. The
    // error code keeps a missing folder from throwing.
    fs::remove_all(resources_, ec);
    // The iterator does not descend into linked directories, so such a directory is handled as one
    // link. Plain files are not carried over, and folders appear only where a link needs them.
    for (const auto& entry : fs::recursive_directory_iterator(built)) {
      const fs::path relative = entry.path().lexically_relative(built);
      if (entry.is_symlink()) {
        fs::create_directories(runtime / relative.parent_path());
        fs::create_symlink(fs::read_symlink(entry.path()), runtime / relative);
      }
    }
    for (const auto& [relative, body] : scripts) {
      const fs::path path = runtime / relative;
      // The link has to go before the script is written. An output stream follows links and would
      // overwrite the real program behind it.
      fs::remove(path, ec);
      std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
      ::chmod(path.c_str(), 0755);
    }
    fs::permissions(resources_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }

  static std::string fakeCompanion(const std::string& mode, const std::string& extra = "") {
    // exec replaces the shell, so the process the supervisor started and signals is the fake
    // itself and not a shell with a child. Arguments given by the supervisor are not passed on.
    // The mode text may carry further options, as in "slow --delay-ms 3000".
    return std::string("exec '") + NIMBREL_FAKE_COMPANION + "' --mode " + mode + extra;
  }

  // Starts the fake companion on `port` as a stand-in for another program holding it.
  void occupy(int port, const std::string& mode = "healthy") {
    TestSupport::ChildProcess::Options quiet;
    // The helper's output is discarded so that it cannot mix with that of the tests.
    quiet.output = quiet.error = TestSupport::ChildProcess::Stream::null;
    helpers_.emplace_back(
        std::vector<std::string>{NIMBREL_FAKE_COMPANION, "--port", std::to_string(port), "--mode", mode}, quiet);
    // Returns once the helper answers on the port, after at most 200 pauses of 25 ms, 5 seconds in
    // all. Without this wait the supervisor could look at the port before the helper holds it.
    for (int i = 0; i < 200 && statusLine(port, "/healthz").empty(); ++i) std::this_thread::sleep_for(25ms);
  }

  std::pair<int, std::string> psql(const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment = {}) {
    // -X ignores a personal start-up file and -tA prints bare values, so a result is just
    // "pavona\n". Callers add -h themselves, which chooses between the socket folder and TCP.
    std::vector<std::string> argv = {
        std::string(NIMBREL_POSTGRES_BIN) + "/psql", "-X", "-p", std::to_string(database_), "-U", "tessary", "-tA"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCapture(argv, environment, kServiceUser);
  }

  // The configuration the supervisor must write for this test's ports and keys.
  std::string expectedConfiguration(bool checkTables) const {
    // The file holds the 16 characters of the companion key, one separator and the 48 characters
    // of the HMAC key. The second therefore starts at offset 17.
    const std::string secrets = contentOf(root_ / "secrets.txt");
    const std::string companionKey = secrets.substr(0, 16);
    const std::string hmacKey = secrets.substr(17, 48);
    std::string password = contentOf(root_ / "database-password");
    // The password file ends in a line feed that is not part of the password.
    password.pop_back();
    const std::string web = std::to_string(web_);
    // The text is spelled out here instead of being taken from the code that writes it, so the
    // comparison does not depend on that code. Only the table check differs between the starts of
    // one test.
    return "db:\n  user: tessary\n  password: \"" + password +
           "\"\n  host: 127.0.0.1\n  port: " + std::to_string(database_) +
           "\n  dbname: pavona\ncheck_tables: " + (checkTables ? "true" : "false") + "\nport: " + web +
           "\nhost_binding: 127.0.0.1\ndomain: 127.0.0.1\nexternal_port: " + web + "\nhttps_only: false\nhmac_key: \"" +
           hmacKey + "\"\npavona_companion:\n  - private_url: \"http://127.0.0.1:" + std::to_string(companion_) +
           "/companion\"\npavona_companion_key: \"" + companionKey +
           "\"\nstatistics_enabled: false\nuse_pubsub_feeds: false\n"
           "default_user_preferences:\n  locale: zh-CN\n  dark_mode: dark\n";
  }

  // Every process the supervisor runs now, with the members of their process groups.
  std::set<pid_t> serviceProcesses() const {
    std::set<pid_t> all;
    // Each child's process id is also used as a group id, which finds further members of a group
    // that the child leads.
    for (const pid_t child : childrenOf(run_->pid())) {
      all.insert(child);
      for (const pid_t member : groupMembers(child)) all.insert(member);
    }
    return all;
  }

  // A killed process still has to run its exit, which on a loaded machine takes a moment.
  void expectAllGone(const std::set<pid_t>& processes) {
    // The supervisor's own children have to be gone already when this is called; only the
    // processes listed by the caller get the ten seconds below.
    EXPECT_TRUE(childrenOf(run_->pid()).empty());
    const auto patience = std::chrono::steady_clock::now() + 10s;
    const auto anyLeft = [&] {
      return std::any_of(processes.begin(), processes.end(),
                         [](pid_t pid) { return isAlive(pid) || !groupMembers(pid).empty(); });
    };
    while (anyLeft() && std::chrono::steady_clock::now() < patience) std::this_thread::sleep_for(20ms);
    // Asks again after the wait, one process at a time, so that a failure names the process or
    // group that is left.
    for (const pid_t pid : processes) {
      EXPECT_FALSE(isAlive(pid)) << "process " << pid << " outlived stop()";
      EXPECT_TRUE(groupMembers(pid).empty()) << "group " << pid << " outlived stop()";
    }
  }

  void expectStatus(const std::string& want) {
    run_->send("status");
    // The result is optional: no answer within 30 seconds fails the comparison just as a wrong one
    // does.
    EXPECT_EQ(run_->waitFor([](const std::string& l) { return l.starts_with("processes "); }, 30s), want);
  }

  // The supervisor's data root is `root_`, which it creates itself.
  TempFolder temp_{"nimbrel-svc"};
  // The paths build on temp_ and on each other, so these members have to keep their order.
  const fs::path folder_ = temp_.path();
  const fs::path root_ = folder_ / "root";
  fs::path resources_ = fs::path(NIMBREL_APP_BUNDLE) / "Resources";
  const int web_ = freeLoopbackPort();
  const int database_ = freeLoopbackPort();
  const int companion_ = freeLoopbackPort();
  std::unique_ptr<SupervisorRun> run_;
  std::vector<TestSupport::ChildProcess> helpers_;
};

TEST_F(SupervisorTest, ColdStartPreparesEverythingAndAWarmStartReusesIt) {
  SupervisorRun& first = launch();
  first.send("start");
  ASSERT_TRUE(first.waitForLine(kReady, kStartLimit)) << testing::PrintToString(first.lines());
  EXPECT_EQ(first.stateLines(),
            (std::vector<std::string>{kInitializing, kStartingPostgres, kStartingServices, kReady}));
  // The companion warms up on its own, so its line may come before or after "state ready".
  // sawOrWaitFor accepts both.
  EXPECT_TRUE(first.sawOrWaitFor("companion-ready true", 60s));

  EXPECT_EQ(modeOf(root_), 0700u);
  EXPECT_EQ(modeOf(root_ / "Sockets"), 0700u);
  for (const char* secret : {"secrets.txt", "database-password", "config.yml"})
    EXPECT_EQ(modeOf(root_ / secret), 0600u) << secret;
  // A new data root has no stored fingerprint, so the first start has the server check its tables.
  // The fingerprint read below is what lets the second start skip that.
  EXPECT_EQ(contentOf(root_ / "config.yml"), expectedConfiguration(true));
  const std::string fingerprint = contentOf(root_ / "schema-ready");
  EXPECT_EQ(fingerprint.size(), 64u);
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos) << fingerprint;
  EXPECT_TRUE(fs::exists(root_ / "database-ready"));

  // The database exists; the socket trusts its owner, TCP asks for the password.
  const std::string sockets = (root_ / "Sockets").string();
  EXPECT_EQ(psql({"-h", sockets, "-d", "pavona", "-c", "SELECT current_database()"}),
            (std::pair<int, std::string>{0, "pavona\n"}));
  // The same login is tried with the right password and with a wrong one. The wrong one shows that
  // the password is really asked for, which the success alone would not.
  std::string password = contentOf(root_ / "database-password");
  password.pop_back();
  EXPECT_EQ(psql({"-h", "127.0.0.1", "-d", "pavona", "-c", "SELECT current_user"}, {{"PGPASSWORD", password}}),
            (std::pair<int, std::string>{0, "tessary\n"}));
  const auto refused = psql({"-h", "127.0.0.1", "-d", "pavona", "-c", "SELECT 1"}, {{"PGPASSWORD", "wrong"}});
  EXPECT_NE(refused.first, 0);
  EXPECT_NE(refused.second.find("password authentication failed"), std::string::npos) << refused.second;
  for (const auto& log : fs::directory_iterator(root_ / "Logs"))
    EXPECT_EQ(contentOf(log.path()).find(password), std::string::npos) << log.path();

  EXPECT_TRUE(statusLine(web_, "/api/v1/stats").starts_with("HTTP/1.1 200 ")) << "the web server";
  const std::set<pid_t> services = serviceProcesses();
  // PostgreSQL, the companion and the web server make at least three; worker processes in their
  // groups may add to that.
  EXPECT_GE(services.size(), 3u);
  EXPECT_EQ(first.finish(), 0);
  for (const pid_t pid : services) EXPECT_FALSE(isAlive(pid)) << pid;

  // Read between the two runs, to show that a warm start keeps the keys instead of making new
  // ones.
  const std::string secrets = contentOf(root_ / "secrets.txt");
  SupervisorRun& second = launch();
  second.send("start");
  ASSERT_TRUE(second.waitForLine(kReady, kStartLimit)) << testing::PrintToString(second.lines());
  // A warm start has no cluster to create, so the initializing state must be absent. The
  // configuration is written again, this time without the table check.
  EXPECT_EQ(second.stateLines(), (std::vector<std::string>{kStartingPostgres, kStartingServices, kReady}));
  EXPECT_EQ(contentOf(root_ / "secrets.txt"), secrets);
  EXPECT_EQ(contentOf(root_ / "config.yml"), expectedConfiguration(false));
  EXPECT_EQ(psql({"-h", "127.0.0.1", "-d", "pavona", "-c", "SELECT current_user"}, {{"PGPASSWORD", password}}),
            (std::pair<int, std::string>{0, "tessary\n"}));
}

TEST_F(SupervisorTest, ATemplateClusterIsInstalledWithItsMarkersAndNoInitdb) {
  SupervisorRun& first = launch();
  first.send("start");
  ASSERT_TRUE(first.waitForLine(kReady, kStartLimit)) << testing::PrintToString(first.lines());
  // The server has to be stopped before its data folder is archived; a copy taken while it runs
  // could be inconsistent.
  first.finish();

  useResources({});
  const fs::path archive = resources_ / "Runtime" / "postgres-template.tar.gz";
  // The paths in the archive start at the cluster's own folder, so it unpacks without a "Postgres"
  // folder around it.
  ASSERT_EQ(runCapture({"tar", "-czf", archive.string(), "-C", (root_ / "Postgres").string(), "."}).first, 0);
  const fs::path other = folder_ / "other";
  SupervisorRun& run = launch(other);
  run.send("start");
  ASSERT_TRUE(run.waitForLine(kReady, kStartLimit)) << testing::PrintToString(run.lines());
  EXPECT_EQ(run.stateLines(), (std::vector<std::string>{kInitializing, kStartingPostgres, kStartingServices, kReady}));
  EXPECT_FALSE(fs::exists(other / "Postgres.staging"));
  EXPECT_EQ(modeOf(other / "Postgres"), 0700u);
  EXPECT_EQ(contentOf(other / "schema-ready"), contentOf(root_ / "schema-ready"));
  EXPECT_TRUE(fs::exists(other / "database-ready"));
  // The sentence searched for belongs to initdb's usual output. Its absence shows that the cluster
  // came from the archive, although the same states were reported as for a newly created one.
  const std::string setup = contentOf(other / "Logs" / "setup.log");
  EXPECT_EQ(setup.find("The files belonging to this database system"), std::string::npos) << "initdb ran:\n" << setup;
  // The template's markers match the tables: the server starts without checking them.
  EXPECT_NE(contentOf(other / "config.yml").find("check_tables: false\n"), std::string::npos);
  // The template was made under another data root. This login shows that the installed cluster
  // accepts the password of the root it now belongs to.
  std::string password = contentOf(other / "database-password");
  password.pop_back();
  EXPECT_EQ(psql({"-h", "127.0.0.1", "-d", "pavona", "-c", "SELECT current_user"}, {{"PGPASSWORD", password}}),
            (std::pair<int, std::string>{0, "tessary\n"}));
}

TEST_F(SupervisorTest, ALeftoverFolderAndATemplateWithoutAClusterFallBackToInitdb) {
  useResources({});
  // A valid archive without a database cluster in it: unpacking succeeds, and the fault shows only
  // when the content is looked at.
  const fs::path content = folder_ / "not-a-cluster";
  fs::create_directories(content);
  writeText(content / "README", "no cluster here");
  ASSERT_EQ(runCapture({"tar", "-czf", (resources_ / "Runtime" / "postgres-template.tar.gz").string(), "-C",
                        content.string(), "."})
                .first,
            0);
  // This folder has content but no PG_VERSION, so it is no finished cluster. The staging folder
  // below stands for an unpacking that was cut short. Both have to be cleared away before initdb
  // can run.
  fs::create_directories(root_ / "Postgres");
  writeText(root_ / "Postgres" / "left-by-an-interrupted-initdb", "x");
  fs::create_directories(root_ / "Postgres.staging" / "old");
  // The test created these entries under its own user, and the supervisor has to be able to delete
  // them. The iterator yields only what lies inside root_, so the folder itself follows
  // separately.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) handToServiceUser(entry.path());
  handToServiceUser(root_);

  SupervisorRun& run = launch();
  run.send("start");
  ASSERT_TRUE(run.waitForLine(kReady, kStartLimit)) << testing::PrintToString(run.lines());
  EXPECT_EQ(run.stateLines(), (std::vector<std::string>{kInitializing, kStartingPostgres, kStartingServices, kReady}));
  EXPECT_FALSE(fs::exists(root_ / "Postgres.staging"));
  EXPECT_FALSE(fs::exists(root_ / "Postgres" / "left-by-an-interrupted-initdb"));
  EXPECT_TRUE(fs::exists(root_ / "Postgres" / "PG_VERSION"));
  // Here the sentence has to be present: it shows that initdb ran after the template was turned
  // down.
  EXPECT_NE(contentOf(root_ / "Logs" / "setup.log").find("The files belonging to this database system"),
            std::string::npos);
}

class PortInUse : public SupervisorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PortInUse, RefusesToStartAndStartsNoProcess) {
  // The parameter chooses the occupied port: true for the web server's, false for the companion's.
  const int port = GetParam() ? web_ : companion_;
  occupy(port);
  SupervisorRun& run = launch();
  run.send("start");
  const std::string failed =
      "state failed 本地端口 " + std::to_string(port) + " 已被其他进程占用。请关闭占用该端口的程序后重试。";
  ASSERT_TRUE(run.waitForLine(failed, 60s)) << testing::PrintToString(run.lines());
  // The failure is the only state, so both ports are looked at before any work begins. The missing
  // Postgres folder at the end confirms that nothing was prepared.
  EXPECT_EQ(run.stateLines(), std::vector<std::string>{failed});
  expectStatus("processes postgres=- companion=- pavona=- utility=- warmup=none");
  EXPECT_TRUE(childrenOf(run.pid()).empty());
  EXPECT_FALSE(fs::exists(root_ / "Postgres"));
}

INSTANTIATE_TEST_SUITE_P(Ports, PortInUse, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WebServer" : "Companion"; });

TEST_F(SupervisorTest, PostgresExitingAtOnceFailsTheStart) {
  // The script passes on the supervisor's arguments and appends a setting PostgreSQL does not
  // know, which makes the server log the name and exit. The log is searched for that name below,
  // to show that the exit had this cause.
  useResources({{"postgres/bin/postgres",
                 std::string("exec '") + NIMBREL_POSTGRES_BIN + "/postgres' \"$@\" -c no_such_setting=on"}});
  SupervisorRun& run = launch();
  run.send("start");
  const std::string failed = "state failed PostgreSQL 启动后立即退出。请查看设置中的日志目录。";
  ASSERT_TRUE(run.waitForLine(failed, kStartLimit)) << testing::PrintToString(run.lines());
  EXPECT_EQ(run.stateLines(), (std::vector<std::string>{kInitializing, kStartingPostgres, failed}));
  EXPECT_NE(contentOf(root_ / "Logs" / "postgres.log").find("no_such_setting"), std::string::npos);
  EXPECT_TRUE(childrenOf(run.pid()).empty());
}

TEST_F(SupervisorTest, AServerThatNeverAnswersIsRetriedWithTheTableCheckThenFails) {
  // A complete first run leaves a valid fingerprint, so the next start begins without the table
  // check. Only then can the retry be seen to switch it on.
  SupervisorRun& first = launch();
  first.send("start");
  ASSERT_TRUE(first.waitForLine(kReady, kStartLimit)) << testing::PrintToString(first.lines());
  first.finish();
  ASSERT_TRUE(fs::exists(root_ / "schema-ready"));

  useResources({{"pavona/Nimbrel Server", fakeCompanion("idle")}});
  // Two waits of 40 probes each (400, about 40 seconds, outside tests).
  SupervisorRun& run = launch(root_, {"--server-probes", "40"});
  run.send("start");
  const std::string failed = "state failed 本地服务 启动超时。请查看设置中的日志目录。";
  ASSERT_TRUE(run.waitForLine(failed, 240s)) << testing::PrintToString(run.lines());
  // The second attempt reports no state of its own; the services are announced once and then the
  // failure follows.
  EXPECT_EQ(run.stateLines(), (std::vector<std::string>{kStartingPostgres, kStartingServices, failed}));
  EXPECT_EQ(contentOf(root_ / "config.yml"), expectedConfiguration(true)) << "the retry's";
  // The fingerprint is dropped along with the failed attempt, so a later start checks the tables
  // again.
  EXPECT_FALSE(fs::exists(root_ / "schema-ready"));
  EXPECT_TRUE(childrenOf(run.pid()).empty());
}

struct Phase {
  std::string name;
  std::string trigger;
  // Holds the start in its last phase. With the real server "state ready" could arrive before the
  // stop does, and the case would test another phase than its name says.
  bool idleServer;
};

void PrintTo(const Phase& phase, std::ostream* out) { *out << phase.name; }

class StopInPhase : public SupervisorTest, public ::testing::WithParamInterface<Phase> {};

TEST_P(StopInPhase, LeavesNoProcessBehind) {
  if (GetParam().idleServer) useResources({{"pavona/Nimbrel Server", fakeCompanion("idle")}});
  SupervisorRun& run = launch();
  run.send("start");
  ASSERT_TRUE(run.waitForLine(GetParam().trigger, kStartLimit)) << testing::PrintToString(run.lines());
  // Taken before the stop, because afterwards the supervisor has no children left to find the
  // groups through.
  const std::set<pid_t> before = serviceProcesses();
  run.send("stop");
  ASSERT_TRUE(run.waitForLine("stopped", 60s));
  expectAllGone(before);
  // A stop after the start has finished leaves the last reported state at ready. A stop during the
  // start cancels it, and the state goes back to idle.
  if (GetParam().trigger == kReady) {
    expectStatus("processes postgres=- companion=- pavona=- utility=- warmup=none");
    EXPECT_EQ(run.stateLines().back(), kReady) << "stop() leaves the state";
  } else {
    EXPECT_TRUE(run.waitForLine(kIdle, 30s)) << testing::PrintToString(run.lines());
    expectStatus("processes postgres=- companion=- pavona=- utility=- warmup=none");
  }
  EXPECT_TRUE(childrenOf(run.pid()).empty());
}

INSTANTIATE_TEST_SUITE_P(Phases, StopInPhase,
                         ::testing::Values(Phase{"InitializingTheCluster", kInitializing, false},
                                           Phase{"StartingPostgres", kStartingPostgres, false},
                                           Phase{"WaitingForTheServer", kStartingServices, true},
                                           Phase{"Ready", kReady, false}),
                         [](const auto& info) { return info.param.name; });

struct Death {
  std::string name;
  std::string service;  // its key in the status line
  std::string failure;
};

void PrintTo(const Death& death, std::ostream* out) { *out << death.name; }

class ServiceDyingAfterReady : public SupervisorTest, public ::testing::WithParamInterface<Death> {};

TEST_P(ServiceDyingAfterReady, FailsTheStateAndStopsTheOthers) {
  SupervisorRun& run = launch();
  run.send("start");
  ASSERT_TRUE(run.waitForLine(kReady, kStartLimit)) << testing::PrintToString(run.lines());
  run.send("status");
  const std::string status =
      run.waitFor([](const std::string& l) { return l.starts_with("processes "); }, 30s).value_or("");
  const std::size_t at = status.find(GetParam().service + "=");
  ASSERT_NE(at, std::string::npos) << status;
  // Skips the name and the "=" and reads digits up to the next space: from "pavona=4321 utility=-"
  // it takes 4321. A "-" for a service that is not running makes stoi throw, which fails the test.
  const pid_t victim = std::stoi(status.substr(at + GetParam().service.size() + 1));
  const std::set<pid_t> before = serviceProcesses();
  ::kill(victim, SIGKILL);
  EXPECT_TRUE(run.waitForLine("state failed " + GetParam().failure, 60s)) << testing::PrintToString(run.lines());
  // The snapshot includes the victim and the surviving services, so this shows that one death
  // takes the others down as well.
  expectAllGone(before);
  expectStatus("processes postgres=- companion=- pavona=- utility=- warmup=none");
  // A new start brings everything back.
  run.send("start");
  EXPECT_TRUE(run.waitForLine(kReady, kStartLimit)) << testing::PrintToString(run.lines());
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceDyingAfterReady,
                         ::testing::Values(Death{"WebServer", "pavona", "本地服务 意外退出。请查看设置中的日志目录。"},
                                           Death{"Postgres", "postgres",
                                                 "PostgreSQL 意外退出。请查看设置中的日志目录。"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SupervisorTest, ARestartDuringAStartEndsWithOneSetOfServices) {
  SupervisorRun& run = launch();
  run.send("start");
  // The restart is sent only after this state, so that it surely meets a start in progress.
  ASSERT_TRUE(run.waitForLine(kStartingPostgres, kStartLimit));
  run.send("restart");
  ASSERT_TRUE(run.waitForLine(kReady, kStartLimit)) << testing::PrintToString(run.lines());
  const std::vector<std::string> states = run.stateLines();
  // The least possible sequence is starting PostgreSQL, idle and ready. The idle state in between
  // shows that the first start was given up and not simply carried on.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.back(), kReady);
  EXPECT_NE(std::find(states.begin(), states.end(), kIdle), states.end());
  // The replaced start ends after the new one began: it must not have touched anything.
  run.send("status");
  const std::string status =
      run.waitFor([](const std::string& l) { return l.starts_with("processes "); }, 30s).value_or("");
  for (const char* running : {"postgres=", "companion=", "pavona="}) {
    const std::size_t at = status.find(running);
    ASSERT_NE(at, std::string::npos) << status;
    // A running service shows its process id and a stopped one a "-", so the first character after
    // the name decides. The cast is needed because isdigit() is undefined for negative values.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(status[at + std::strlen(running)]))) << status;
  }
  EXPECT_NE(status.find("utility=-"), std::string::npos) << status;
  // Exactly three children: a service left over from the replaced start would make a fourth.
  EXPECT_EQ(childrenOf(run.pid()).size(), 3u);
  EXPECT_EQ(run.stateLines().back(), kReady);
}

// The companion's death is told, and the other services run on until a restart.
TEST_F(SupervisorTest, ACompanionThatDiesIsReportedWhileTheOthersRunOn) {
  SupervisorRun& run = launch();
  run.send("start");
  ASSERT_TRUE(run.waitForLine(kReady, kStartLimit)) << testing::PrintToString(run.lines());
  ASSERT_TRUE(run.sawOrWaitFor("companion-ready true", 60s)) << testing::PrintToString(run.lines());
  run.send("status");
  const std::string status =
      run.waitFor([](const std::string& l) { return l.starts_with("processes "); }, 30s).value_or("");
  const std::size_t at = status.find("companion=");
  ASSERT_NE(at, std::string::npos) << status;
  const pid_t companion = std::atoi(status.c_str() + at + std::strlen("companion="));
  // atoi() gives 0 for a "-". The check has to come before kill(), where 0 would send the signal
  // to the test's own process group.
  ASSERT_GT(companion, 0) << status;
  ASSERT_EQ(::kill(companion, SIGKILL), 0);
  EXPECT_TRUE(run.waitForLine("companion-stopped", 60s)) << testing::PrintToString(run.lines());
  EXPECT_TRUE(run.sawOrWaitFor("companion-ready false", 10s)) << testing::PrintToString(run.lines());
  EXPECT_EQ(run.stateLines().back(), kReady);
  // A restart brings it back: the services become ready and the companion too, in either order.
  run.send("restart");
  // Each of the two rounds takes one matching line, and the set drops repeats. Two entries
  // therefore mean that both different lines came, whichever was first.
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i)
    if (const auto line =
            run.waitFor([](const std::string& l) { return l == kReady || l == "companion-ready true"; }, kStartLimit))
      seen.insert(*line);
  EXPECT_EQ(seen.size(), 2u) << testing::PrintToString(run.lines());
}

struct WarmupCase {
  std::string name;
  std::string companion;  // the fake companion's arguments
  bool becomesReady;
  bool warmupEnds;
};

void PrintTo(const WarmupCase& c, std::ostream* out) { *out << c.name; }

class CompanionWarmup : public SupervisorTest, public ::testing::WithParamInterface<WarmupCase> {};

TEST_P(CompanionWarmup, SetsCompanionReadyOnlyWhenTheCompanionAcceptsRequests) {
  useResources({{"companion/Nimbrel Media", fakeCompanion(GetParam().companion)}});
  SupervisorRun& run = launch();
  run.send("start");
  // The services become ready in every case, even when the companion exits at once: the start does
  // not depend on it.
  ASSERT_TRUE(run.waitForLine(kReady, kStartLimit)) << testing::PrintToString(run.lines());
  if (GetParam().becomesReady) {
    EXPECT_TRUE(run.sawOrWaitFor("companion-ready true", 60s));
    run.send("playback-ready 100");
    EXPECT_TRUE(run.waitForLine("playback-ready true", 30s));
    return;
  }
  if (GetParam().warmupEnds) {
    // The end of the warm-up is not announced by a line, so the status is asked for repeatedly, up
    // to 150 times with pauses of 200 ms, about 30 seconds.
    std::string status;
    for (int i = 0; i < 150 && status.find("warmup=finished") == std::string::npos; ++i) {
      run.send("status");
      status = run.waitFor([](const std::string& l) { return l.starts_with("processes "); }, 30s).value_or("");
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_NE(status.find("warmup=finished"), std::string::npos) << status;
  }
  run.send("playback-ready 500");
  EXPECT_TRUE(run.waitForLine("playback-ready false", 30s));
  // Looks through everything printed so far, since a short-lived readiness would be wrong too.
  for (const std::string& line : run.lines()) EXPECT_NE(line, "companion-ready true");
  // While the companion runs without accepting requests the warm-up keeps trying, so it still has
  // to be running after playback was refused.
  if (!GetParam().warmupEnds) {
    run.send("status");
    EXPECT_NE(run.waitFor([](const std::string& l) { return l.starts_with("processes "); }, 30s)
                  .value_or("")
                  .find("warmup=running"),
              std::string::npos);
  }
}

// Two cases become ready, one of them after a delay. Two stay up without ever accepting requests,
// and one exits. Only the exit ends the warm-up without success.
INSTANTIATE_TEST_SUITE_P(Modes, CompanionWarmup,
                         ::testing::Values(WarmupCase{"Healthy", "healthy", true, false},
                                           WarmupCase{"Slow", "slow --delay-ms 3000", true, false},
                                           WarmupCase{"NeverHealthy", "never-ready", false, false},
                                           WarmupCase{"NeverAcceptsPlayerRequests", "token-never", false, false},
                                           WarmupCase{"Exits", "exits", false, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

// Another program that starts answering on the web port right after the supervisor looked there
// (another user's web server): its answers are never taken for those of the supervisor's own
// server, which cannot bind the port and ends, and the start fails with it.
TEST_F(SupervisorTest, AServerThatTookTheWebPortIsNeverTakenForOurs) {
  // This mode lets the supervisor's first look at the port pass. A helper in the default mode
  // would be noticed there and fail the start with the port error instead.
  occupy(web_, "stats-later");
  SupervisorRun& run = launch();
  run.send("start");
  const std::string failed = "state failed 本地服务 启动后立即退出。请查看设置中的日志目录。";
  ASSERT_TRUE(run.waitForLine(failed, kStartLimit)) << testing::PrintToString(run.lines());
  const std::vector<std::string> states = run.stateLines();
  EXPECT_EQ(std::count(states.begin(), states.end(), kReady), 0) << testing::PrintToString(states);
  // Shows that the supervisor's own server was started and failed to bind, so the failure comes
  // from that server and not from an answer of the other program.
  EXPECT_NE(contentOf(root_ / "Logs" / "pavona.log").find("Address already in use"), std::string::npos);
  // The other program still answers there, as it did during the start.
  EXPECT_TRUE(statusLine(web_, "/api/v1/stats").starts_with("HTTP/1.1 200 "));
  expectStatus("processes postgres=- companion=- pavona=- utility=- warmup=none");
  EXPECT_TRUE(childrenOf(run.pid()).empty());
}

// Two homes started in the same second on the same ports, as two users' applications on one
// computer: one comes up; the other ends with an error of its own and leaves nothing running,
// never using the services of the first.
TEST_F(SupervisorTest, TwoHomesStartedTogetherOnTheSamePortsLeaveOneRunning) {
  // launch() replaces the supervisor it holds, so two that run side by side are kept here.
  std::vector<std::unique_ptr<SupervisorRun>> runs;
  for (const char* home : {"first", "second"})
    runs.push_back(std::make_unique<SupervisorRun>(folder_ / home, resources_, web_, database_, companion_));
  // Both supervisors exist before either is told to start, which keeps the two starts close
  // together.
  for (auto& run : runs) run->send("start");
  const auto ended = [](const std::string& line) { return line == kReady || line.starts_with("state failed "); };
  std::vector<std::string> ends;
  // Waiting for one after the other is enough, since the order in which they finish does not
  // matter.
  for (auto& run : runs) {
    const std::optional<std::string> end = run->waitFor(ended, kStartLimit);
    ASSERT_TRUE(end) << testing::PrintToString(run->lines());
    ends.push_back(*end);
  }
  // Exactly one: two would mean that a home had used the other's services, and none that they had
  // blocked each other.
  ASSERT_EQ(std::count(ends.begin(), ends.end(), kReady), 1) << testing::PrintToString(ends);
  SupervisorRun& loser = ends[0] == kReady ? *runs[1] : *runs[0];
  const std::string failure = ends[0] == kReady ? ends[1] : ends[0];
  // Its own database that could not take its port, or the other's services found on the ports:
  // never a refusal of the other's database or server.
  const auto inUse = [](int port) {
    return "state failed 本地端口 " + std::to_string(port) + " 已被其他进程占用。请关闭占用该端口的程序后重试。";
  };
  // Which failure appears depends on how far the winner had come when the loser looked at the
  // ports or started its database, so all three are accepted.
  const std::vector<std::string> expected = {"state failed PostgreSQL 启动后立即退出。请查看设置中的日志目录。",
                                             inUse(web_), inUse(companion_)};
  EXPECT_NE(std::find(expected.begin(), expected.end(), failure), expected.end()) << failure;
  loser.send("status");
  EXPECT_EQ(loser.waitFor([](const std::string& l) { return l.starts_with("processes "); }, 30s),
            "processes postgres=- companion=- pavona=- utility=- warmup=none");
  EXPECT_TRUE(childrenOf(loser.pid()).empty());
  // Asked after the loser has cleaned up, to show that it did not stop the winner's server.
  EXPECT_TRUE(statusLine(web_, "/api/v1/stats").starts_with("HTTP/1.1 200 ")) << "the first's server";
  // A failed start is no failure of the supervisor program: the loser ends with exit code 0 like
  // the winner.
  for (auto& run : runs) EXPECT_EQ(run->finish(), 0);
}
