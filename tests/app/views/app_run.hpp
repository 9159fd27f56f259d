#pragma once
// The application as the window tests start it: its own settings, data folder and ports, with
// --trace, and the waits on what it prints.
#include "app/platform/user_defaults.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/service_port.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/process/process_table.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace NimbrelTest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr auto kReadyLimit = 120s;

// The height of the settings window's content: the window is 760 × 520 with its header bar
// and, on a display without a window manager, GTK's frame of 5 around it.
inline constexpr int kSettingsContentHeight = 520 - 46 - 2 * 5;

inline fs::path artefacts() { return std::getenv("NIMBREL_GUI_ARTEFACTS"); }

inline std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The application started with its settings, data and ports of its own.
class AppRun {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // `webPort`, when not 0, is the web server's port; `databasePort`, when not 0, PostgreSQL's.
  // `environment` is set for the application and the services it starts (the fake outside
  // hosts' map, say).
  AppRun(const fs::path& home, std::string language, std::string appearance, int webPort = 0, int databasePort = 0,
         Environment environment = {})
      : home_(home),
        web_(webPort ? webPort : servicePort()),
        database_(databasePort ? databasePort : servicePort({web_})),
        environment_(std::move(environment)) {
    Nimbrel::Platform::UserDefaults defaults(home / "config" / "Nimbrel" / "defaults.json");
    if (!language.empty()) defaults.set("appLanguage", language);
    if (!appearance.empty()) defaults.set("appAppearance", appearance);
    child_ = std::make_unique<TestSupport::ChildProcess>(command({"--trace"}), options());
  }

  // The application as one more user of the computer starts it: without --ports, with a
  // session bus and a runtime folder of its own; `arguments` follow --trace.
  struct AnotherUser {};
  AppRun(const fs::path& home, AnotherUser, std::vector<std::string> arguments)
      : home_(home), web_(0), database_(0), companion_(0), ownBus_(true) {
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    arguments.insert(arguments.begin(), "--trace");
    child_ = std::make_unique<TestSupport::ChildProcess>(command(arguments), options());
  }

  std::vector<std::string> command(std::vector<std::string> extra) const {
    std::vector<std::string> argv;
    if (ownBus_) argv = {"dbus-run-session", "--"};
    argv.insert(argv.end(),
                {std::string(NIMBREL_APP_BUNDLE) + "/bin/nimbrel", "--data-root", (home_ / "root").string()});
    if (web_)
      argv.insert(argv.end(), {"--ports", std::to_string(web_) + "," + std::to_string(database_) + "," +
                                              std::to_string(companion_)});
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  TestSupport::ChildProcess::Options options() const {
    TestSupport::ChildProcess::Options o;
    o.environment = {{"XDG_CONFIG_HOME", (home_ / "config").string()}, {"XDG_DATA_HOME", (home_ / "data").string()}};
    o.environment.insert(o.environment.end(), environment_.begin(), environment_.end());
    if (ownBus_) o.environment.emplace_back("XDG_RUNTIME_DIR", (home_ / "runtime").string());
    return o;
  }

  // The web server's port given with --ports; 0 when the application chooses.
  int webPort() const { return web_; }

  TestSupport::ChildProcess& child() { return *child_; }
  pid_t pid() const { return child_->pid(); }
  bool waitFor(const std::string& text, std::chrono::milliseconds patience = 60s) {
    return child_->wait_for_output(text, patience);
  }
  // Waits until `needle` has appeared `count` times; whether it has.
  bool waitForCount(const std::string& needle, std::size_t count, std::chrono::milliseconds patience = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (occurrences(child_->out(), needle) < count && std::chrono::steady_clock::now() < deadline)
      child_->wait_for_output("\x01never\x01", 100ms);
    return occurrences(child_->out(), needle) >= count;
  }
  std::size_t count(const std::string& needle) const { return occurrences(child_->out(), needle); }
  std::string output() const { return child_->out() + child_->err(); }

  // What a failed wait for the services is explained by: the output, each process of the
  // application's with the state and kernel wait of each of its threads (a service that is still
  // named like the application never reached its exec), and the end of each service's log.
  std::string diagnosis() const {
    std::string text = output() + "\n-- processes (pid name state: thread wait...)\n";
    std::vector<TestSupport::ProcessEntry> processes{
        TestSupport::read_process(pid()).value_or(TestSupport::ProcessEntry{})};
    for (const TestSupport::ProcessEntry& process : TestSupport::descendants_of(pid())) processes.push_back(process);
    for (const TestSupport::ProcessEntry& process : processes) {
      if (process.pid == 0) continue;
      text += std::to_string(process.pid) + " " + process.name + " " + process.state + ":";
      std::error_code ec;
      const fs::path tasks = "/proc/" + std::to_string(process.pid) + "/task";
      for (const fs::directory_entry& task : fs::directory_iterator(tasks, ec)) {
        std::string wait;
        std::ifstream(task.path() / "wchan") >> wait;
        text += " " + task.path().filename().string() + "=" + (wait.empty() ? "0" : wait);
      }
      text += "\n";
    }
    std::error_code ec;
    for (const fs::directory_entry& log : fs::directory_iterator(home_ / "root" / "Logs", ec)) {
      std::ifstream in(log.path(), std::ios::binary);
      const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      text += "-- " + log.path().filename().string() + " (" + std::to_string(whole.size()) + " bytes), its end:\n" +
              whole.substr(whole.size() > 1500 ? whole.size() - 1500 : 0) + "\n";
    }
    return text;
  }

  WindowGeometry mainWindow(XDisplay& display) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::optional<WindowGeometry> window;
    while (!(window = display.windowOf(pid(), "Nimbrel")) && std::chrono::steady_clock::now() < deadline)
      child_->wait_for_output("\x01never\x01", 50ms);
    if (!window) throw std::runtime_error("no main window:\n" + output());
    return *window;
  }

 private:
  fs::path home_;
  int web_;
  int database_;
  Environment environment_;
  int companion_ = servicePort({web_, database_});
  bool ownBus_ = false;
  std::unique_ptr<TestSupport::ChildProcess> child_;
};

}  // namespace NimbrelTest
