// nimbrel-services: runs the local service supervisor without a window.
//
//   nimbrel-services [--data-root DIR] [--resources DIR] [--ports WEB,DATABASE,COMPANION]
//                    [--server-probes N] [--commands]
//
// It starts the services and runs until SIGTERM or SIGINT, then stops them. It prints its
// process id first ("pid <id>"), then each change of the supervisor as one line on standard
// output:
//
//   state idle | state ready | state starting <status line> | state failed <message>
//   companion-ready true|false
//   companion-stopped                (the companion ended by itself; the others run on)
//
// With --commands it starts nothing by itself and reads one command a line from standard
// input instead: start, stop, restart, status, playback-ready <milliseconds>, quit (also at
// the end of the input). `status` prints the process ids of the services ("-" when none) and
// the warm-up's state, then a line "ports WEB,DATABASE,COMPANION"; `playback-ready` prints the
// answer of the wait.
//
// The data root is the application's (AppDataDirectory) unless --data-root names another.
// --resources names the bundle's resource folder (the running program's by default);
// --ports replaces the fixed ports, so that tests can run supervisors side by side.
// --server-probes replaces the number of readiness probes of the web server (400, about 40
// seconds), so that a test of a server that never answers ends sooner.
#include "app/platform/main_loop_task.hpp"
#include "app/platform/signal_watch.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "bridge/protocol/app_data_directory.hpp"

#include <glib.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Nimbrel::LocalServiceManager;
using Nimbrel::Platform::Cancellation;
using Nimbrel::Platform::Task;

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string pidOf(const std::shared_ptr<Nimbrel::Platform::ChildProcess>& process) {
  return process ? std::to_string(process->pid()) : "-";
}

class Driver {
 public:
  Driver(LocalServiceManager::Options options, bool commands) : manager_(std::move(options)), commands_(commands) {
    manager_.stateChanged.connect([](const LocalServiceManager::State& s) { say(s.traceLine()); });
    manager_.companionReadyChanged.connect(
        [](bool ready) { say(std::string("companion-ready ") + (ready ? "true" : "false")); });
    manager_.companionStopped.connect([] { say("companion-stopped"); });
  }

  int run() {
    say("pid " + std::to_string(::getpid()));
    Nimbrel::Platform::SignalWatch term(SIGTERM, [this] { quit_ = true; });
    Nimbrel::Platform::SignalWatch interrupt(SIGINT, [this] { quit_ = true; });
    guint inputWatch = 0;
    if (commands_) {
      GIOChannel* input = g_io_channel_unix_new(0);
      g_io_channel_set_encoding(input, nullptr, nullptr);
      inputWatch = g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, this);
      g_io_channel_unref(input);
    } else {
      manager_.start();
    }
    Nimbrel::Platform::iterateMainLoopUntil([this] { return quit_; });
    if (inputWatch) g_source_remove(inputWatch);
    manager_.stop();
    return 0;
  }

 private:
  static gboolean onInput(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* self = static_cast<Driver*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_NORMAL && line) {
      std::string command(line, length);
      g_free(line);
      while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
      self->execute(command);
      return G_SOURCE_CONTINUE;
    }
    g_free(line);
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    self->quit_ = true;
    return G_SOURCE_REMOVE;
  }

  void execute(const std::string& command) {
    if (command == "start") {
      manager_.start();
    } else if (command == "stop") {
      manager_.stop();
      say("stopped");
    } else if (command == "restart") {
      manager_.stop();
      manager_.setState(LocalServiceManager::State::idle());
      manager_.start();
    } else if (command == "status") {
      const char* warmup = !manager_.hasCompanionWarmup()         ? "none"
                           : manager_.isCompanionWarmupFinished() ? "finished"
                                                                  : "running";
      say("processes postgres=" + pidOf(manager_.postgresProcess()) +
          " companion=" + pidOf(manager_.companionProcess()) + " pavona=" + pidOf(manager_.pavonaProcess()) +
          " utility=" + pidOf(manager_.utilityProcess()) + " warmup=" + warmup);
      const Nimbrel::ServicePorts& ports = manager_.ports();
      say("ports " + std::to_string(ports.pavona) + "," + std::to_string(ports.postgres) + "," +
          std::to_string(ports.companion));
    } else if (command.starts_with("playback-ready ")) {
      int milliseconds = 0;
      const std::string_view value = std::string_view(command).substr(15);
      std::from_chars(value.data(), value.data() + value.size(), milliseconds);
      waits_.spawn([this, milliseconds](std::shared_ptr<Cancellation> cancellation) {
        return answerPlaybackReady(std::move(cancellation), milliseconds);
      });
    } else if (command == "quit") {
      quit_ = true;
    } else if (!command.empty()) {
      say("unknown command " + command);
    }
  }

  Task<void> answerPlaybackReady(std::shared_ptr<Cancellation> cancellation, int milliseconds) {
    const bool ready = co_await manager_.waitForPlaybackReady(std::chrono::milliseconds(milliseconds), *cancellation);
    say(std::string("playback-ready ") + (ready ? "true" : "false"));
  }

  LocalServiceManager manager_;
  bool commands_;
  bool quit_ = false;
  Nimbrel::Platform::TaskGroup waits_;
};

}  // namespace

int main(int argc, char** argv) {
  LocalServiceManager::Options options;
  bool commands = false;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--data-root" && hasValue) {
      options.dataRoot = args[++i];
    } else if (arg == "--resources" && hasValue) {
      options.resourceFolder = args[++i];
    } else if (arg == "--ports" && hasValue) {
      const std::optional<Nimbrel::ServicePorts> ports = Nimbrel::parseServicePorts(args[++i]);
      if (ports) options.ports = *ports;
      if (!ports) {
        std::fprintf(stderr, "nimbrel-services: --ports takes three ports: WEB,DATABASE,COMPANION\n");
        return 2;
      }
    } else if (arg == "--server-probes" && hasValue) {
      const std::string& value = args[++i];
      int probes = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), probes);
      if (error != std::errc() || end != value.data() + value.size() || probes < 1) {
        std::fprintf(stderr, "nimbrel-services: --server-probes takes a number above 0\n");
        return 2;
      }
      options.serverProbes = probes;
    } else if (arg == "--commands") {
      commands = true;
    } else {
      std::fprintf(stderr,
                   "Usage: nimbrel-services [--data-root DIR] [--resources DIR] "
                   "[--ports WEB,DATABASE,COMPANION] [--server-probes N] [--commands]\n");
      return 2;
    }
  }
  try {
    if (options.dataRoot.empty()) options.dataRoot = Orvel::Bridge::AppDataDirectory::rootURL();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nimbrel-services: %s\n", e.what());
    return 1;
  }
  if (!options.dataRoot.is_absolute()) options.dataRoot = std::filesystem::absolute(options.dataRoot);
  Driver driver(std::move(options), commands);
  return driver.run();
}
