/*
 * Starts tinyproxy or microsocks as a child process and holds construction until its port accepts
 * a connection. The constructor calls start() up to five times, and process_ is the signal between
 * them: it is filled only after the program was seen listening. An HTTP proxy reads a
 * configuration file written to the temporary folder beforehand, while the SOCKS program gets
 * everything from its arguments. settings() then hands the type and the port last chosen to a
 * client.
 */
#include "tests/server/platform/http_client/real_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/process/free_port.hpp"

namespace HttpClientTest {

namespace {

using TestSupport::ChildProcess;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Probes with a real TCP connection that is closed at once, so the proxy sees a client that leaves
// without sending anything. A failed socket() counts as not up, and the caller simply tries again.
bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return up;
}

std::filesystem::path make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nimbrel-client-XXXXXX").string();
  // mkdtemp writes the final name over the six X in the string's own buffer, so pattern names the
  // created folder afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

RealProxy::RealProxy(const std::string& type, const std::optional<Credentials>& required)
    : folder_(make_folder()), type_(type) {
  try {
    // A port found free may be taken before the proxy binds it: the proxy then ends, and
    // another port is tried.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) start(required);
    if (!process_) throw std::runtime_error("the " + type + " proxy ended at every start");
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the folder is removed
    // here. The error_code overload keeps a failed removal from replacing the exception being
    // passed on.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

void RealProxy::start(const std::optional<Credentials>& required) {
  port_ = TestSupport::free_loopback_port();
  std::vector<std::string> argv;
  if (type_ == "http") {
    std::string config =
        "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Critical\n";
    // tinyproxy started by root drops its privileges to these.
    config += "User nobody\nGroup nogroup\n";
    if (required) config += "BasicAuth " + required->user + " " + required->password + "\n";
    const std::filesystem::path file = folder_ / "tinyproxy.conf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program is started to read it.
    std::ofstream(file) << config;
    // With -d tinyproxy stays in the foreground, so the child process watched below is the proxy
    // itself.
    argv = {"/usr/bin/tinyproxy", "-d", "-c", file.string()};
  } else {
    argv = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)};
    if (required) argv.insert(argv.end(), {"-u", required->user, "-P", required->password});
  }
  ChildProcess::Options quiet;
  quiet.output = ChildProcess::Stream::null;
  quiet.error = ChildProcess::Stream::null;
  ChildProcess process(std::move(argv), quiet);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A wait of zero only polls. When the child has ended, the loop is left with process_ still
  // empty, which tells the constructor to try another port; running past the deadline throws
  // instead and ends all attempts.
  while (process.wait(std::chrono::milliseconds(0)) == ChildProcess::kStillRunning) {
    if (accepts(port_)) {
      process_.emplace(std::move(process));
      return;
    }
    if (std::chrono::steady_clock::now() >= give_up)
      throw std::runtime_error("the " + type_ + " proxy takes no connections on port " + std::to_string(port_));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

RealProxy::~RealProxy() {
  // The process is ended first, so the folder is not deleted under a running proxy.
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// The given credentials are independent of those the proxy requires, which lets a test present
// wrong ones or none.
Pavona::HttpClient::ProxySettings RealProxy::settings(std::optional<Credentials> given) const {
  Pavona::HttpClient::ProxySettings proxy{type_, std::nullopt, std::nullopt, "127.0.0.1", port_};
  if (given) {
    proxy.user = given->user;
    proxy.password = given->password;
  }
  return proxy;
}

}  // namespace HttpClientTest
