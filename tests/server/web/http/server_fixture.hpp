#pragma once
// A framework server on 127.0.0.1 port 0 with small limits and a log that the test reads.
#include "server/base/core/task.hpp"
#include "server/web/http/server.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace HttpTest {

// The bytes of a request: its line, a Host field, the `extra` field lines and the blank line.
inline std::string request(const std::string& method, const std::string& target, const std::string& extra = {},
                           const std::string& version = "HTTP/1.1") {
  return method + " " + target + " " + version + "\r\nHost: localhost\r\n" + extra + "\r\n";
}

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    using namespace std::chrono_literals;
    auto& settings = server_.settings();
    settings.host_binding = "127.0.0.1";
    settings.port = 0;
    settings.limits.max_header_size = 1024;
    settings.limits.header_timeout = 300ms;
    settings.limits.body_timeout = 300ms;
    settings.limits.keep_alive_timeout = 300ms;
  }

  // Binds, runs `body` with the port, then stops the server.
  void serve(const std::function<Task<void>(int port)>& body) {
    TestSupport::run([&]() -> Task<void> {
      server_.listen();
      co_await body(server_.port());
      server_.stop();
    });
  }

  TestSupport::LogCapture log_;
  Pavona::Http::Server server_;
};

}  // namespace HttpTest
