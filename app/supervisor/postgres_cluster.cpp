// The PostgreSQL cluster in the data root: its creation (from the bundle's template or by
// initdb), its start, the wait until it accepts connections, the database and the password
// of the web server's user.
//
// The cluster trusts connections through its Unix socket, which lies in the data root (0700)
// and is itself 0700, and asks for the password (SCRAM-SHA-256) over TCP. The tools that set
// it up therefore talk through the socket; only the readiness probe uses TCP, where it needs
// no login.
#include "app/supervisor/local_service_manager.hpp"
#include "lib/files/private_files.hpp"

#include <csignal>
#include <system_error>

namespace Nimbrel {

using Platform::Cancellation;
using Platform::Task;

namespace {

constexpr const char* kDatabaseUser = "tessary";
constexpr const char* kDatabase = "pavona";

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

Task<bool> LocalServiceManager::unpackPostgresTemplateIfAvailable(const RuntimeLayout& runtime,
                                                                  const std::filesystem::path& destination,
                                                                  const std::optional<std::string>& schemaFingerprint,
                                                                  const std::filesystem::path& logURL,
                                                                  const Cancellation& cancellation) {
  std::error_code ec;
  if (!std::filesystem::exists(runtime.postgresTemplate, ec)) co_return false;
  const std::filesystem::path staging = entry("Postgres.staging");
  const auto removeStaging = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
  };
  std::exception_ptr failure;
  try {
    if (std::filesystem::exists(staging, ec)) std::filesystem::remove_all(staging);
    Files::create_folders(staging, 0700);
    std::vector<std::string> arguments = {"-xzf", runtime.postgresTemplate.string(), "-C", staging.string()};
    co_await runProcess("/usr/bin/tar", std::move(arguments), logURL, false, cancellation);
    if (!std::filesystem::exists(staging / "PG_VERSION", ec)) {
      removeStaging();
      co_return false;
    }
    std::filesystem::permissions(staging, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    if (std::filesystem::exists(destination, ec)) std::filesystem::remove_all(destination);
    std::filesystem::rename(staging, destination);
    Files::write_atomically(entry("database-ready"), "");
    if (schemaFingerprint) Files::write_atomically(entry("schema-ready"), *schemaFingerprint);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    removeStaging();
    std::rethrow_exception(failure);
  }
  co_return true;
}

Task<void> LocalServiceManager::initializeCluster(const RuntimeLayout& runtime, const Cancellation& cancellation) {
  // A folder without PG_VERSION holds no cluster, only what an interrupted initdb left, and
  // initdb refuses a folder that is not empty.
  std::filesystem::remove_all(entry("Postgres"));
  // Argument lists are named locals: g++ 12 cannot put a braced list of literals into a
  // co_await expression's coroutine call.
  std::vector<std::string> arguments = {
      "-D", entry("Postgres").string(), "-U", kDatabaseUser, "--auth=trust", "--encoding=UTF8",
      // Never the user's locale: it may not be installed, and the database must not depend on it.
      "--locale=C.UTF-8", "--no-instructions"};
  co_await runProcess(runtime.postgresProgram("initdb"), std::move(arguments), entry("Logs") / "setup.log", false,
                      cancellation);
}

void LocalServiceManager::writeClientAuthentication() {
  // initdb cannot ask for a password over TCP without being given one; the rules are written
  // here instead, at every start, so that a cluster from a template or from an earlier
  // version of the application gets them too.
  Files::write_atomically(entry("Postgres") / "pg_hba.conf",
                          "# Written by Nimbrel at every start of the database server.\n"
                          "local all all trust\n"
                          "host all all 127.0.0.1/32 scram-sha-256\n"
                          "host all all ::1/128 scram-sha-256\n",
                          0600);
}

void LocalServiceManager::launchPostgres(const RuntimeLayout& runtime) {
  // SIGQUIT on the application's death: the server then stops its backends at once.
  postgresProcess_ = launch(runtime.postgresProgram("postgres"),
                            {"-D", entry("Postgres").string(), "-p", std::to_string(ports_.postgres), "-h", "127.0.0.1",
                             "-k", entry("Sockets").string(), "-c", "unix_socket_permissions=0700"},
                            {}, std::nullopt, entry("Logs") / "postgres.log", SIGQUIT);
}

Task<void> LocalServiceManager::waitForPostgres(const RuntimeLayout& runtime, const std::filesystem::path& logURL,
                                                const Cancellation& cancellation) {
  const std::string port = std::to_string(ports_.postgres);
  bool foundClosed = false;
  for (int attempt = 0; attempt < 500; ++attempt) {
    cancellation.check();
    if (!postgresProcess_ || !postgresProcess_->isRunning()) throw ServiceError::processExited("PostgreSQL");
    if (isLocalPortOpen(static_cast<std::uint16_t>(ports_.postgres), 50)) {
      bool ready = false;
      try {
        // Asked through our own socket: the port may answer for another user's server that
        // took it first, while ours fails to bind.
        std::vector<std::string> arguments = {"-h", entry("Sockets").string(), "-p", port, "-U", kDatabaseUser};
        co_await runProcess(runtime.postgresProgram("pg_isready"), std::move(arguments), logURL, false, cancellation);
        ready = true;
      } catch (const ServiceError&) {
      }
      if (ready) co_return;
      co_await Platform::sleepFor(std::chrono::milliseconds(30), cancellation);
    } else {
      co_await Platform::sleepFor(std::chrono::milliseconds(foundClosed ? 30 : 15), cancellation);
      foundClosed = true;
    }
  }
  throw ServiceError::startupTimedOut("PostgreSQL");
}

Task<void> LocalServiceManager::ensureDatabase(const RuntimeLayout& runtime, const std::filesystem::path& logURL,
                                               const Cancellation& cancellation) {
  std::error_code ec;
  if (std::filesystem::exists(entry("database-ready"), ec)) co_return;
  const std::string port = std::to_string(ports_.postgres);
  const std::string sockets = entry("Sockets").string();
  std::vector<std::string> query = {"-X",
                                    "-h",
                                    sockets,
                                    "-p",
                                    port,
                                    "-U",
                                    kDatabaseUser,
                                    "-d",
                                    "postgres",
                                    "-tAc",
                                    "SELECT 1 FROM pg_database WHERE datname='pavona'"};
  const std::string output =
      co_await runProcess(runtime.postgresProgram("psql"), std::move(query), logURL, true, cancellation);
  if (trimmed(output) != "1") {
    std::vector<std::string> create = {"-h", sockets, "-p", port, "-U", kDatabaseUser, kDatabase};
    co_await runProcess(runtime.postgresProgram("createdb"), std::move(create), logURL, false, cancellation);
  }
  Files::write_atomically(entry("database-ready"), "");
}

Task<void> LocalServiceManager::setDatabasePassword(const RuntimeLayout& runtime, const std::string& password,
                                                    const std::filesystem::path& logURL,
                                                    const Cancellation& cancellation) {
  // Set at every start (the cluster may be new, or older than the password file). The
  // statement goes through standard input and carries only the verifier, never the password.
  std::string statement = "ALTER ROLE ";
  statement.append(kDatabaseUser).append(" PASSWORD '");
  statement.append(scramSha256Verifier(password)).append("';\n");
  std::vector<std::string> arguments = {"-X", "-q",
                                        "-v", "ON_ERROR_STOP=1",
                                        "-h", entry("Sockets").string(),
                                        "-p", std::to_string(ports_.postgres),
                                        "-U", kDatabaseUser,
                                        "-d", "postgres",
                                        "-f", "-"};
  co_await runProcess(runtime.postgresProgram("psql"), std::move(arguments), logURL, false, cancellation, statement);
}

}  // namespace Nimbrel
