/*
 * Drives HttpSession::send over loopback against three peers: a companion process, a listener that
 * never answers and one that stalls inside a body. The companion is started once for the suite,
 * and its port is shared through static members. Each request runs as a task on the main loop,
 * which the test's own thread turns until the task ends. The outcome is a response, an empty
 * optional for a failure, or CancelledError.
 */
#include "app/platform/http_session.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/platform/child_process.hpp"
#include "tests/app/test_files.hpp"
#include "tests/support/tree/tree_paths.hpp"

using namespace Nimbrel::Platform;
using namespace std::chrono_literals;

namespace {

// A loopback listener on a free port; it never accepts, so a connection completes in the
// kernel and then hears nothing.
class SilentListener {
 public:
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The port stays zero, which makes bind pick a free one. The getsockname call then overwrites
    // this address with the real port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("the silent listener could not listen");
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  int port_ = 0;
};

// A loopback peer that answers the first request with its head and the first bytes of a longer
// body, and then sends nothing more while the connection stays open.
class StallingPeer {
 public:
  StallingPeer() {
    // Started in the constructor body, when the listener and the flag that the thread uses already
    // exist.
    thread_ = std::thread([this] {
      const int client = ::accept(listener_.fd(), nullptr, nullptr);
      // Reached when the destructor shuts the listener down before a client has connected.
      if (client < 0) return;
      char request[4096];
      (void)::recv(client, request, sizeof request, 0);
      // The head promises 100000 bytes but only 15 follow, so the reader is left waiting for the
      // rest.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nthe first bytes";
      (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
      while (!done_) std::this_thread::sleep_for(10ms);
      ::close(client);
    });
  }
  ~StallingPeer() {
    // The order matters: the flag ends the sleeping loop, the shutdown wakes a thread still
    // blocked in accept, and the join must finish before the listener is closed and the members go
    // away. Destroying a thread that was not joined would terminate the process.
    done_ = true;
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return listener_.port(); }

 private:
  SilentListener listener_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class HttpSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Chosen before the start and passed as an argument, so the tests know the port without asking
    // the child.
    port = NimbrelTest::freeLoopbackPort();
    LaunchOptions options;
    options.executable = NIMBREL_FAKE_COMPANION;
    options.arguments = {"--port", std::to_string(port)};
    // The same key is the bearer token that the POST test sends.
    options.environment = {{"SERVER_SECRET_KEY", "0123456789abcdef"}};
    companion = ChildProcess::spawn(options);
    // Waits until the child accepts connections, with up to 200 tries 25 ms apart, about five
    // seconds in all. Each try takes a new socket.
    for (int i = 0; i < 200; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) break;
      std::this_thread::sleep_for(25ms);
    }
  }
  static void TearDownTestSuite() {
    // SIGKILL cannot be caught, so the child ends whatever it is doing. The shared pointer is then
    // dropped here and not during static destruction.
    companion->sendSignal(SIGKILL);
    companion->blockUntilExited(10s);
    companion.reset();
  }

  // Runs one request to its end and reports all three outcomes to the caller. With cancelSoon, a
  // timer cancels it after 50 ms.
  static std::optional<HttpResponse> send(HttpRequest request, bool cancelSoon = false) {
    std::optional<HttpResponse> response;
    bool cancelled = false;
    bool done = false;
    // A static function takes what it needs as parameters, which are kept in the coroutine frame.
    // The captures of a coroutine lambda would live in the closure and could be gone after the
    // first suspension.
    struct Driver {
      static Task<void> go(std::shared_ptr<Cancellation> c, HttpRequest r, std::optional<HttpResponse>* out,
                           bool* cancelled, bool* d) {
        try {
          *out = co_await HttpSession::local().send(std::move(r), *c);
        } catch (const CancelledError&) {
          *cancelled = true;
        }
        *d = true;
      }
    };
    TaskGroup group;
    const TaskHandle handle =
        group.spawn([&](auto c) { return Driver::go(c, std::move(request), &response, &cancelled, &done); });
    if (cancelSoon) {
      // The timer keeps the address of the local handle, so cancelSoon suits only a request that
      // is still pending after 50 ms.
      g_timeout_add(
          50,
          [](gpointer h) -> gboolean {
            static_cast<const TaskHandle*>(h)->cancel();
            return G_SOURCE_REMOVE;
          },
          const_cast<TaskHandle*>(&handle));
    }
    iterateMainLoopUntil([&] { return done; });
    // Thrown again outside the coroutine, where EXPECT_THROW can see it.
    if (cancelled) throw CancelledError();
    return response;
  }

  static std::string url(std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
  }

  static inline int port = 0;
  static inline std::shared_ptr<ChildProcess> companion;
};

TEST_F(HttpSessionTest, GetAnswersStatusAndBody) {
  HttpRequest request;
  request.url = url("/healthz");
  const auto response = send(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200u);
  EXPECT_EQ(response->body, "ok");

  request.url = url("/nothing");
  // An error status is still an answer, so the optional is filled.
  EXPECT_EQ(send(request)->status, 404u);
}

TEST_F(HttpSessionTest, PostCarriesHeadersAndBody) {
  HttpRequest request;
  request.method = "POST";
  request.url = url("/companion/youtubei/v1/player");
  request.headers = {{"Authorization", "Bearer 0123456789abcdef"}};
  request.contentType = "application/json";
  // With the right key the request gets as far as a 400. The same body with a wrong key gives 401,
  // which shows that the header arrives.
  request.body = R"({"videoId":"invalid"})";
  EXPECT_EQ(send(request)->status, 400u);
  request.headers = {{"Authorization", "Bearer wrong"}};
  EXPECT_EQ(send(request)->status, 401u);
}

TEST_F(HttpSessionTest, FailuresAnswerNothing) {
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(NimbrelTest::freeLoopbackPort()) + "/";
  EXPECT_EQ(send(request), std::nullopt) << "refused";
  request.url = "not an address";
  EXPECT_EQ(send(request), std::nullopt);
  request.url = url("/healthz");
  // The body "ok" has two bytes, one over this bound.
  request.maxBodyBytes = 1;
  EXPECT_EQ(send(request), std::nullopt) << "over the body limit";
}

TEST_F(HttpSessionTest, TheDeadlineEndsARequestThatHearsNothing) {
  const SilentListener silent;
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  request.timeout = 200ms;
  EXPECT_EQ(send(request), std::nullopt);
}

// An answer that arrives just before the deadline passes, while the main loop is slow: the
// deadline then comes between the answer and the moment the request takes it. Each request
// ends, with its answer or without; none takes the process down.
TEST_F(HttpSessionTest, ADeadlineThatPassesAsTheAnswerArrivesEndsTheRequestCleanly) {
  // Runs at default priority on every turn of the loop and delays each by at least 2 ms, which
  // widens the gap between the arrival of an answer and its delivery.
  const guint slowLoop = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer) -> gboolean {
        std::this_thread::sleep_for(2ms);
        return G_SOURCE_CONTINUE;
      },
      nullptr, nullptr);
  int answered = 0;
  for (int step = 1; step <= 120; ++step) {
    HttpRequest request;
    request.url = url("/healthz");
    // Integer division sweeps the deadline in 1 ms steps: steps 1 to 3 give 1 ms, steps 4 to 7
    // give 2 ms, and step 120 gives 31 ms.
    request.timeout = std::chrono::milliseconds(step / 4 + 1);
    if (const auto response = send(request)) {
      EXPECT_EQ(response->body, "ok");
      ++answered;
    }
  }
  g_source_remove(slowLoop);
  // How many were answered depends on timing, so the number is recorded and not checked.
  RecordProperty("answered", answered);
}

// A peer that stops in the middle of the body: the deadline ends the request, and giving up the
// rest of the body does not wait for a peer that sends nothing.
TEST_F(HttpSessionTest, TheDeadlineEndsARequestWhoseBodyStops) {
  const StallingPeer peer;
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
  request.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send(request), std::nullopt);
  // Far above the 300 ms deadline to allow for a slow machine, yet it still catches a wait for the
  // missing bytes, as the peer stays open until the test ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(HttpSessionTest, CancellationEndsAPendingRequest) {
  const SilentListener silent;
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  // An hour, so that only the cancellation can end the request.
  request.timeout = 3600s;
  EXPECT_THROW(send(request, true), CancelledError);
}

}  // namespace
