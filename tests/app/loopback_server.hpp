#pragma once
// A real HTTP server on 127.0.0.1 (any free port) inside the test process, run by the GLib
// main loop the code under test runs on: each path answers what its handler says, and every
// request is recorded. Unknown paths answer 404.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _SoupServer SoupServer;

namespace NimbrelTest {

class LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    // The query as it was sent, percent escapes included; "" when none.
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> header(std::string_view name) const;
  };
  struct Reply {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "application/json";
    // Sent without Content-Length, in chunks.
    bool chunked = false;
    // Not answered now: the request waits until answerHeld() or the client gives up.
    bool hang = false;
  };
  using Handler = std::function<Reply(const Request&)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void handle(const std::string& path, Handler handler);
  // Answers every request held so far with `reply`; how many there were.
  std::size_t answerHeld(const Reply& reply);
  std::size_t heldCount() const { return held_.size(); }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
  std::string url(std::string_view pathAndQuery = "") const;
  const std::vector<Request>& requests() const { return requests_; }

 private:
  struct Route {
    std::string path;
    Handler handler;
  };
  static void serve(SoupServer*, void* message, const char* path, void* query, void* self);
  static void answer(void* message, const Reply& reply);

  SoupServer* server_;
  int port_ = 0;
  std::vector<Route> routes_;
  std::vector<Request> requests_;
  std::vector<void*> held_;
};

}  // namespace NimbrelTest
