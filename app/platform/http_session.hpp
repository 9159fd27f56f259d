#pragma once
// HTTP requests from the main loop through libsoup: one request, a deadline, the status, the
// header fields and a bounded body.
#include "app/platform/glib_owners.hpp"
#include "app/platform/main_loop_task.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
  // Covers the whole exchange: connecting, sending, redirects and reading the body.
  std::chrono::milliseconds timeout{1000};
  std::size_t maxBodyBytes = 1 << 20;
  // Without it libsoup follows redirects as it likes. With it the session follows them itself:
  // each new address (resolved against the one that answered) must pass this test, or the
  // exchange fails with HttpError::Kind::redirectRefused before anything is sent there.
  std::function<bool(const std::string& url)> allowRedirect;
};

struct HttpResponse {
  unsigned status = 0;
  std::string body;
  // The header fields as received, in order.
  std::vector<std::pair<std::string, std::string>> headers;
  // The address that gave this answer, after redirects.
  std::string url;

  // The first field of that name (compared without case).
  std::optional<std::string> header(std::string_view name) const;
  // The media type of Content-Type in lower case, without parameters; "" when there is none.
  std::string contentType() const;
  // Content-Length when the answer declares one.
  std::optional<std::uint64_t> declaredLength() const;
};

// Why an exchange gave no answer.
class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    invalidAddress,    // not an address libsoup accepts
    connectionFailed,  // name resolution, connecting, TLS or sending failed
    timedOut,          // the request's deadline passed
    bodyTooLarge,      // the body (declared or read) exceeds maxBodyBytes
    readFailed,        // the connection broke while the body was read
    redirectRefused,   // allowRedirect refused a new address
    tooManyRedirects,  // more than kMaxRedirects
  };
  static constexpr int kMaxRedirects = 20;

  HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class HttpSession {
 public:
  enum class Proxy {
    // Never through a proxy: the application's own services on the loopback interface.
    none,
    // As GIO's default proxy resolver says for each address.
    system,
  };

  // libsoup's own limit (and at least ten connections in all).
  static constexpr unsigned kDefaultConnectionsPerHost = 2;

  explicit HttpSession(Proxy proxy);
  // With room for `connectionsPerHost` connections to one host: a request beyond them waits
  // inside libsoup, and its deadline runs meanwhile.
  HttpSession(Proxy proxy, unsigned connectionsPerHost);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // The main thread's session for the local services (Proxy::none).
  static HttpSession& local();

  // Sends `request` and reads the whole answer; any HTTP status is an answer. Throws
  // HttpError when there is none, CancelledError when `cancellation` is cancelled first;
  // `cancellation` must outlive the returned task.
  Task<HttpResponse> exchange(HttpRequest request, const Cancellation& cancellation);

  // exchange(), with nothing in place of an HttpError.
  Task<std::optional<HttpResponse>> send(HttpRequest request, const Cancellation& cancellation);

 private:
  GObjectPtr<SoupSession> session_;
};

}  // namespace Nimbrel::Platform
