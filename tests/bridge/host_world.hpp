#pragma once
// An installation of the host for tests, in a temporary folder:
//   install/bin/OrvelBrowserBridge   a copy of the host program under test
//   install/bin/nimbrel              the application stand-in (records its starts in
//                                    install/bin/started)
//   data/                            $XDG_DATA_HOME, so the data root is data/Nimbrel
//   config/, home/, runtime/         $XDG_CONFIG_HOME, $HOME, $XDG_RUNTIME_DIR (no bus)
#include "tests/bridge/child_process.hpp"
#include "tests/bridge/temp_folder.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BridgeTest {

inline constexpr const char* kAllowedOrigin = "chrome-extension://mnhpdgiacoekflbjhpmaobnkdgelcfji/";

class HostWorld {
 public:
  struct Options {
    std::filesystem::path hostProgram;
    bool withApplication = true;
  };
  HostWorld();
  explicit HostWorld(const Options& options);
  ~HostWorld();

  const TempFolder& folder() const { return folder_; }
  std::filesystem::path host() const { return folder_ / "install/bin/OrvelBrowserBridge"; }
  std::filesystem::path application() const { return folder_ / "install/bin/nimbrel"; }
  std::filesystem::path dataRoot() const { return folder_ / "data/Nimbrel"; }
  std::filesystem::path handOff() const { return dataRoot() / "BrowserBridge"; }

  // The stand-in's record of its starts; empty when it never started.
  std::string starts() const;
  // The record once it holds a whole line (at most 30 s): the stand-in runs apart from the
  // host, so it may write after the host has ended.
  std::string waitForStart() const;

  // The environment of the host: this process's, with the folders above and the test settings.
  std::map<std::string, std::optional<std::string>> environment() const;
  // Gives the host a test setting, such as NIMBREL_TEST_BRIDGE_REPLY_WAIT, from its next start.
  void setTestSetting(const std::string& name, const std::string& value) { testSettings_[name] = value; }

  // A descriptor reading `bytes` from a file; its offset shows how much the host read.
  int inputFile(const std::string& bytes);

  // Runs the host with `arguments` after its program name, reading `input`.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments, int input) const;
  Finished run(const std::vector<std::string>& arguments, int input) const;

 private:
  TempFolder folder_;
  std::map<std::string, std::string> testSettings_;
  std::vector<int> inputs_;
};

// Waits until `file` exists (at most 30 s); false if it never does.
bool waitForFile(const std::filesystem::path& file);

// Writes `bytes` as `file` in one rename, as the application writes its replies.
void replaceFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace BridgeTest
