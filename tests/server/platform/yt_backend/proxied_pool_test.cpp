// The platform's pool behind a real SOCKS5 proxy program.
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include "tests/server/platform/http_client/real_proxy.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <memory>
#include <stdexcept>
#include <string>

using namespace BackendTest;
using Pavona::Core::Task;
using Pavona::YtBackend::YoutubeConnectionPool;
namespace HttpClient = Pavona::HttpClient;

namespace {

// The body of GET / through the pool, or the message of what it threw.
Task<std::string> get_root(YoutubeConnectionPool& pool) {
  // Starts empty and is filled either by the answer or by the exception's message, so the test can
  // compare both outcomes as plain strings.
  std::string body;
  try {
    // The closure may write to body by reference because this coroutine's frame stays alive while
    // it awaits the pool.
    co_await pool.client([&body](HttpClient::Client& client) -> Task<void> {
      HttpClient::Request request;
      request.target = "/";
      HttpClient::Response response = co_await client.exec(request);
      body = co_await response.read_body(1 << 20);
    });
  } catch (const std::exception& e) {
    body = e.what();
  }
  co_return body;
}

class PoolTest : public Fixture {};

}  // namespace

TEST_F(PoolTest, ProxiedClientsNeverFallBackToDirectConnections) {
  // "Connection: close" ends the first connection with its answer, so the second request has to
  // connect anew.
  start_platform([](const Recorded&) { return Reply{answer("via proxy", "Connection: close\r\n")}; });
  auto proxy = std::make_unique<HttpClientTest::RealProxy>("socks5");
  // The port is copied now because the expected error still needs it after the proxy object is
  // gone.
  const std::uint16_t proxy_port = proxy->port();
  Pavona::Config config;
  config.http_proxy = Pavona::HTTPProxyConfig{"socks5", std::nullopt, std::nullopt, "127.0.0.1", proxy_port};
  configure(config);

  std::string first = TestSupport::run([&]() { return get_root(platform_pool()); });
  EXPECT_EQ(first, "via proxy");
  // The platform itself keeps running, so a direct connection would still get "via proxy" as its
  // body.
  proxy.reset();
  std::string second = TestSupport::run([&]() { return get_root(platform_pool()); });
  EXPECT_EQ(second, "Error connecting to '127.0.0.1:" + std::to_string(proxy_port) + "': Connection refused");
  // A direct fallback would have raised this count to 2.
  EXPECT_EQ(platform().requests().size(), 1u);
}
