#pragma once
// A plain HTTP/1.1 host on 127.0.0.1 that runs on threads of its own (one per connection, with
// keep-alive), for the cache's blocking downloads: files served with byte ranges, and answers
// that misbehave as media hosts do (a wrong range, a stall, a connection dropped mid-body).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace NimbrelTest {

class MediaHost {
 public:
  struct Request {
    std::string method;
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string path() const { return target.substr(0, target.find('?')); }
    std::optional<std::string> header(const std::string& lowerName) const {
      const auto found = headers.find(lowerName);
      return found == headers.end() ? std::nullopt : std::optional(found->second);
    }
  };
  struct Answer {
    Answer() = default;
    Answer(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body)
        : status(status), headers(std::move(headers)), body(std::move(body)) {}
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Wait this long before the head goes out.
    std::chrono::milliseconds stall{0};
    // Send the head and this many bytes of the body, then reset the connection.
    std::optional<std::size_t> dropAfter;
    // In place of `body`: `count` copies of `piece`, each after `pause`, and the connection
    // closed after the last (a body without Content-Length unless `headers` give one). Stops
    // early when the client goes away.
    struct Stream {
      std::string piece;
      std::chrono::milliseconds pause{0};
      std::uint64_t count = 0;
    };
    std::optional<Stream> stream;
  };
  using Handler = std::function<Answer(const Request&)>;

  MediaHost();
  ~MediaHost();
  MediaHost(const MediaHost&) = delete;
  MediaHost& operator=(const MediaHost&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }

  // Answers requests whose path is `path`.
  void handle(const std::string& path, Handler handler);
  // Serves `bytes` at `path`: 206 with Content-Range for "Range: bytes=a-b", else 200 whole.
  void serve(const std::string& path, const std::shared_ptr<const std::string>& bytes);
  // The answer serve() gives for `request`.
  static Answer ranged(const Request& request, const std::string& bytes);

  std::vector<Request> requests() const;
  std::size_t count(const std::string& path) const;
  // The bytes of streamed bodies sent so far.
  std::uint64_t streamedBytes() const { return streamed_; }
  void clear();

 private:
  void acceptLoop();
  void connection(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> streamed_{0};
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::map<std::string, Handler> handlers_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> sockets_;
};

}  // namespace NimbrelTest
