/*
 * Starts the local services in sequence as a coroutine on the main loop and turns the outcome into
 * a state. start() spawns runStart, which awaits startServices, then sets ready, failed or idle.
 * After a success, one watch per process turns a later exit into failed. The steps share
 * generation_, the process fields and marker files below the data root. Their order counts: ports
 * are probed before anything is launched, and the database has its password before the web server
 * starts.
 */
#include "app/supervisor/local_service_manager.hpp"

#include "app/platform/utf8.hpp"
#include "app/supervisor/postgres_lock.hpp"
#include "app/supervisor/server_configuration.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/files/private_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace Nimbrel {

using Platform::Cancellation;
using Platform::CancelledError;
using Platform::Task;

namespace {

// The markers are small texts; anything larger is not one of ours.
constexpr std::size_t kMaxMarkerBytes = 4096;

// Text that could not be read and text that is not valid UTF-8 both come back as nullopt, so
// callers have a single case for a marker they cannot use.
std::optional<std::string> readMarker(const std::filesystem::path& file) {
  std::optional<std::string> text = Files::try_read_bounded(file, kMaxMarkerBytes);
  if (!text || !Platform::isValidUtf8(*text)) return std::nullopt;
  return text;
}

// Recording the fingerprint only saves a table check at a later start: a failure is ignored.
void writeSchemaReady(const std::filesystem::path& file, const std::string& fingerprint) {
  // Only std::system_error is swallowed; another std::exception would travel up through
  // startServices and fail the start.
  try {
    Files::write_atomically(file, fingerprint);
  } catch (const std::system_error&) {
  }
}

}  // namespace

std::string LocalServiceManager::State::traceLine() const {
  switch (case_) {
    case Case::starting: return "state starting " + text_;
    case Case::failed: return "state failed " + text_;
    case Case::idle: return "state idle";
    case Case::ready: return "state ready";
  }
  // Reached only when case_ holds a value outside the enum. Without a default label, the compiler
  // can warn about a case added later.
  return "state";
}

// ports_ reads options_, not the moved-from parameter. This works because options_ is declared
// before ports_ and members are initialised in declaration order.
LocalServiceManager::LocalServiceManager(Options options)
    : options_(std::move(options)), ports_(options_.ports.value_or(ServicePorts{})) {
  setPavonaPort(ports_.pavona);
}

LocalServiceManager::~LocalServiceManager() { stop(); }

void LocalServiceManager::setState(State state) {
  // The comparison includes the text, so moving from one starting line to the next is announced,
  // while repeating the same line is not.
  if (state == state_) return;
  state_ = std::move(state);
  stateChanged.emit(state_);
}

void LocalServiceManager::setCompanionReady(bool ready) {
  if (ready == companionReady_) return;
  companionReady_ = ready;
  companionReadyChanged.emit(ready);
}

void LocalServiceManager::start() {
  // The handle stays set until the last line of runStart, so a call made from a stateChanged
  // handler during that time does nothing.
  if (startupTask_) return;
  if (state_ == State::ready()) return;
  const std::uint64_t generation = ++generation_;
  startupTask_ = tasks_.spawn([this, generation](std::shared_ptr<Cancellation> cancellation) {
    return runStart(std::move(cancellation), generation);
  });
}

Task<void> LocalServiceManager::runStart(std::shared_ptr<Cancellation> cancellation, std::uint64_t generation) {
  std::optional<std::string> failure;
  try {
    co_await startServices(*cancellation);
  } catch (const ServiceError& error) {
    // ServiceError is handled apart because its message goes through the translator; the other two
    // use what() as it stands.
    failure = error.errorDescription(options_.translate);
  } catch (const CancelledError& error) {
    failure = error.what();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // A start that a newer one has replaced leaves the processes, the state and the task field
  // to the newer one.
  if (generation != generation_) co_return;
  if (failure) {
    // The processes are stopped before the state changes, so handlers of stateChanged run after
    // the stop.
    stopProcesses();
    // The cancellation decides, not the type of the error: a failed step in a cancelled start also
    // ends in idle and shows no message.
    setState(cancellation->isCancelled() ? State::idle() : State::failed(*failure));
  } else {
    // Set before the watches begin, because watchService disregards an exit while the state is not
    // ready.
    setState(State::ready());
    watchServices(generation);
  }
  startupTask_.reset();
}

void LocalServiceManager::watchServices(std::uint64_t generation) {
  cancelServiceWatches();
  // The companion is not among them: its warm-up decides companionReady, and playback asks
  // waitForPlaybackReady, so the services stay usable without it.
  const std::pair<std::shared_ptr<Platform::ChildProcess>, std::string> watched[] = {
      {postgresProcess_, "PostgreSQL"},
      {pavonaProcess_, t("本地服务")},
  };
  for (const auto& [process, name] : watched) {
    if (!process) continue;
    // The lambda holds its own copies of process and name, since the array they come from is gone
    // when this method returns.
    serviceWatches_.push_back(
        tasks_.spawn([this, process = process, name = name, generation](std::shared_ptr<Cancellation> cancellation) {
          return watchService(std::move(cancellation), process, name, generation);
        }));
  }
}

Task<void> LocalServiceManager::watchService(std::shared_ptr<Cancellation> cancellation,
                                             std::shared_ptr<Platform::ChildProcess> process, std::string displayName,
                                             std::uint64_t generation) {
  try {
    co_await process->waitForExit(*cancellation);
  } catch (const CancelledError&) {
    co_return;
  }
  // Only the services of the latest start, still ready and not being stopped, count.
  if (cancellation->isCancelled() || generation != generation_ || state_ != State::ready()) co_return;
  // Done before stopProcesses, so that the exits it causes are no longer watched. If PostgreSQL
  // ends, the web server is stopped without being reported as a second failure.
  cancelServiceWatches();
  stopProcesses();
  setState(State::failed(ServiceError::processStopped(displayName).errorDescription(options_.translate)));
}

void LocalServiceManager::cancelServiceWatches() {
  for (const Platform::TaskHandle& watch : serviceWatches_) watch.cancel();
  serviceWatches_.clear();
}

Task<void> LocalServiceManager::startServices(const Cancellation& cancellation) {
  const RuntimeLayout runtime =
      options_.resourceFolder ? RuntimeLayout::locate(options_.resourceFolder) : RuntimeLayout::locate();
  const std::filesystem::path& root = options_.dataRoot;
  for (const std::filesystem::path& folder : {root, root / "Sockets", root / "Logs", root / "CompanionCache"})
    Files::create_folders(folder, 0700);
  // Sets the mode of the root outright, also when the folder existed before with a wider one; a
  // failure ends the start.
  if (::chmod(root.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), root.string());

  // Comes before the keys are made and any process is launched, so a taken port ends the start
  // early.
  co_await refusePortsInUse(cancellation);

  const InstallationKeys keys = loadOrCreateSecrets(root);
  const std::string databasePassword = loadOrCreateDatabasePassword(root);
  const std::optional<OutboundProxy> proxy = detectSystemProxy();
  const std::optional<std::string> fingerprint = schemaFingerprint(runtime.pavona);
  const std::filesystem::path setupLog = root / "Logs" / "setup.log";

  std::error_code ec;
  // PostgreSQL keeps PG_VERSION in every initialised cluster, so its presence means there is
  // nothing to set up. With ec, a failed lookup counts as absent instead of throwing.
  if (!std::filesystem::exists(root / "Postgres" / "PG_VERSION", ec)) {
    setState(State::starting(t("正在初始化本地数据库…")));
    const bool installed =
        co_await unpackPostgresTemplateIfAvailable(runtime, root / "Postgres", fingerprint, setupLog, cancellation);
    if (!installed) co_await initializeCluster(runtime, cancellation);
  }

  setState(State::starting(t("正在启动 PostgreSQL…")));
  // A restart right after a quit: the earlier server may still be stopping. Past the bound, the
  // new server's own refusal names the lock.
  co_await waitForEarlierPostgres(root / "Postgres", std::chrono::seconds(15), cancellation);
  writeClientAuthentication();
  launchPostgres(runtime);
  co_await waitForPostgres(runtime, setupLog, cancellation);
  co_await ensureDatabase(runtime, setupLog, cancellation);
  // Runs on each start, not only after initialisation: loadOrCreateDatabasePassword may have made
  // a new password for a cluster that already exists.
  co_await setDatabasePassword(runtime, databasePassword, setupLog, cancellation);

  ServerConfiguration configuration;
  // The answer also decides what a failed launch means below: with true the failure is final, with
  // false one retry follows with the check turned on.
  configuration.checkTables = shouldCheckTables(std::filesystem::exists(entry("database-ready"), ec),
                                                readMarker(entry("schema-ready")), fingerprint);
  configuration.keys = keys;
  configuration.databasePassword = databasePassword;
  configuration.proxy = proxy;
  configuration.ports = ports_;
  configuration.locale = options_.serverLocale();
  const std::filesystem::path configURL = entry("config.yml");
  writeServerConfiguration(configURL, serverConfigurationText(configuration));

  setState(State::starting(t("正在启动本地服务…")));
  companionProcess_ = launch(runtime.companion, {},
                             companionEnvironment(keys.companion, root / "CompanionCache", proxy, ports_.companion),
                             std::nullopt, root / "Logs" / "companion.log");
  // Not awaited, so a slow companion does not delay the ready state.
  startCompanionWarmup(keys.companion);

  const std::filesystem::path serverLog = root / "Logs" / "pavona.log";
  // The error is kept for later because co_await is not allowed inside a catch handler, and the
  // retry has to await.
  std::exception_ptr firstError;
  try {
    co_await launchAndWaitForPavona(runtime, configURL, serverLog, cancellation);
  } catch (const CancelledError&) {
    // A cancelled start is over: it starts nothing more, a retry included.
    throw;
  } catch (...) {
    firstError = std::current_exception();
  }
  if (!firstError) {
    // The marker is written only after a launch that checked the tables has succeeded; after an
    // unchecked one the existing marker stays as it is.
    if (configuration.checkTables && fingerprint) writeSchemaReady(entry("schema-ready"), *fingerprint);
    co_return;
  }
  if (configuration.checkTables) std::rethrow_exception(firstError);

  // The server may have failed on tables of an older schema: once more, checking them.
  stopProcess(pavonaProcess_, std::chrono::seconds(2));
  pavonaProcess_.reset();
  // Removed before the retry, so that if the retry fails or is cancelled, the next start does not
  // find the old fingerprint.
  std::filesystem::remove(entry("schema-ready"), ec);
  configuration.checkTables = true;
  writeServerConfiguration(configURL, serverConfigurationText(configuration));
  // The steps since the failure do not look at the cancellation, so it is checked here before
  // another process is launched.
  cancellation.check();
  co_await launchAndWaitForPavona(runtime, configURL, serverLog, cancellation);
  if (fingerprint) writeSchemaReady(entry("schema-ready"), *fingerprint);
}

Task<void> LocalServiceManager::refusePortsInUse(const Cancellation& cancellation) {
  const ServicePorts& ports = ports_;
  // The connection attempt comes first because a free port refuses at once, which spares the HTTP
  // request. The web server's port counts as taken only on a 2xx answer, the companion's on any
  // HTTP answer: a 404 passes here but is refused below.
  if (isLocalPortOpen(static_cast<std::uint16_t>(ports.pavona), 150)) {
    const bool answers =
        co_await endpointResponds(localURL(ports.pavona, "/api/v1/stats"), true, std::chrono::seconds(1), cancellation);
    if (answers) throw ServiceError::portInUse(ports.pavona);
  }
  if (isLocalPortOpen(static_cast<std::uint16_t>(ports.companion), 150)) {
    const bool answers =
        co_await endpointResponds(localURL(ports.companion, "/"), false, std::chrono::seconds(1), cancellation);
    if (answers) throw ServiceError::portInUse(ports.companion);
  }
}

// Nothing is put between port and path, so the path has to bring its own leading slash.
std::string LocalServiceManager::localURL(int port, std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

}  // namespace Nimbrel
