#pragma once
// The supervisor of the local services: it prepares the data root, creates and starts the
// PostgreSQL cluster, writes the web server's configuration, starts the companion service
// (warming it up in the background) and the web server, tells the interface how far it has
// got, and stops them all again.
//
// Confined to the main thread; its asynchronous work runs as tasks on the GLib main loop.
#include "app/platform/child_process.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/supervisor/installation_keys.hpp"
#include "app/supervisor/outbound_proxy.hpp"
#include "app/supervisor/runtime_layout.hpp"
#include "app/supervisor/service_error.hpp"
#include "app/supervisor/service_ports.hpp"

#include <sigc++/signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel {

class LocalServiceManager {
 public:
  class State {
   public:
    enum class Case { starting, failed, idle, ready };

    static State starting(std::string text) { return {Case::starting, std::move(text)}; }
    static State failed(std::string text) { return {Case::failed, std::move(text)}; }
    static State idle() { return {Case::idle, {}}; }
    static State ready() { return {Case::ready, {}}; }

    Case stateCase() const { return case_; }
    // One line for logs and traces: "state idle", "state ready", "state starting <status
    // line>", "state failed <message>".
    std::string traceLine() const;
    // The status line of `starting`, the user message of `failed`; empty otherwise.
    const std::string& text() const { return text_; }
    bool operator==(const State&) const = default;

   private:
    State(Case c, std::string text) : case_(c), text_(std::move(text)) {}
    Case case_;
    std::string text_;
  };

  struct Options {
    // The data root (the application's is AppDataDirectory::rootURL()); every file of the
    // services lies below it.
    std::filesystem::path dataRoot;
    // The bundle's resource folder; the running program's when absent.
    std::optional<std::filesystem::path> resourceFolder;
    // The application's fixed ports (ServicePorts{}) when absent; tests give others, so that
    // several supervisors run side by side.
    std::optional<ServicePorts> ports;
    Translate translate = untranslated;
    // The server's locale for the interface language, read when its configuration is written.
    std::function<std::string()> serverLocale = [] { return std::string("zh-CN"); };
    // How often the web server's readiness is probed (a probe, then a pause of 20 ms that
    // doubles up to 100 ms) before its start counts as timed out.
    int serverProbes = 400;
  };

  // The web server's address, the base of every request of the application: that of the
  // supervisor made last (the application has one), see pavonaAddress().
  static std::string pavonaURL() { return pavonaAddress(); }

  // Makes its web server's address the process's.
  explicit LocalServiceManager(Options options);
  // Stops everything it started.
  ~LocalServiceManager();
  LocalServiceManager(const LocalServiceManager&) = delete;
  LocalServiceManager& operator=(const LocalServiceManager&) = delete;

  const State& state() const { return state_; }
  // Callers that restart set `idle` before start().
  void setState(State state);
  bool companionReady() const { return companionReady_; }
  // The companion of the running services ended by itself; cleared by the next start or stop.
  bool companionHasStopped() const { return companionStopped_; }

  sigc::signal<void(const State&)> stateChanged;
  sigc::signal<void(bool)> companionReadyChanged;
  // When the companion ends by itself while the other services run on (they stay usable; the
  // player waits for the companion, and a restart brings it back).
  sigc::signal<void()> companionStopped;
  // Whenever the processes are being stopped (a stop, a failed start), after the companion
  // warm-up is cancelled and before any process is stopped: where what holds answers of the
  // services (the metadata prefetcher) lets them go.
  sigc::signal<void()> processesStopping;

  // Begins a start unless one is running or the services are ready; returns at once. Once the
  // services are ready, PostgreSQL and the web server are watched: when one ends by itself,
  // the others are stopped and the state becomes `failed` with a message naming it.
  void start();
  // Cancels the start and the warm-up, clears companionReady and stops every process; the
  // state is left as it is. Blocks for at most 1 + 3 + 3 + 5 s plus the exit of killed
  // processes.
  void stop();

  // Create the data root (or its Logs folder) when missing and ask the desktop's file manager
  // to show it, selected. When neither the file manager nor the default handler of folders
  // opens it, `unopened` is called with the folder on the main loop.
  using Unopened = std::function<void(const std::filesystem::path&)>;
  void revealDataDirectory(Unopened unopened = {}) const;
  void revealLogsDirectory(Unopened unopened = {}) const;

  // True at once when the companion is ready or no warm-up exists; otherwise waits, checking
  // every 100 ms, until it is ready, the warm-up is gone or `timeout` has passed, and answers
  // whether it is ready.
  Platform::Task<bool> waitForPlaybackReady(std::chrono::milliseconds timeout,
                                            const Platform::Cancellation& cancellation);

  // For the interface and the tests: which processes run now.
  bool isStarting() const { return startupTask_.has_value(); }
  bool hasCompanionWarmup() const { return companionWarmupTask_.has_value(); }
  bool isCompanionWarmupFinished() const;
  std::shared_ptr<Platform::ChildProcess> postgresProcess() const { return postgresProcess_; }
  std::shared_ptr<Platform::ChildProcess> companionProcess() const { return companionProcess_; }
  std::shared_ptr<Platform::ChildProcess> pavonaProcess() const { return pavonaProcess_; }
  std::shared_ptr<Platform::ChildProcess> utilityProcess() const { return utilityProcess_; }

  const std::filesystem::path& dataRoot() const { return options_.dataRoot; }
  const ServicePorts& ports() const { return ports_; }

  // The companion's environment additions.
  static std::map<std::string, std::string> companionEnvironment(const std::string& secretKey,
                                                                 const std::filesystem::path& cacheDirectory,
                                                                 const std::optional<OutboundProxy>& outboundProxy,
                                                                 int port = ServicePorts{}.companion);

  // True when 127.0.0.1:`port` accepts a connection within `timeoutMilliseconds`; a refusal
  // answers at once.
  static bool isLocalPortOpen(std::uint16_t port, std::int32_t timeoutMilliseconds);

  // True when a GET of `url` gets an HTTP answer within `timeout` (with `requireSuccess`, one
  // of status 200 to 299).
  static Platform::Task<bool> endpointResponds(std::string url, bool requireSuccess, std::chrono::milliseconds timeout,
                                               const Platform::Cancellation& cancellation);

 private:
  // The start sequence and its steps.
  Platform::Task<void> runStart(std::shared_ptr<Platform::Cancellation> cancellation, std::uint64_t generation);
  Platform::Task<void> startServices(const Platform::Cancellation& cancellation);
  Platform::Task<void> refusePortsInUse(const Platform::Cancellation& cancellation);

  // The database cluster.
  Platform::Task<bool> unpackPostgresTemplateIfAvailable(const RuntimeLayout& runtime,
                                                         const std::filesystem::path& destination,
                                                         const std::optional<std::string>& schemaFingerprint,
                                                         const std::filesystem::path& logURL,
                                                         const Platform::Cancellation& cancellation);
  Platform::Task<void> initializeCluster(const RuntimeLayout& runtime, const Platform::Cancellation& cancellation);
  void writeClientAuthentication();
  void launchPostgres(const RuntimeLayout& runtime);
  Platform::Task<void> waitForPostgres(const RuntimeLayout& runtime, const std::filesystem::path& logURL,
                                       const Platform::Cancellation& cancellation);
  Platform::Task<void> ensureDatabase(const RuntimeLayout& runtime, const std::filesystem::path& logURL,
                                      const Platform::Cancellation& cancellation);
  Platform::Task<void> setDatabasePassword(const RuntimeLayout& runtime, const std::string& password,
                                           const std::filesystem::path& logURL,
                                           const Platform::Cancellation& cancellation);

  // Process mechanics.
  std::shared_ptr<Platform::ChildProcess> launch(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const std::map<std::string, std::string>& environment,
                                                 const std::optional<std::filesystem::path>& currentDirectory,
                                                 const std::filesystem::path& logURL, int deathSignal = SIGKILL);
  Platform::Task<std::string> runProcess(std::filesystem::path executable, std::vector<std::string> arguments,
                                         std::filesystem::path logURL, bool captureOutput,
                                         const Platform::Cancellation& cancellation,
                                         std::optional<std::string> input = std::nullopt);
  Platform::Task<void> launchAndWaitForPavona(const RuntimeLayout& runtime, const std::filesystem::path& configURL,
                                              const std::filesystem::path& logURL,
                                              const Platform::Cancellation& cancellation);
  // Probes `path` on `port` until `process` answers there itself: an answer from another program
  // that holds the port does not count.
  Platform::Task<void> waitUntilServing(const std::shared_ptr<Platform::ChildProcess>& process, int port,
                                        std::string path, std::string displayName, std::chrono::milliseconds firstDelay,
                                        int attempts, bool requireSuccess, const Platform::Cancellation& cancellation);
  static void stopProcess(const std::shared_ptr<Platform::ChildProcess>& process, std::chrono::milliseconds timeout);
  static void stopPostgres(const std::shared_ptr<Platform::ChildProcess>& process, std::chrono::milliseconds timeout);
  void stopProcesses();

  // The companion.
  void startCompanionWarmup(const std::string& key);
  Platform::Task<void> runCompanionWarmup(std::shared_ptr<Platform::Cancellation> cancellation, std::string key,
                                          std::shared_ptr<Platform::ChildProcess> watched);
  Platform::Task<bool> companionTokenIsReady(const std::string& key, const Platform::Cancellation& cancellation);
  Platform::Task<void> waitForCompanionToken(const std::string& key,
                                             const std::shared_ptr<Platform::ChildProcess>& process,
                                             const Platform::Cancellation& cancellation);
  void setCompanionReady(bool ready);
  Platform::Task<void> watchCompanion(std::shared_ptr<Platform::Cancellation> cancellation,
                                      std::shared_ptr<Platform::ChildProcess> watched);

  // After a start: watches the running services until one ends or stop() is called.
  void watchServices(std::uint64_t generation);
  Platform::Task<void> watchService(std::shared_ptr<Platform::Cancellation> cancellation,
                                    std::shared_ptr<Platform::ChildProcess> process, std::string displayName,
                                    std::uint64_t generation);
  void cancelServiceWatches();

  std::string t(std::string_view text) const { return options_.translate(text); }
  std::filesystem::path entry(const char* name) const { return options_.dataRoot / name; }
  std::string localURL(int port, std::string_view path) const;

  Options options_;
  const ServicePorts ports_;
  State state_ = State::idle();
  bool companionReady_ = false;
  std::optional<Platform::TaskHandle> startupTask_;
  std::optional<Platform::TaskHandle> companionWarmupTask_;
  std::optional<Platform::TaskHandle> companionWatchTask_;
  bool companionStopped_ = false;
  std::vector<Platform::TaskHandle> serviceWatches_;
  std::shared_ptr<Platform::ChildProcess> postgresProcess_;
  std::shared_ptr<Platform::ChildProcess> companionProcess_;
  std::shared_ptr<Platform::ChildProcess> pavonaProcess_;
  std::shared_ptr<Platform::ChildProcess> utilityProcess_;
  std::vector<int> logHandles_;
  // Each start gets the next number; a start whose number is no longer the latest has been
  // replaced and touches nothing shared.
  std::uint64_t generation_ = 0;
  // Declared last: destroyed first, so no task outlives the fields it uses.
  Platform::TaskGroup tasks_;
};

}  // namespace Nimbrel
