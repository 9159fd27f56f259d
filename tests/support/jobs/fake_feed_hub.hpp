#pragma once
// A small feed hub on loopback, for the jobs that subscribe feeds at the public hub: a TLS
// origin with a certificate of the test CA for the hub's name, which answers POST
// "/subscribe" with 202 and an empty body (or what the test's answer function says) and keeps
// every request with its form fields decoded. Point the server's clients at it with
// YtBackend::set_client_resolution(&hub.overrides()).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/base/net/host_overrides.hpp"

namespace HttpClientTest {
class FakeOrigin;
}

namespace TestSupport {

class FakeFeedHub {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::optional<std::string> content_type;
    std::string body;
    // The body read as a form, in order; empty for a request of another kind.
    std::vector<std::pair<std::string, std::string>> fields;

    // The first field of that name; nothing when there is none.
    std::optional<std::string> field(std::string_view name) const;
  };
  struct Answer {
    int status = 202;
    std::string body;
    // When set, the answer goes out one byte at a time this far apart.
    std::chrono::milliseconds drip{0};
  };
  using AnswerFunction = std::function<Answer(const Request&)>;

  // The hub's name.
  static constexpr std::string_view kHost = "pubsubhubbub.appspot.com";

  FakeFeedHub();
  explicit FakeFeedHub(AnswerFunction answer);
  ~FakeFeedHub();
  FakeFeedHub(const FakeFeedHub&) = delete;
  FakeFeedHub& operator=(const FakeFeedHub&) = delete;

  // "https://pubsubhubbub.appspot.com".
  std::string origin() const;
  // Its loopback port.
  std::uint16_t port() const;
  // The hub's name at this fake, and the test CA.
  const Pavona::Net::HostOverrides& overrides() const { return *overrides_; }
  // Every request so far, in order of arrival.
  std::vector<Request> requests() const;

 private:
  std::unique_ptr<HttpClientTest::FakeOrigin> origin_;
  std::unique_ptr<Pavona::Net::HostOverrides> overrides_;
};

}  // namespace TestSupport
