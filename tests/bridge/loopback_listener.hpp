#pragma once
// A one-request HTTP listener on 127.0.0.1 for the browser test: the extension posts its
// results to it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace BridgeTest {

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }

  // The body of the first POST that arrives within `wait`, answered with 204; other requests
  // are answered with 204 and skipped. Headers are read up to 64 KiB, bodies up to 1 MiB.
  std::optional<std::string> receivePost(std::chrono::seconds wait);

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace BridgeTest
