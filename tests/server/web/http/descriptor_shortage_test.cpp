// The server with no file descriptor left to open: the static files read at the start are
// served from memory, other requests that need no descriptor are answered as ever, and what
// does need one is answered 503 with Retry-After instead of failing.
#include "server/web/http/static_assets_handler.hpp"

#include "server/base/core/time.hpp"
#include "server/web/http/context.hpp"
#include "tests/server/web/http/server_fixture.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using HttpTest::request;
using Pavona::Core::Task;
using Pavona::Http::Context;

const std::string kStyle = "body { color: red }";
const std::string kPacked = std::string("\x1f\x8b", 2) + "packed style";

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Everything the server sends until it closes the connection.
Task<std::string> read_until_closed(asio::ip::tcp::socket& socket) {
  std::string out;
  char block[1024];
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(block), asio::as_tuple(asio::use_awaitable));
    out.append(block, n);
    if (ec) co_return out;
  }
}

// Holds every descriptor the process may still open, for its life: the soft limit is lowered
// to a few above the lowest free number, so that taking the rest is quick, and put back after.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free) + 16;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    take_the_rest();
  }
  ~NoDescriptorsLeft() {
    for (const int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

  // Takes those that were given back since.
  void take_the_rest() {
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

// Whether the undefined-behaviour sanitizer checks the dynamic types of objects (vptr). It checks
// a type it has not met at a place before by writing the object's type data into a pipe, to
// learn whether that memory can be read: with no descriptor left the pipe fails, and it reports
// the valid object as one with an "invalid vptr". Its runtime holds this cache of the types met.
bool types_checked_through_a_pipe() { return ::dlsym(RTLD_DEFAULT, "__ubsan_vptr_type_cache") != nullptr; }

class DescriptorShortage : public HttpTest::ServerTest {
 protected:
  void SetUp() override {
    // Without descriptors that check reports falsely wherever it runs; the plain build runs these.
    if (types_checked_through_a_pipe()) GTEST_SKIP() << "the type check of the sanitizer needs descriptors";
  }

  DescriptorShortage() {
    char name[] = "/tmp/descriptor-shortage-XXXXXX";
    root_ = ::mkdtemp(name);
    write_file(root_ / "css/site.css", kStyle);
    write_file(root_ / "css/site.css.gz", kPacked);
    write_file(root_ / "js/app.js", "console.log('app');");
    server_.error(404, [](Context&, const std::exception*) -> Task<std::string> { co_return "not found"; });
    server_.get("/css", [](Context&) -> Task<std::string> { co_return "the css route"; });
    auto assets = std::make_shared<Pavona::Http::StaticAssetsHandler>(root_.string());
    assets->preload();
    server_.add_handler(std::move(assets));
    // Not read at the start: serving it needs a descriptor.
    write_file(root_ / "late.txt", "late");
  }
  ~DescriptorShortage() override { fs::remove_all(root_); }

  fs::path root_;
};

struct ShortageCase {
  std::string name;
  std::string target;
  std::string headers;
  int status;
  std::string body;
};

void PrintTo(const ShortageCase& c, std::ostream* os) { *os << c.name; }

class WithoutDescriptors : public DescriptorShortage, public ::testing::WithParamInterface<ShortageCase> {};

TEST_P(WithoutDescriptors, AnOpenConnectionIsAnswered) {
  const ShortageCase& c = GetParam();
  HttpTest::Reply reply;
  serve([&](int port) -> Task<void> {
    auto client = co_await HttpTest::Client::tcp(port);
    // Answered, so that the server holds the connection before it can hold no more.
    co_await client->send(request("GET", "/css"));
    co_await client->read_reply();
    const NoDescriptorsLeft none;
    co_await client->send(request("GET", c.target, c.headers + "Connection: close\r\n"));
    reply = co_await client->read_reply();
  });
  EXPECT_EQ(reply.status, c.status);
  EXPECT_TRUE(reply.body == c.body) << reply.body;
  EXPECT_EQ(reply.header("Retry-After").has_value(), c.status == 503);
}

INSTANTIATE_TEST_SUITE_P(Requests, WithoutDescriptors,
                         ::testing::Values(ShortageCase{"kept_file", "/css/site.css", "", 200, kStyle},
                                           ShortageCase{"kept_sibling", "/css/site.css", "Accept-Encoding: gzip\r\n",
                                                        200, kPacked},
                                           ShortageCase{"kept_file_without_sibling", "/js/app.js",
                                                        "Accept-Encoding: gzip\r\n", 200, "console.log('app');"},
                                           ShortageCase{"route", "/css", "", 200, "the css route"},
                                           ShortageCase{"no_such_file", "/missing.txt", "", 404, "not found"},
                                           ShortageCase{"file_not_kept", "/late.txt", "", 503, "Service Unavailable"}),
                         [](const ::testing::TestParamInfo<ShortageCase>& info) { return info.param.name; });

// A connection that cannot be accepted for want of a descriptor gets a 503 before it is closed.
TEST_F(DescriptorShortage, ANewConnectionIsAnsweredUnavailable) {
  std::string answer;
  HttpTest::Reply later;
  serve([&](int port) -> Task<void> {
    // Its descriptor is taken before there are none left.
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor, asio::ip::tcp::v4());
    {
      NoDescriptorsLeft none;
      co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                                    asio::use_awaitable);
      const std::string bytes = request("GET", "/css/site.css", "Connection: close\r\n");
      co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
      auto reading = read_until_closed(socket);
      answer = co_await Pavona::Core::with_deadline(std::move(reading), Pavona::Core::after(30s), "reading the answer");
    }
    later = co_await HttpTest::fetch(port, "GET", "/css/site.css");
  });
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503 ")) << answer;
  EXPECT_NE(answer.find("\r\nRetry-After: 5\r\n"), std::string::npos) << answer;
  EXPECT_EQ(later.body, kStyle);
}

}  // namespace
