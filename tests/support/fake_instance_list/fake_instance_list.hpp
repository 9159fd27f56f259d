#pragma once
// The public instance-list service, for tests: a TLS server in the test process (certificate
// from the test CA) for the service's host, reached through host overrides like the fake media
// host. GET "/instances.json" answers the document a test set; every other path 404.
//
//   TestSupport::FakeInstanceList service;
//   service.serve(R"([["a.example", {...}]])");
//   Pavona::Net::HostOverrides overrides = service.host_overrides();
#include <cstddef>
#include <mutex>
#include <string>

#include "server/base/net/host_overrides.hpp"
#include "tests/support/fake_media/fake_media.hpp"

namespace TestSupport {

class FakeInstanceList {
 public:
  FakeInstanceList();

  // The answer of "/instances.json" from now on (200 and "[]" at first).
  void serve(std::string body, int status = 200);

  // The service's host name, as the server names it.
  static std::string host();
  std::uint16_t port() const { return host_.port(); }
  // The service's host sent to this fake, with the test CA trusted, for clients in this process.
  Pavona::Net::HostOverrides host_overrides() const { return host_.host_overrides(); }
  std::vector<FakeMedia::Request> requests() const { return host_.requests(); }

 private:
  FakeMedia::Answer answer(const FakeMedia::Request& request);

  mutable std::mutex mutex_;
  std::string body_ = "[]";
  int status_ = 200;
  FakeMedia host_;  // last: its thread stops before the answer goes
};

}  // namespace TestSupport
