#pragma once
// OrvelBrowserBridge, the native-messaging host that Chromium-based browsers start when the
// extension sends a message to "app.orvel.nimbrel.browser". One process handles exactly one
// request: it reads one frame (native_messaging_frame.hpp) from its input, checks the
// request, places it in the application's inbox under the data root, starts the application
// and relays the application's reply as one frame on its output.
//
// Command line: `OrvelBrowserBridge <origin>` (the browser passes the calling extension's
// origin first; further arguments are ignored), or `OrvelBrowserBridge --install`, which
// registers this executable with the browsers (browser_native_host_registration.hpp) for the
// user's configuration folder.
#include "bridge/protocol/browser_bridge_response.hpp"
#include "bridge/protocol/uuid.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Orvel::Bridge {

class NativeMessagingHost {
 public:
  static constexpr std::string_view connectedMessage = "Nimbrel is connected.";
  static constexpr std::string_view failureMessage = "Could not connect to Nimbrel or the request was invalid.";
  static constexpr std::string_view timeoutMessage =
      "Nimbrel has not confirmed this request yet. Open the App and retry. Existing data is "
      "preserved.";

  // How long the host waits; the defaults are the program's own, which only tests change.
  struct Waits {
    // Reading the reply file: at most this many attempts, replyInterval apart (about 20 s).
    int replyAttempts = 200;
    // The whole request frame must have arrived this long after the start of the run; the
    // browser writes it at once.
    std::chrono::milliseconds inputDeadline{std::chrono::seconds(10)};
  };
  static constexpr std::chrono::milliseconds replyInterval{100};

  // `allowedOrigins`: the extension origins that may call this host, copied once. `input`
  // and `output` are the descriptors of the frames (standard input and output).
  NativeMessagingHost(std::span<const std::string_view> allowedOrigins, const Waits& waits, int input = 0,
                      int output = 1);

  // The program's waits, with the test settings of the environment in place of its own:
  // NIMBREL_TEST_BRIDGE_REPLY_WAIT (whole seconds from 1 to 20) for the wait for the reply,
  // NIMBREL_TEST_BRIDGE_INPUT_WAIT (whole seconds from 1 to 10) for the input deadline.
  // Throws std::invalid_argument naming a variable that holds anything else.
  static Waits testWaits();

  // The program: the install mode when the first argument (after the program's name) is
  // exactly "--install", else the message mode. Returns the exit status: 0 after the message
  // mode whatever the reply said; 0 or 1 after the install mode.
  int main(const std::vector<std::string>& arguments);

  // The message mode. Writes exactly one reply frame: the application's reply, "connected"
  // for a ping, the time-out reply, or on any failure the failure reply (with the request's
  // id once the request has been decoded).
  void run(const std::vector<std::string>& arguments);

  // Exactly `count` bytes of the input. Throws BridgeError when the input ends first or the
  // deadline passes, std::system_error when reading fails.
  std::string readExactly(std::size_t count);

  // Writes `response` as one frame; errors are dropped, since nobody is left to tell.
  void respond(const BrowserBridgeResponse& response);

 private:
  int install();
  void handle(const std::vector<std::string>& arguments);
  void awaitReply(const std::string& fileName);

  std::vector<std::string> allowedOrigins_;
  int input_;
  int output_;
  std::optional<UUID> requestID_;
  Waits waits_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace Orvel::Bridge
