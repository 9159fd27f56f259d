#pragma once
// The playback proxy as the server runs it: a framework server on 127.0.0.1 with the route
// table's media rows and a filter that stores the preferences as the before-all filter does,
// in front of the fake media host. Outgoing clients reach the fake through its host overrides;
// every other name fails to resolve, and the names looked up are recorded.
#include "server/base/config/config.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/statistics/playback_statistic.hpp"
#include "server/content/users/preferences.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/server.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/route_table_server.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PlaybackTest {

using Pavona::Core::Task;
using TestSupport::FakeMedia;

// An answer as the client received it, whether or not the server completed it.
struct Relayed {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The body is as long as its framing said (Content-Length, or the last chunk seen).
  bool complete = false;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (Pavona::Web::iequals(n, name)) return v;
    return std::nullopt;
  }
};

inline Relayed parse_relayed(const std::string& raw, bool head) {
  Relayed out;
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return out;
  std::string_view lines(raw.data(), head_end);
  const std::size_t first_end = lines.find("\r\n");
  out.status = std::stoi(std::string(lines.substr(9, 3)));
  std::string_view rest = first_end == std::string_view::npos ? "" : lines.substr(first_end + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const std::size_t colon = line.find(':');
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  std::string_view body(raw);
  body.remove_prefix(head_end + 4);
  if (head) {
    out.complete = body.empty();
    return out;
  }
  if (out.header("Transfer-Encoding") == std::optional<std::string>("chunked")) {
    while (true) {
      const std::size_t line_end = body.find("\r\n");
      if (line_end == std::string_view::npos) return out;
      const std::size_t size = std::stoul(std::string(body.substr(0, line_end)), nullptr, 16);
      body.remove_prefix(line_end + 2);
      if (size == 0) {
        out.complete = true;
        return out;
      }
      if (body.size() < size) {
        out.body.append(body);
        return out;
      }
      out.body.append(body.substr(0, size));
      body.remove_prefix(std::min(body.size(), size + 2));
    }
  }
  out.body = std::string(body);
  const auto length = out.header("Content-Length");
  out.complete = length && std::stoull(*length) == out.body.size();
  return out;
}

class PlaybackFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
  static void TearDownTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables(); }

  PlaybackFixture() : overrides_(media_.host_overrides()) {
    Pavona::set_config(Pavona::Config{});
    MediaTest::serve_route_table(server_);
    Pavona::YtBackend::set_client_resolution(
        &overrides_, [this](std::string host, std::uint16_t port, Pavona::HttpClient::Family family) {
          {
            std::lock_guard lock(looked_up_mutex_);
            looked_up_.push_back(host);
          }
          return FakeMedia::failing_resolver()(std::move(host), port, family);
        });
  }

  ~PlaybackFixture() override {
    if (listening_)
      TestSupport::run([&]() -> Task<void> {
        server_.stop();
        co_return;
      });
    Pavona::YtBackend::set_client_resolution(nullptr);
    Pavona::set_config(Pavona::Config{});
  }

  // Sends one request (with "Connection: close") and reads whatever comes back.
  Relayed request(const std::string& target, const std::string& extra_headers = {}, const std::string& method = "GET") {
    std::string raw;
    if (!listening_) server_.listen();
    listening_ = true;
    TestSupport::run([&]() -> Task<void> {
      auto client = co_await HttpTest::Client::tcp(server_.port());
      co_await client->send(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra_headers +
                            "Connection: close\r\n\r\n");
      raw = co_await client->read_to_end();
    });
    return parse_relayed(raw, method == "HEAD");
  }

  // The Range headers of the upstream requests with `method`, in order.
  std::vector<std::string> upstream_ranges(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : media_.requests())
      if (r.method == method) out.push_back(r.header("Range").value_or("<none>"));
    return out;
  }

  // Names given to the resolver, less the fake's own address (what the overrides gave).
  std::vector<std::string> looked_up() {
    std::lock_guard lock(looked_up_mutex_);
    std::vector<std::string> out;
    for (const std::string& name : looked_up_)
      if (name != "127.0.0.1") out.push_back(name);
    return out;
  }

  static std::int64_t counter(const char* name) {
    return Pavona::Helpers::get_playback_statistic(MediaTest::route_services().instance_statistics())
        .at(name)
        .as_int64();
  }

  static std::string media_host(std::size_t n = 0) { return FakeMedia::hosts().at(n); }

  TestSupport::LogCapture log_;
  FakeMedia media_;
  Pavona::Net::HostOverrides overrides_;
  Pavona::Http::Server server_;
  bool listening_ = false;
  std::mutex looked_up_mutex_;
  std::vector<std::string> looked_up_;
};

}  // namespace PlaybackTest
