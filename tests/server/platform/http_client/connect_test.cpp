/*
 * Runs a client's connection attempts against loopback addresses that hang, refuse or answer, and
 * checks how the request ends. Each parameter case lists kinds of address; the test body turns
 * them into endpoints and hands them to the client through a resolver that also logs the lookups.
 * The request runs as a coroutine inside TestSupport::run, and its body or error message comes
 * back as one string to compare. The three peers are built before the client, so they outlive it.
 */
#include "server/platform/http_client/client.hpp"

#include "server/platform/http_client/errors.hpp"
#include "tests/server/platform/http_client/fake_origin.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Pavona::HttpClient;
using HttpClientTest::answer;
using HttpClientTest::FakeOrigin;
using HttpClientTest::Recorded;
using HttpClientTest::Reply;
using Pavona::Core::Task;
namespace Net = Pavona::Net;

namespace {

// A loopback address whose connection attempts hang: a listener whose one-place accept queue
// is already taken, so the kernel drops further connection requests.
class Blackhole {
 public:
  // The order matters: the port is known only once the socket is bound, and the queue can be
  // filled only once the socket listens. Nothing here accepts, so the filler connection keeps its
  // place until the destructor closes it.
  Blackhole() {
    listener_ = bound_socket("127.0.0.2");
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::listen(listener_, 0) != 0) throw std::runtime_error("the blackhole could not listen");
    sockaddr_in address = where();
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("the blackhole could not fill its queue");
  }
  ~Blackhole() {
    ::close(filler_);
    ::close(listener_);
  }
  Net::Endpoint endpoint() const { return {"127.0.0.2", ntohs(where().sin_port)}; }

  // A socket bound to `ip` on a free port.
  static int bound_socket(const char* ip) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces leave sin_port at zero, which lets the system pick the port; both endpoint()
    // methods read the chosen one back through getsockname.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("could not bind a socket");
    return fd;
  }

 private:
  sockaddr_in where() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    return address;
  }
  int listener_ = -1;
  int filler_ = -1;
};

// A loopback port that refuses connections: bound, never listening.
class Refuser {
 public:
  // Holding the socket bound for the object's lifetime reserves the port, so no other listener
  // starts answering on it.
  Refuser() : fd_(Blackhole::bound_socket("127.0.0.1")) {}
  ~Refuser() { ::close(fd_); }
  Net::Endpoint endpoint() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return {"127.0.0.1", ntohs(address.sin_port)};
  }

 private:
  int fd_;
};

enum class Kind { Blackholed, Refusing, Answering };

struct AttemptCase {
  const char* name;
  std::vector<Kind> addresses;
  std::string want;  // the body, or the error message
};

void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }

class ConnectAttempts : public testing::TestWithParam<AttemptCase> {};

}  // namespace

TEST_P(ConnectAttempts, TryEveryAddressInTurnAndReportTheLastFailure) {
  Blackhole blackhole;
  Refuser refuser;
  FakeOrigin origin([](const Recorded&) { return Reply{answer("ok")}; });
  std::vector<Net::Endpoint> addresses;
  for (Kind kind : GetParam().addresses) {
    if (kind == Kind::Blackholed) addresses.push_back(blackhole.endpoint());
    if (kind == Kind::Refusing) addresses.push_back(refuser.endpoint());
    if (kind == Kind::Answering) addresses.push_back({"127.0.0.1", origin.port()});
  }

  Net::HostOverrides none({});
  Client client("www.youtube.com", 80, false, none);
  // Kept short because the cases with a blackholed address have to wait it out before they go on
  // or fail.
  client.timeouts().connect = std::chrono::milliseconds(300);
  std::vector<std::string> lookups;
  // The lambda captures by reference, so `lookups` and `addresses` must stay alive while the
  // request runs. An empty list is a valid result and leads to the error of the `none` case.
  client.set_resolver([&](std::string host, std::uint16_t port, Family family) -> Task<std::vector<Net::Endpoint>> {
    lookups.push_back(host + ":" + std::to_string(port) + (family == Family::IPv4 ? " v4" : " any"));
    co_return addresses;
  });
  client.set_family(Family::IPv4);

  std::string result = TestSupport::run([&]() -> Task<std::string> {
    try {
      Request request;
      Response response = co_await client.exec(request);
      std::string body = co_await response.read_body(100);
      co_return body;
    } catch (const Error& e) {
      co_return e.what();
    }
  });
  EXPECT_EQ(result, GetParam().want);
  // One lookup serves the whole list: moving on to the second address must not resolve the name
  // again.
  EXPECT_EQ(lookups, std::vector<std::string>{"www.youtube.com:80 v4"});
}

// The two cases with mixed failures hold the same kinds in opposite order, which shows that the
// last address tried gives the message: a refusal at the end reads `Connection refused`, a hang at
// the end reads `Connect timed out`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectAttempts,
    testing::Values(AttemptCase{"blackholed_then_answering", {Kind::Blackholed, Kind::Answering}, "ok"},
                    AttemptCase{"refusing_then_answering", {Kind::Refusing, Kind::Answering}, "ok"},
                    AttemptCase{"only_blackholed", {Kind::Blackholed}, "Connect timed out"},
                    AttemptCase{"blackholed_then_refusing",
                                {Kind::Blackholed, Kind::Refusing},
                                "Error connecting to 'www.youtube.com:80': Connection refused"},
                    AttemptCase{"refusing_then_blackholed", {Kind::Refusing, Kind::Blackholed}, "Connect timed out"},
                    AttemptCase{"none", {}, "Hostname lookup for www.youtube.com failed: No address found"}),
    [](const auto& info) { return std::string(info.param.name); });
