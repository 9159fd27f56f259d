/*
 * Serves one browser request per process: a length-prefixed JSON message is read from the input,
 * passed to the desktop application as a file in its Inbox folder, and answered with the file of
 * the same name that appears in Replies. The run sets one deadline for all input and turns any
 * exception from the steps below it into a failure response. The request's id is remembered as
 * soon as it is decoded, so later failures and timeouts answer under that id. With --install the
 * process registers itself with the browsers instead and reads no request.
 */
#include "bridge/host/native_messaging_host.hpp"

#include "bridge/host/application_launcher.hpp"
#include "bridge/host/request_notification.hpp"
#include "bridge/protocol/bridge_error.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"
#include "bridge/protocol/browser_native_host_registration.hpp"
#include "bridge/protocol/file_manager.hpp"
#include "bridge/protocol/native_messaging_frame.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/files/descriptor.hpp"
#include "lib/files/private_files.hpp"
#include "lib/files/xdg_folders.hpp"
#include "lib/test_settings/test_settings.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

namespace Orvel::Bridge {

namespace {

// Sleeps on the monotonic clock; false when a signal cut the sleep short.
bool sleepFor(std::chrono::milliseconds interval) {
  // The kernel wants whole seconds and a remainder below one second: 1,500 ms become 1 s and
  // 500,000,000 ns.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval);
  timespec request{static_cast<time_t>(seconds.count()),
                   static_cast<long>(std::chrono::nanoseconds(interval - seconds).count())};
  return ::clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr) == 0;
}

}  // namespace

NativeMessagingHost::NativeMessagingHost(std::span<const std::string_view> allowedOrigins, const Waits& waits,
                                         int input, int output)
    : allowedOrigins_(allowedOrigins.begin(), allowedOrigins.end()), input_(input), output_(output), waits_(waits) {}

NativeMessagingHost::Waits NativeMessagingHost::testWaits() {
  Waits waits;
  if (auto seconds = TestSettings::seconds_of("NIMBREL_TEST_BRIDGE_REPLY_WAIT", 20)) {
    // The wait is kept as a number of attempts, and a fraction is cut off: with an interval of 300
    // ms, 2 seconds would give 6 attempts.
    waits.replyAttempts = static_cast<int>(*seconds / replyInterval);
  }
  if (auto seconds = TestSettings::seconds_of("NIMBREL_TEST_BRIDGE_INPUT_WAIT", 10)) {
    waits.inputDeadline = *seconds;
  }
  return waits;
}

int NativeMessagingHost::main(const std::vector<std::string>& arguments) {
  if (arguments.size() > 1 && arguments[1] == "--install") return install();
  // The exit code is 0 even when the request fails, because the failure is told to the browser in
  // the response.
  run(arguments);
  return 0;
}

int NativeMessagingHost::install() {
  try {
    // The link is resolved to the real executable, so the registration does not depend on how the
    // command was typed.
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string_view> origins(allowedOrigins_.begin(), allowedOrigins_.end());
    BrowserNativeHostRegistration::install(executable, Files::XdgFolders::config_home(), origins);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Could not register the browser connection: %s\n", error.what());
    return 1;
  }
  std::printf(
      "Nimbrel browser connection registered for Chrome, Edge, Zelto, and installed Chromium "
      "browsers.\n");
  return 0;
}

void NativeMessagingHost::run(const std::vector<std::string>& arguments) {
  // Set once for header and body together, so a sender that delivers slowly cannot extend the wait
  // with each part.
  deadline_ = std::chrono::steady_clock::now() + waits_.inputDeadline;
  try {
    handle(arguments);
  } catch (const std::exception&) {
    // Every failure gets the same general message; the exception's own text is not sent.
    respond(BrowserBridgeResponse(requestID_, false, std::string(failureMessage)));
  }
}

void NativeMessagingHost::handle(const std::vector<std::string>& arguments) {
  // The browser passes the calling extension's origin as the first argument. It is checked before
  // any input is read.
  if (arguments.size() < 2 ||
      std::find(allowedOrigins_.begin(), allowedOrigins_.end(), arguments[1]) == allowedOrigins_.end()) {
    throw BridgeError::invalidRequest();
  }

  std::string header = readExactly(NativeMessagingFrame::headerBytes);
  std::uint32_t length =
      NativeMessagingFrame::bodyLength(std::span<const unsigned char, NativeMessagingFrame::headerBytes>(
          reinterpret_cast<const unsigned char*>(header.data()), NativeMessagingFrame::headerBytes));
  // Checked before the body is read, since readExactly reserves the announced length up front.
  if (length == 0 || length > BrowserBridgeRequest::maximumBytes) {
    throw BridgeError::invalidRequest();
  }
  const std::string body = readExactly(length);
  const BrowserBridgeRequest request = BrowserBridgeRequest::decode(body);
  requestID_ = request.id;

  // Looked up before the ping is answered, so a ping succeeds only when the application is
  // installed beside the host.
  std::optional<std::filesystem::path> application = ApplicationLauncher::locate();
  if (!application) throw BridgeError::invalidRequest();

  if (request.action == "ping") {
    respond(BrowserBridgeResponse(requestID_, true, std::string(connectedMessage)));
    return;
  }

  const std::filesystem::path& root = BrowserBridgeRequest::rootURL();
  Files::create_folders(root / "Inbox", 0700);
  Files::create_folders(root / "Replies", 0700);

  const std::string fileName = request.id.uuidString() + ".json";
  // A reply under this id means that the request was already handled. It is then neither delivered
  // again nor is the application started; the existing reply is sent back.
  if (!FileManager::standard().fileExists(root / "Replies" / fileName)) {
    // The request must be in the Inbox before the application is started and notified, or it could
    // look and find nothing. The atomic write keeps it from seeing half a file.
    Files::write_atomically(root / "Inbox" / fileName, body, 0600);
    ApplicationLauncher::open(*application, request.action == "openVideo");
    RequestNotification::post();
  }
  awaitReply(fileName);
}

void NativeMessagingHost::awaitReply(const std::string& fileName) {
  const std::filesystem::path reply = BrowserBridgeRequest::rootURL() / "Replies" / fileName;
  // Each attempt reads first and sleeps afterwards, so a reply that already exists is returned
  // without delay.
  for (int attempt = 0; attempt < waits_.replyAttempts; ++attempt) {
    if (std::optional<std::string> bytes =
            Files::try_read_bounded(reply, BrowserBridgeResponse::maximumBytes, Files::Links::refuse)) {
      std::optional<BrowserBridgeResponse> response;
      try {
        response = BrowserBridgeResponse::decode(*bytes);
      } catch (const std::exception&) {
        // A reply that is still being written, or broken: read again at the next attempt.
      }
      if (response) {
        respond(*response);
        return;
      }
    }
    // A signal ends the waiting altogether: the exception reaches run, which answers with the
    // failure message.
    if (!sleepFor(replyInterval)) throw std::system_error(EINTR, std::generic_category());
  }
  respond(BrowserBridgeResponse(requestID_, false, std::string(timeoutMessage)));
}

// Returns exactly `count` bytes or throws; an input that ends early or passes the deadline counts
// as an invalid request.
std::string NativeMessagingHost::readExactly(std::size_t count) {
  std::string out;
  out.reserve(count);
  char buffer[65536];
  while (out.size() < count) {
    // Worked out anew in each round, so interrupted polls and partial reads use up the same
    // allowance. Less than a full millisecond rounds to 0 and counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw BridgeError::invalidRequest();
    pollfd ready{input_, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) throw std::system_error(errno, std::generic_category(), "poll");
    if (polled == 0) continue;
    // Never asks for more than is missing, so reading the header leaves the body in the pipe. A
    // body of 70,000 bytes takes at least two reads, of at most 65,536 and then the rest.
    ssize_t n = ::read(input_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
    if (n == 0) throw BridgeError::invalidRequest();
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Lets no encoding error out, as run calls it from its exception handler. The body is encoded
// before anything is written, because the header needs its length and a failed encoding must not
// leave a lone header in the output.
void NativeMessagingHost::respond(const BrowserBridgeResponse& response) {
  std::string body;
  try {
    body = response.toJSON();
  } catch (const std::exception&) {
    return;
  }
  if (Files::write_all(output_, NativeMessagingFrame::header(static_cast<std::uint32_t>(body.size())))) {
    Files::write_all(output_, body);
  }
}

}  // namespace Orvel::Bridge
