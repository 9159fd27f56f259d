#pragma once
// HTTP requests from the main loop through libsoup: one request, a deadline, the status and
// a bounded body.
#include "app/platform/main_loop_task.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _SoupSession SoupSession;

namespace Nimbrel::Platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::string contentType = "application/octet-stream";
  // Covers the whole exchange: connecting, sending and reading the body.
  std::chrono::milliseconds timeout{1000};
  std::size_t maxBodyBytes = 1 << 20;
};

struct HttpResponse {
  unsigned status = 0;
  std::string body;
};

class HttpSession {
 public:
  enum class Proxy {
    // Never through a proxy: the application's own services on the loopback interface.
    none,
    // As GIO's default proxy resolver says for each address.
    system,
  };

  explicit HttpSession(Proxy proxy);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // The main thread's session for the local services (Proxy::none).
  static HttpSession& local();

  // Sends `request`. Nothing when the address is not one libsoup accepts, the exchange fails
  // or exceeds its deadline, or the body is longer than its limit; any HTTP status is an
  // answer. Throws CancelledError when `cancellation` is cancelled first; `cancellation` must
  // outlive the returned task.
  Task<std::optional<HttpResponse>> send(HttpRequest request, const Cancellation& cancellation);

 private:
  SoupSession* session_;
};

}  // namespace Nimbrel::Platform
