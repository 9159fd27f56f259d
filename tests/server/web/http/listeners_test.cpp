/*
 * Runs a real server on TLS, Unix socket and TCP listeners and checks what clients receive and
 * which errors a failed bind reports. Most tests start the server and drive a client inside one
 * coroutine, store what they saw in locals outside it, stop the server, and assert once the run is
 * over. The shared root route echoes the peer's address, which lets a test tell connections and
 * socket kinds apart.
 */
#include "server/web/http/server.hpp"

#include "server/base/core/event.hpp"
#include "server/base/core/time.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/tls_context.hpp"
#include "tests/server/web/http/server_fixture.hpp"
#include "tests/support/patterned.hpp"
#include "tests/support/test_ca.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HttpTest::Client;
using HttpTest::Reply;
using HttpTest::ServerTest;
using Pavona::Core::Task;
using Pavona::Http::Context;

// Owns a fresh directory for one test and removes it with its contents at scope end, so files a
// failed test leaves behind go too.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the trailing X characters in place, so the pattern has to be a writable
    // string; afterwards it holds the real path.
    std::string pattern = (fs::temp_directory_path() / "nimbrel-http-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The overload taking an error code is used because an exception leaving a destructor would
    // end the process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ListenerTest : public ServerTest {
 protected:
  ListenerTest() {
    server_.get(
        "/", [](Context& ctx) -> Task<std::string> { co_return "served to [" + ctx.request().remote_address() + "]"; });
  }
};

// Sends two requests over one TLS connection. The body holds the client's address and port, so
// equal bodies show that the second request came over the same connection.
TEST_F(ListenerTest, TlsListenerServesWithTheGivenCertificate) {
  auto cert = TestSupport::TestCA::instance().issue({"localhost", "127.0.0.1"});
  server_.settings().tls = std::make_shared<Pavona::Http::TlsContext>(cert.key_file, cert.cert_file);
  std::vector<std::string> addresses;
  int port = 0;
  Reply first, second;
  TestSupport::run([&]() -> Task<void> {
    addresses = server_.listen();
    port = server_.port();
    auto client = co_await Client::tls(port, TestSupport::TestCA::instance().ca_file(), "localhost");
    co_await client->send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    first = co_await client->read_reply();
    co_await client->send("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    second = co_await client->read_reply();
    server_.stop();
  });
  // Checked out here because ASSERT macros contain a plain return, which a coroutine body may not
  // have.
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0], "https://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(first.status, 200);
  EXPECT_TRUE(first.body.starts_with("served to [127.0.0.1:")) << first.body;
  EXPECT_EQ(second.body, first.body);
}

struct TlsBody {
  std::size_t size;
  std::size_t flush_every;  // 0: written at once, sent with a length at the end
};

TEST_F(ListenerTest, TlsAnswersOfEverySizeArriveWholeOnOneConnection) {
  // Around and well past what one send over TLS gathers, in flushes of every size; one kept
  // connection, so each answer also starts on the TLS state the one before left.
  const std::vector<TlsBody> cases = {{0, 0},          {1, 0},          {16384, 0},      {65536, 0},
                                      {65537, 0},      {300000, 0},     {3000, 1},       {200000, 32768},
                                      {200000, 65536}, {250000, 70001}, {1000000, 16383}};
  server_.get("/body", [](Context& ctx) -> Task<std::string> {
    const std::size_t size = std::stoul(std::string(*ctx.request().query().get("size")));
    const std::size_t every = std::stoul(std::string(*ctx.request().query().get("every")));
    const std::string body = TestSupport::patterned(size);
    // Returned whole with nothing flushed, so the reply carries a length and is not chunked.
    if (every == 0) co_return body;
    // substr cuts the last block short: 250000 bytes in steps of 70001 go out as three full blocks
    // and one of 39997.
    for (std::size_t at = 0; at < size; at += every) {
      ctx.response().write(std::string_view(body).substr(at, every));
      co_await ctx.response().flush();
    }
    // The body has already gone out through the flushes, so nothing may be added to it here.
    co_return "";
  });
  auto cert = TestSupport::TestCA::instance().issue({"localhost"});
  server_.settings().tls = std::make_shared<Pavona::Http::TlsContext>(cert.key_file, cert.cert_file);
  // The server sends a whole answer before the client (on the same loop) has read it, and
  // then waits for the next request: on a loaded machine reading 3,000 chunks takes longer
  // than the fixture's short keep-alive time.
  server_.settings().limits.keep_alive_timeout = std::chrono::seconds(30);
  std::vector<Reply> replies;
  TestSupport::run([&]() -> Task<void> {
    server_.listen();
    auto client = co_await Client::tls(server_.port(), TestSupport::TestCA::instance().ca_file(), "localhost");
    for (const TlsBody& c : cases) {
      co_await client->send("GET /body?size=" + std::to_string(c.size) + "&every=" + std::to_string(c.flush_every) +
                            " HTTP/1.1\r\nHost: localhost\r\n\r\n");
      replies.push_back(co_await client->read_reply());
    }
    server_.stop();
  });
  // Stops the test on a missing reply, since the loop below indexes both vectors by the same
  // position.
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("size " + std::to_string(cases[i].size) + ", flushed every " + std::to_string(cases[i].flush_every));
    EXPECT_EQ(replies[i].status, 200);
    EXPECT_EQ(replies[i].chunked, cases[i].flush_every != 0);
    // Compared inside EXPECT_TRUE so that a mismatch prints only the length, not up to a million
    // bytes.
    EXPECT_TRUE(replies[i].body == TestSupport::patterned(cases[i].size))
        << "body of " << replies[i].body.size() << " bytes differs";
  }
}

// The handler holds its answer back until the client has reset the connection, then writes until
// the response reports itself closed. A lost client must show up as closed(), not as an exception
// from flush(), and a second client must still get its answer.
TEST_F(ListenerTest, ATlsClientGoneMidAnswerClosesTheOutputAndOthersAreServed) {
  using namespace std::chrono_literals;
  Pavona::Core::Event client_gone;
  bool flush_raised = false;
  bool closed = false;
  int blocks = 0;
  server_.get("/slow", [&](Context& ctx) -> Task<std::string> {
    // Bounded to five seconds, so a missed signal cannot hold up the test for good.
    co_await client_gone.wait(Pavona::Core::after(5s));
    auto& response = ctx.response();
    const std::string block(std::size_t{64} * 1024, 'x');
    try {
      // The first sends may still land in the socket buffers; a later one meets the reset.
      for (; blocks < 200 && !response.closed(); ++blocks) {
        // 200 blocks of 64 KiB make 12.5 MiB; ending with fewer means the loop stopped because the
        // output closed.
        response.write(block);
        co_await response.flush();
      }
    } catch (...) {
      flush_raised = true;
    }
    closed = response.closed();
    co_return "";
  });
  auto cert = TestSupport::TestCA::instance().issue({"localhost"});
  server_.settings().tls = std::make_shared<Pavona::Http::TlsContext>(cert.key_file, cert.cert_file);
  Reply after;
  TestSupport::run([&]() -> Task<void> {
    server_.listen();
    const std::string ca = TestSupport::TestCA::instance().ca_file();
    auto gone = co_await Client::tls(server_.port(), ca, "localhost");
    co_await gone->send("GET /slow HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // Gives the server time to read the request and the handler time to reach its wait before the
    // connection is reset.
    co_await Pavona::Core::sleep(20ms);
    // The reset comes before the signal; the other way round, the handler could start writing to a
    // client that is still there.
    gone->reset();
    client_gone.notify_all();
    // Leaves the handler time to run into the closed connection before the next client arrives.
    co_await Pavona::Core::sleep(100ms);
    auto next = co_await Client::tls(server_.port(), ca, "localhost");
    co_await next->send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    after = co_await next->read_reply();
    server_.stop();
  });
  EXPECT_FALSE(flush_raised);
  EXPECT_TRUE(closed);
  EXPECT_LT(blocks, 200);
  EXPECT_EQ(after.status, 200);
  EXPECT_TRUE(after.body.starts_with("served to [127.0.0.1:")) << after.body;
}

// Covers a file that exists but holds no PEM data and a file that does not exist; both must fail
// at construction, before a listener could use the context.
TEST_F(ListenerTest, TlsContextRefusesUnusableFiles) {
  TempDir dir;
  std::ofstream(dir.file("junk.pem")) << "not a key";
  EXPECT_THROW(Pavona::Http::TlsContext(dir.file("junk.pem"), dir.file("junk.pem")), std::runtime_error);
  EXPECT_THROW(Pavona::Http::TlsContext(dir.file("missing.pem"), dir.file("missing.pem")), std::runtime_error);
}

TEST_F(ListenerTest, UnixSocketGetsExactPermissionsReplacesAStaleSocketAndIsRemovedOnStop) {
  TempDir dir;
  const std::string path = dir.file("server.sock");
  {
    // A socket file left behind by an earlier run.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // Binding creates the socket file and closing the descriptor does not remove it, so the path
    // stays occupied with nobody listening.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // The permissions are given as octal text: "640" must end up as mode 0640.
  server_.settings().socket_binding = Pavona::Http::SocketBinding{path, "640"};
  std::vector<std::string> addresses;
  struct stat info {};
  Reply reply;
  TestSupport::run([&]() -> Task<void> {
    addresses = server_.listen();
    // Has to be read while the server runs, since stopping it removes the file.
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    auto client = co_await Client::unix_socket(path);
    co_await client->send("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    reply = co_await client->read_reply();
    server_.stop();
  });
  EXPECT_EQ(addresses, std::vector<std::string>{"http://" + path});
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask 07777 also keeps the setuid, setgid and sticky bits, so the check fails if one of
  // those is set.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A client on a Unix socket has no address to report, hence the empty brackets.
  EXPECT_EQ(reply.body, "served to []");
  EXPECT_FALSE(fs::exists(path));
}

// Only a stale socket may be replaced. With a regular file at the path, listen() must throw and
// leave the contents as they were.
TEST_F(ListenerTest, UnixSocketNeverDeletesAnotherKindOfFile) {
  TempDir dir;
  const std::string path = dir.file("precious.txt");
  std::ofstream(path) << "keep me";
  server_.settings().socket_binding = Pavona::Http::SocketBinding{path, "777"};
  std::string error;
  TestSupport::run([&]() -> Task<void> {
    try {
      server_.listen();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    // Makes the lambda a coroutine; with no co_ keyword in it, it would be an ordinary function
    // that returns no Task.
    co_return;
  });
  EXPECT_TRUE(error.starts_with("Could not bind to '" + path + "': ")) << error;
  EXPECT_EQ(read_file(path), "keep me");
}

TEST_F(ListenerTest, UnixSocketErrors) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string permissions;
    // Only the start of the message, because the system's own reason may follow it.
    std::string error;
  };
  // Five characters of "/tmp/" plus 99 make 104, one more than the longest path accepted.
  const std::string long_path = "/tmp/" + std::string(99, 'p');  // 104 bytes
  const std::vector<Case> cases = {
      {long_path, "777", "Path size exceeds the maximum size of 103 bytes"},
      {dir.file("no/such/dir.sock"), "777", "Could not bind to '" + dir.file("no/such/dir.sock") + "': "},
      {dir.file("bad-mode.sock"), "9z", "Error changing permissions: " + dir.file("bad-mode.sock")},
  };
  for (const Case& c : cases) {
    // A new server for each case, so no state from a failed listen() reaches the next one.
    Pavona::Http::Server server;
    server.settings().socket_binding = Pavona::Http::SocketBinding{c.path, c.permissions};
    std::string error;
    try {
      server.listen();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    // If nothing was thrown, error is still empty and this fails, as each expected prefix has
    // text.
    EXPECT_TRUE(error.starts_with(c.error)) << c.path << ": " << error;
  }
}

TEST_F(ListenerTest, TcpBindFailureNamesTheAddress) {
  std::string error;
  int port = 0;
  TestSupport::run([&]() -> Task<void> {
    server_.listen();
    port = server_.port();
    // Takes the port the first server is bound to, which must keep listening until the second
    // attempt is over; stop() therefore comes last.
    Pavona::Http::Server second;
    second.settings().host_binding = "127.0.0.1";
    second.settings().port = port;
    try {
      second.listen();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    server_.stop();
    co_return;
  });
  EXPECT_TRUE(error.starts_with("Could not bind to '127.0.0.1:" + std::to_string(port) + "': ")) << error;
}

}  // namespace
