// The real server program, started as a child process against a real PostgreSQL database:
// its failure lines and exit statuses, the command line, the ready line, requests, the
// orderly stop and the binding rules.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/base/core/time.hpp"
#include "server/content/database/migrations.hpp"
#include "tests/server/base/yaml/alias_texts.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Pavona::Core::Task;
using StartupTest::config_text;
using StartupTest::EnvironmentOverrides;
using StartupTest::kCompanionText;
using StartupTest::kReadyPrefix;
using StartupTest::ready_port;
using StartupTest::ServerProcess;
using StartupTest::WorkingFolder;

const std::string kDatabaseHint = "Check your 'config.yml' database settings or PostgreSQL settings.\n";

// A loopback TCP socket held for the test: bound only (connections are refused) or
// listening (the port is taken).
class HeldPort {
 public:
  explicit HeldPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd_, 8) != 0) || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot hold a loopback port");
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  int port() const { return port_; }
  // The connections waiting in its listening queue (what TCP_INFO tells of a listening socket).
  std::size_t waiting() const {
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? info.tcpi_unacked : 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

class ServerStartup : public ::testing::Test {
 protected:
  EnvironmentOverrides with_config(const std::string& extra = {}) const {
    return {{"PAVONA_CONFIG", config_text(database_.url(), extra)}};
  }
  std::string folder() const { return folder_.path().string(); }

  WorkingFolder folder_;
  TestSupport::TestDatabase database_;
};

HttpTest::Reply fetch(int port, const std::string& target) {
  HttpTest::Reply reply;
  TestSupport::run([&]() -> Task<void> { reply = co_await HttpTest::fetch(port, "GET", target); });
  return reply;
}

// --- failures before the command line ---------------------------------------------------

class UnreachableDatabase : public ServerStartup, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UnreachableDatabase, PrintsTheTwoLinesBeforeServingOrMigrating) {
  HeldPort closed(false);
  const std::string url = "postgres://postgres@127.0.0.1:" + std::to_string(closed.port()) + "/x";
  ServerProcess server(GetParam(), {{"PAVONA_CONFIG", config_text(url)}}, folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_TRUE(
      server.out().starts_with("Failed to connect to PostgreSQL database: connection to "
                               "server at \"127.0.0.1\", port " +
                               std::to_string(closed.port()) + " failed: Connection refused"))
      << server.out();
  EXPECT_TRUE(server.out().ends_with("\n" + kDatabaseHint)) << server.out();
  EXPECT_EQ(server.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, UnreachableDatabase,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--migrate"},
                                           std::vector<std::string>{"-h"}, std::vector<std::string>{"-v"}),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("NoArguments")
                                                     : "Option" + std::to_string(info.index);
                         });

// The harness of the tests on the application's fixed port says why a server did not come up
// when its port is taken (listened on, or only bound), and only then.
struct RefusedStart {
  const char* name;
  bool listening;
  std::string config_extra;
  std::string begins;
};

TEST(ReadyServerHarness, SaysPortInUseOnlyWhenItsPortIsTaken) {
  const std::vector<RefusedStart> cases{
      {"listened on", true, "", "port in use: "},
      {"bound", false, "", "port in use: "},
      {"a refused configuration", false, "port: [\n", "no ready line: "},
  };
  for (const RefusedStart& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<HeldPort> held(std::in_place, c.listening);
    const int port = held->port();
    if (!c.config_extra.empty()) held.reset();
    std::string message;
    try {
      StartupTest::ReadyServer server({}, {}, c.config_extra, kCompanionText, false, {"-p", std::to_string(port)});
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_TRUE(message.starts_with(c.begins)) << message;
  }
}

TEST_F(ServerStartup, UnknownDatabaseNamesPostgresqlsReason) {
  const std::string url = TestSupport::pg_cluster().url("nimbrel_no_such_database");
  ServerProcess server({}, {{"PAVONA_CONFIG", config_text(url)}}, folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_TRUE(server.out().starts_with("Failed to connect to PostgreSQL database: "));
  EXPECT_NE(server.out().find("database \"nimbrel_no_such_database\" does not exist"), std::string::npos)
      << server.out();
  EXPECT_TRUE(server.out().ends_with(kDatabaseHint));
}

struct RefusalCase {
  std::string name;
  EnvironmentOverrides environment;
  std::string line;  // the whole of standard output
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedConfiguration : public ServerStartup, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedConfiguration, PrintsOneLineAndExitsWithOne) {
  ServerProcess server({"--migrate"}, GetParam().environment, folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_EQ(server.out(), GetParam().line + "\n");
  EXPECT_EQ(server.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedConfiguration,
    ::testing::Values(
        RefusalCase{"EmptyKey",
                    {{"PAVONA_CONFIG", config_text("postgres://u@h/d")}, {"PAVONA_HMAC_KEY", ""}},
                    "Config: 'hmac_key' is required/can't be empty"},
        RefusalCase{"PlaceholderKey",
                    {{"PAVONA_CONFIG", config_text("postgres://u@h/d")}, {"PAVONA_HMAC_KEY", "CHANGE_ME!!"}},
                    "Config: The value of 'hmac_key' needs to be changed!!"},
        RefusalCase{"SocketPermissions",
                    {{"PAVONA_CONFIG", config_text("postgres://u@h/d",
                                                   "socket_binding:\n  path: /tmp/x.sock\n"
                                                   "  permissions: \"778\"\n")}},
                    "Config: Socket permissions must be an octal between 0 and 777!"},
        RefusalCase{"NoDatabase",
                    {{"PAVONA_CONFIG", "hmac_key: k\n" + kCompanionText}},
                    "Config: Either database_url or db.* is required"},
        RefusalCase{"NegativePoolSize",
                    {{"PAVONA_CONFIG", config_text("postgres://u@h/d", "pool_size: -4\n")}},
                    "Config: 'pool_size' can't be negative"},
        RefusalCase{"NegativeInterval",
                    {{"PAVONA_CONFIG", config_text("postgres://u@h/d")}, {"PAVONA_CHANNEL_REFRESH_INTERVAL", "-30"}},
                    "Config: 'channel_refresh_interval' can't be negative"},
        RefusalCase{
            "ProxyPort",
            {{"PAVONA_CONFIG", config_text("postgres://u@h/d", "http_proxy: {host: 127.0.0.1, port: 70000}\n")}},
            "Config: 'http_proxy.port' must be between 1 and 65535"}),
    [](const auto& info) { return info.param.name; });

struct UnreadableCase {
  std::string name;
  std::string text;   // of the configuration file; empty: the file is /dev/zero
  std::string error;  // standard error, after "Unhandled exception: "
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableConfiguration : public ServerStartup, public ::testing::WithParamInterface<UnreadableCase> {};

// Whatever the text, reading it ends: nesting counts through aliases and merge keys (a chain
// of merges took the stack), and the work that aliases stand for (copies of a text read once)
// and the length of the file are bounded.
TEST_P(UnreadableConfiguration, EndsTheStartWithOneLine) {
  std::string path = "/dev/zero";
  if (!GetParam().text.empty()) {
    path = folder() + "/config.yml";
    std::ofstream(path) << GetParam().text;
  }
  ServerProcess server({"--migrate"}, {{"PAVONA_CONFIG_FILE", path}}, folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_EQ(server.out(), "");
  EXPECT_EQ(server.err(), "Unhandled exception: " + GetParam().error + " (Pavona::Yaml::ParseError)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnreadableConfiguration,
    ::testing::Values(UnreadableCase{"NestedTooDeep", "hmac_key: k\nx: " + std::string(300, '[') + "\n",
                                     "Nesting deeper than 256 levels at line 2, column 259"},
                      UnreadableCase{"MergeChain",
                                     YamlTests::alias_lines("c", 30'000, 1, "{a: 1}", "{<<: ", "}") + "<<: *c30000\n",
                                     "Nesting deeper than 256 levels at line 256, column 7"},
                      UnreadableCase{"CopiesOfALongText",
                                     "banner: &s " + std::string(100'000, 'x') +
                                         "\nadmins: " + YamlTests::flow_list("*s", 10'000) + "\n",
                                     "Aliases expand the document past 4194304 nodes and characters at line "
                                     "2, column 174"},
                      UnreadableCase{"EndlessFile", "", "YAML text longer than 1048576 bytes"}),
    [](const auto& info) { return info.param.name; });

struct DatabaseRefusalCase {
  std::string name;
  std::string url;   // "{db}": the test database's URL up to its query
  std::string line;  // the first line of standard output
};

void PrintTo(const DatabaseRefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedDatabaseUrl : public ServerStartup, public ::testing::WithParamInterface<DatabaseRefusalCase> {};

TEST_P(RefusedDatabaseUrl, PrintsTheTwoLinesWithoutThePassword) {
  std::string url = GetParam().url;
  if (url.starts_with("{db}")) url.replace(0, 4, database_.url());
  ServerProcess server({"--migrate"}, {{"PAVONA_CONFIG", config_text(url)}}, folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_EQ(server.out(), GetParam().line + "\n" + kDatabaseHint);
  EXPECT_EQ(server.out().find("s3cret"), std::string::npos);
  EXPECT_EQ(server.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Urls, RefusedDatabaseUrl,
    ::testing::Values(DatabaseRefusalCase{"CheckoutTimeoutPastTheClock", "{db}?checkout_timeout=9223372036",
                                          "Failed to connect to PostgreSQL database: Invalid value for "
                                          "checkout_timeout in the database URL: '9223372036' (seconds from 0 "
                                          "to 86400)"},
                      DatabaseRefusalCase{"RetryDelayBeyondAnyDuration", "{db}?retry_delay=1e300",
                                          "Failed to connect to PostgreSQL database: Invalid value for "
                                          "retry_delay in the database URL: '1e300' (seconds from 0 to 86400)"},
                      DatabaseRefusalCase{"PercentInThePassword", "postgres://u:s3cret%zzPW@127.0.0.1:1/db",
                                          "Failed to connect to PostgreSQL database: invalid percent-encoded "
                                          "token: \"***\""},
                      DatabaseRefusalCase{"UnclosedHost", "postgres://u:s3cret@[::1/db",
                                          "Failed to connect to PostgreSQL database: end of string reached when "
                                          "looking for matching \"]\" in IPv6 host address in URI: "
                                          "\"postgres://***@[::1/db\""}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerStartup, RefusalLineNeverShowsThePassword) {
  ServerProcess server({},
                       {{"PAVONA_CONFIG", config_text("postgres://u@h/d")},
                        {"PAVONA_DB", "{user: u, password: s3cr3t-pw, host: h, dbname: d}"}},
                       folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_TRUE(server.out().starts_with("Config.db failed to parse ")) << server.out();
  EXPECT_TRUE(server.out().ends_with(" as (DBConfig | Nil)\n")) << server.out();
  EXPECT_EQ(server.out().find("s3cr3t-pw"), std::string::npos) << server.out();
}

TEST_F(ServerStartup, MissingConfigurationFileIsAnUnhandledError) {
  ServerProcess server({}, {}, folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_EQ(server.out(), "");
  EXPECT_TRUE(
      server.err().starts_with("Unhandled exception: Unable to open the configuration "
                               "file 'config/config.yml'"))
      << server.err();
  EXPECT_TRUE(server.err().ends_with("(std::system_error)\n")) << server.err();
}

struct LocaleCase {
  std::string name;
  std::string file;
  std::string content;  // empty: the file is missing
  std::string message;
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class BrokenTranslations : public ServerStartup, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(BrokenTranslations, EndTheStartBeforeTheConfiguration) {
  folder_.use_locales_without(GetParam().file);
  if (!GetParam().content.empty()) std::ofstream(folder_.path() / "locales" / GetParam().file) << GetParam().content;
  // No configuration at all: the translation files come first.
  ServerProcess server({}, {}, folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_EQ(server.out(), "");
  const std::string& err = server.err();
  EXPECT_TRUE(err.starts_with("Unhandled exception: " + GetParam().message)) << err;
  EXPECT_NE(err.find("locales/" + GetParam().file), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("(Pavona::LocaleFileError)\n")) << err;
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenTranslations,
                         ::testing::Values(LocaleCase{"Missing", "fr.json", "", "Cannot read translation file"},
                                           LocaleCase{"NotJson", "de.json",
                                                      "{\"a\": ", "Invalid JSON in translation file"}),
                         [](const auto& info) { return info.param.name; });

// --- the command line -----------------------------------------------------------------
// The command line is read once the configuration is loaded and the database reached: the help
// shows the configured values.

TEST_F(ServerStartup, HelpListsTheOptionsWithTheConfiguredDefaults) {
  // -c 9 comes before -h but does not change the text: the help is made before parsing.
  ServerProcess server({"-c", "9", "-h"}, with_config("channel_threads: 4\nlog_level: Debug\noutput: server.log\n"),
                       folder());
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.out(),
            "Usage: pavona [arguments]\n"
            "    -b HOST, --bind HOST             Host to bind (defaults to 0.0.0.0)\n"
            "    -p PORT, --port PORT             Port to listen for connections (defaults to 3000)\n"
            "    -s, --ssl                        Enables SSL\n"
            "        --ssl-key-file FILE          SSL key file\n"
            "        --ssl-cert-file FILE         SSL certificate file\n"
            "    -h, --help                       Shows this help\n"
            "    -c THREADS, --channel-threads=THREADS\n"
            "                                     Number of threads for refreshing channels "
            "(default: 4)\n"
            "    -f THREADS, --feed-threads=THREADS\n"
            "                                     Number of threads for refreshing feeds "
            "(default: 1)\n"
            "    -o OUTPUT, --output=OUTPUT       Redirect output (default: server.log)\n"
            "    -l LEVEL, --log-level=LEVEL      Log level, one of [LogLevel::All, "
            "LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error, "
            "LogLevel::Fatal, LogLevel::Off] (default: Debug)\n"
            "    -k, --colorize                   Colorize logs\n"
            "    -v, --version                    Print version\n"
            "        --migrate                    Run any migrations (beta, use at your own "
            "risk!!\n");
}

bool is_hex8(std::string_view text) {
  return text == "unknown" || (text.size() == 8 && text.find_first_not_of("0123456789abcdef") == std::string::npos);
}

// The branch the checkout is on, as git names it; empty when its head is detached.
std::string checked_out_branch() {
  TestSupport::ChildProcess git(
      {"/usr/bin/git", "-C", NIMBREL_SOURCE_DIR, "symbolic-ref", "--quiet", "--short", "HEAD"});
  if (git.wait() != 0) return {};
  std::string name = git.out();
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

TEST_F(ServerStartup, VersionPrintsTheSoftwareObject) {
  ServerProcess server({"-v"}, with_config(), folder());
  ASSERT_EQ(server.wait(), 0) << server.err();
  const std::vector<std::string> lines = lines_of(server.out());
  ASSERT_EQ(lines.size(), 5u) << server.out();
  EXPECT_EQ(lines[0], "{");
  EXPECT_EQ(lines[1], "  \"name\": \"pavona\",");
  // "  \"version\": \"YYYY.MM.DD-<commit>\","
  const std::string& version = lines[2];
  ASSERT_TRUE(version.starts_with("  \"version\": \"") && version.ends_with("\",")) << version;
  const std::string version_text = version.substr(14, version.size() - 16);
  ASSERT_GT(version_text.size(), 11u) << version;
  EXPECT_EQ(version_text[4], '.');
  EXPECT_EQ(version_text[7], '.');
  EXPECT_EQ(version_text[10], '-');
  const std::string commit = version_text.substr(11);
  EXPECT_TRUE(is_hex8(commit)) << version;
  // The branch the build was made on, or the commit when it was made on none.
  const std::string branch = checked_out_branch();
  EXPECT_EQ(lines[3], "  \"branch\": \"" + (branch.empty() ? "(HEAD detached at " + commit + ")" : branch) + "\"");
  EXPECT_EQ(lines[4], "}");
  EXPECT_TRUE(server.out().ends_with("}\n"));
}

struct CommandLineCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class CommandLineEnd : public ServerStartup, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineEnd, WritesItsMessageAndStatus) {
  ServerProcess server(GetParam().args, with_config(), folder());
  EXPECT_EQ(server.wait(), GetParam().status);
  EXPECT_EQ(server.out(), GetParam().out);
  EXPECT_EQ(server.err(), GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineEnd,
    ::testing::Values(
        CommandLineCase{"ChannelThreadsNotANumber", {"-c", "x"}, 1, "THREADS must be integer\n", ""},
        CommandLineCase{"FeedThreadsNotANumber", {"--feed-threads=2x"}, 1, "THREADS must be integer\n", ""},
        CommandLineCase{"UnknownLevel",
                        {"-l", "verbose"},
                        1,
                        "",
                        "Unhandled exception: Unknown enum LogLevel value: verbose "
                        "(std::invalid_argument)\n"},
        CommandLineCase{
            "UnknownOption", {"-z"}, 1, "", "Unhandled exception: Invalid option: -z (Pavona::Http::OptionError)\n"},
        CommandLineCase{
            "MissingArgument", {"-o"}, 1, "", "Unhandled exception: Missing option: -o (Pavona::Http::OptionError)\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerStartup, MigrateRunsTheMigrationsAndIgnoresTheRest) {
  ServerProcess server({"--migrate", "-c", "x"}, with_config(), folder());
  ASSERT_EQ(server.wait(), 0) << server.err();
  const std::vector<std::string> lines = lines_of(server.out());
  ASSERT_EQ(lines.size(), Pavona::Database::MIGRATION_CLASSES().size()) << server.out();
  for (const std::string& line : lines)
    EXPECT_TRUE(line.starts_with("Running migration: Pavona::Database::Migrations::")) << line;
  EXPECT_EQ(lines.front(), "Running migration: Pavona::Database::Migrations::CreateChannelsTable");
}

// --- serving ----------------------------------------------------------------------------

class OrderlyStop : public ServerStartup, public ::testing::WithParamInterface<int> {};

TEST_P(OrderlyStop, ServesLogsRequestsAndStopsWithZero) {
  ServerProcess server({}, with_config(), folder());
  ASSERT_TRUE(server.wait_for_output("\n")) << server.out() << server.err();
  const int port = ready_port(server.out());
  ASSERT_NE(port, 0) << server.out() << server.err();
  EXPECT_TRUE(server.out().starts_with(kReadyPrefix + "127.0.0.1:" + std::to_string(port) + "\n")) << server.out();

  // An unknown path of several segments is sent home without asking the platform.
  const HttpTest::Reply reply = fetch(port, "/no/such/page");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Location"), "/") << reply.body;
  EXPECT_TRUE(server.wait_for_output(" UTC [info] 302 GET /no/such/page ")) << server.out();

  server.signal(GetParam());
  EXPECT_EQ(server.wait(), 0) << server.err();
  EXPECT_EQ(lines_of(server.out()).back(), "Pavona is going to take a rest!") << server.out();
  EXPECT_EQ(server.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, OrderlyStop, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto& info) { return std::string{sigabbrev_np(info.param)}; });

// Nobody reads the server's standard output (a paused terminal, a pipe nobody drains): its
// request lines fill the pipe and then the log's queue, and every request is still answered.
// Where the test runs as root the server runs as another user, who cannot open root's pipe
// anew and writes to the very descriptor it was given, as under a service manager.
TEST_F(ServerStartup, RequestsAreAnsweredWhileNobodyReadsTheOutput) {
  std::string user;
  if (::geteuid() == 0) {
    user = "postgres";
    fs::permissions(folder_.path(),
                    fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  ServerProcess server({}, with_config(), folder(), user);
  ASSERT_TRUE(server.wait_for_output("\n")) << server.out() << server.err();
  const int port = ready_port(server.out());
  ASSERT_NE(port, 0) << server.out() << server.err();

  // Lines of about 2 KB: the pipe is full after a few dozen, the log's queue after some hundreds.
  const std::string target = "/no/such/page?" + std::string(2000, 'x');
  constexpr int kRequests = 1500;
  int answered = 0;
  TestSupport::run([&]() -> Task<void> {
    for (int i = 0; i < kRequests; ++i) {
      const HttpTest::Reply reply = co_await HttpTest::fetch(port, "GET", target);
      if (reply.status != 302) break;
      ++answered;
    }
  });
  EXPECT_EQ(answered, kRequests);

  // Once the output is read again, the next line is told how many lines were lost.
  for (std::size_t seen = 0;;) {
    server.wait_until([] { return false; }, 200ms);
    if (server.out().size() == seen) break;
    seen = server.out().size();
  }
  EXPECT_EQ(fetch(port, "/after/all").status, 302);
  ASSERT_TRUE(server.wait_for_output(" UTC [info] 302 GET /after/all ")) << server.out().substr(0, 300);
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0) << server.err();
  const std::vector<std::string> lines = lines_of(server.out());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "Pavona is going to take a rest!");
  // The loss is told before the next line that came through (in more than one telling when the
  // writer caught up for a moment in between); the jobs' own lines may come anywhere.
  const std::string_view warning = " UTC [warn] Log output fell behind: ";
  std::size_t lost = 0, logged = 0, last_told = 0, after_all = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(" UTC ["), std::string::npos) << lines[i].substr(0, 80);
    if (const std::string::size_type at = lines[i].find(warning); at != std::string::npos) {
      lost += std::stoul(lines[i].substr(at + warning.size()));
      last_told = i;
    }
    if (lines[i].find(" UTC [info] 302 GET /no/such/page?x") != std::string::npos) ++logged;
    if (lines[i].find(" UTC [info] 302 GET /after/all ") != std::string::npos) after_all = i;
  }
  EXPECT_GT(last_told, 0u) << server.out().substr(0, 300);
  EXPECT_GT(after_all, last_told);
  EXPECT_GT(lost, 0u);
  EXPECT_LE(logged + lost, static_cast<std::size_t>(kRequests) + 2);  // the jobs' lines may be lost too
  EXPECT_GE(logged + lost, static_cast<std::size_t>(kRequests));
}

TEST_F(ServerStartup, ApiPathsGetAJsonErrorInsteadOfAPage) {
  ServerProcess server({}, with_config(), folder());
  ASSERT_TRUE(server.wait_for_output("\n"));
  const HttpTest::Reply reply = fetch(ready_port(server.out()), "/api/v1/no-such-endpoint");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body, R"({"error":"Not Found"})");
  EXPECT_EQ(reply.header("X-Powered-By"), std::nullopt);
}

TEST_F(ServerStartup, ConfiguredConnectionCapClosesASlowConnectionForANewOne) {
  ServerProcess server({}, with_config("max_connections: 1\n"), folder());
  ASSERT_TRUE(server.wait_for_output("\n")) << server.err();
  const int port = ready_port(server.out());
  ASSERT_NE(port, 0) << server.out();
  std::string slow_rest = "(open)";
  HttpTest::Reply taken;
  TestSupport::run([&]() -> Task<void> {
    // The one connection the cap allows, slow to send its request.
    auto slow = co_await HttpTest::Client::tcp(port);
    co_await slow->send("GET /no/such/page HTTP/1.1\r\n");
    co_await Pavona::Core::sleep(50ms);
    auto newcomer = co_await HttpTest::Client::tcp(port);
    co_await newcomer->send("GET /no/such/page HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    taken = co_await newcomer->read_reply();
    slow_rest = co_await slow->read_to_end();
  });
  EXPECT_EQ(taken.status, 302);
  EXPECT_EQ(slow_rest, "");
}

// The configured queue_timeout: with the one place held by a request still being answered (a
// relay to a companion that takes the connection and never answers), a new client is answered
// 503 once the line has stood still that long.
TEST_F(ServerStartup, ConfiguredQueueTimeoutAnswersAStillLineUnavailable) {
  const HeldPort companion(true);
  const std::string entries =
      "pavona_companion:\n  - private_url: \"http://127.0.0.1:" + std::to_string(companion.port()) +
      "/companion\"\npavona_companion_key: \"0123456789abcdef\"\n";
  ServerProcess server(
      {}, {{"PAVONA_CONFIG", config_text(database_.url(), "max_connections: 1\nqueue_timeout: 1\n", entries)}},
      folder());
  ASSERT_TRUE(server.wait_for_output("\n")) << server.err();
  const int port = ready_port(server.out());
  ASSERT_NE(port, 0) << server.out();
  HttpTest::Reply refused;
  Pavona::Core::Duration waited{};
  std::size_t relayed = 0;
  TestSupport::run([&]() -> Task<void> {
    auto busy = co_await HttpTest::Client::tcp(port);
    co_await busy->send("GET /companion/held HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const auto deadline = Pavona::Core::after(10s);
    while ((relayed = companion.waiting()) == 0 && Pavona::Core::Clock::now() < deadline)
      co_await Pavona::Core::sleep(5ms);
    const auto asked = Pavona::Core::Clock::now();
    auto newcomer = co_await HttpTest::Client::tcp(port);
    co_await newcomer->send("GET /no/such/page HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    refused = co_await newcomer->read_reply();
    waited = Pavona::Core::Clock::now() - asked;
    busy->reset();
  });
  EXPECT_EQ(relayed, 1u);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("Retry-After"), "5");
  EXPECT_GE(waited, 1s);
  EXPECT_LT(waited, 5s);  // not the ten seconds the server's own default would wait
}

TEST_F(ServerStartup, CommandLinePortWinsOnlyWhenItIsNotTheDefault) {
  // -p 3000 is the framework's default and cannot override the configured port 0.
  ServerProcess server({"-p", "3000", "-b", "0.0.0.0"}, with_config(), folder());
  ASSERT_TRUE(server.wait_for_output("\n")) << server.err();
  EXPECT_NE(ready_port(server.out()), 3000) << server.out();
  EXPECT_NE(ready_port(server.out()), 0) << server.out();
}

TEST_F(ServerStartup, OutputFileTakesTheReadyAndShutdownLines) {
  ServerProcess server({"-o", "logs/a/server.log"}, with_config(), folder());
  const fs::path log = folder_.path() / "logs" / "a" / "server.log";
  std::string text;
  for (int i = 0; i < 200 && text.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    text = read_file(log);
  }
  ASSERT_TRUE(text.starts_with(kReadyPrefix)) << text << server.err();
  const HttpTest::Reply reply = fetch(ready_port(text), "/x/y");
  EXPECT_EQ(reply.status, 302);
  // Request lines still go to standard output.
  EXPECT_TRUE(server.wait_for_output("[info] 302 GET /x/y ")) << server.out();

  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(lines_of(read_file(log)).back(), "Pavona is going to take a rest!");
  EXPECT_EQ(server.out().find("ready to lead"), std::string::npos) << server.out();
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~static_cast<unsigned>(::umask(::umask(0))));
}

TEST_F(ServerStartup, TestEnvironmentBindsNothing) {
  // The configured port is taken: binding it would fail.
  HeldPort taken(true);
  ServerProcess server({},
                       {{"PAVONA_CONFIG", config_text(database_.url())},
                        {"PAVONA_PORT", std::to_string(taken.port())},
                        {"PAVONA_ENV", "test"}},
                       folder());
  EXPECT_EQ(server.wait(), 0) << server.err();
  EXPECT_EQ(lines_of(server.out()),
            std::vector<std::string>{"[test] Pavona is running in test mode. Server not listening"});
}

TEST_F(ServerStartup, TakenPortEndsTheStart) {
  HeldPort taken(true);
  ServerProcess server({"-p", std::to_string(taken.port())}, with_config(), folder());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_EQ(server.err(), "Unhandled exception: Could not bind to '127.0.0.1:" + std::to_string(taken.port()) +
                              "': Address already in use (std::runtime_error)\n");
}

std::string socket_config(const std::string& path, const std::string& permissions) {
  return "socket_binding:\n  path: \"" + path + "\"\n  permissions: \"" + permissions + "\"\n";
}

// Leaves a socket file at `path` that nothing listens on.
void leave_stale_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

class SocketPermissions : public ServerStartup, public ::testing::WithParamInterface<std::string> {};

TEST_P(SocketPermissions, ReplacesAStaleSocketAndSetsTheMode) {
  const std::string path = (folder_.path() / "server.sock").string();
  leave_stale_socket(path);
  // The command line's port and host do not matter with a socket.
  ServerProcess server({"-p", "1", "-b", "127.0.0.2"}, with_config(socket_config(path, GetParam())), folder());
  ASSERT_TRUE(server.wait_for_output("\n")) << server.err();
  // The background jobs may log after the ready line.
  EXPECT_EQ(lines_of(server.out()).front(), kReadyPrefix + path);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, std::stoul(GetParam(), nullptr, 8));

  HttpTest::Reply reply;
  TestSupport::run([&]() -> Task<void> {
    auto client = co_await HttpTest::Client::unix_socket(path);
    co_await client->send("GET /x/y HTTP/1.1\r\nHost: local\r\nConnection: close\r\n\r\n");
    reply = co_await client->read_reply();
  });
  EXPECT_EQ(reply.status, 302);

  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_FALSE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Modes, SocketPermissions,
                         ::testing::Values(std::string("600"), std::string("660"), std::string("0777")),
                         [](const auto& info) { return "Mode" + info.param; });

struct SocketFailure {
  std::string name;
  std::string message;  // standard error, after "Unhandled exception: "
};

void PrintTo(const SocketFailure& c, std::ostream* out) { *out << c.name; }

class SocketBindFailure : public ServerStartup, public ::testing::WithParamInterface<SocketFailure> {};

TEST_P(SocketBindFailure, EndsTheStartWithStatusOne) {
  std::string path;
  if (GetParam().name == "TooLong") {
    const fs::path deep = folder_.path() / std::string(100, 'd');
    fs::create_directory(deep);
    path = (deep / "server.sock").string();
  } else {
    // A regular file is never deleted to make room for the socket.
    path = (folder_.path() / "not-a-socket").string();
    std::ofstream(path) << "data";
  }
  ServerProcess server({}, with_config(socket_config(path, "660")), folder());
  EXPECT_EQ(server.wait(), 1);
  std::string message = GetParam().message;
  if (const auto at = message.find("<path>"); at != std::string::npos) message.replace(at, 6, path);
  EXPECT_EQ(server.err(), "Unhandled exception: " + message + " (std::runtime_error)\n");
  if (GetParam().name != "TooLong") {
    EXPECT_EQ(read_file(path), "data");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketBindFailure,
                         ::testing::Values(SocketFailure{"TooLong", "Path size exceeds the maximum size of 103 bytes"},
                                           SocketFailure{"FileInTheWay",
                                                         "Could not bind to '<path>': Address already in use"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
