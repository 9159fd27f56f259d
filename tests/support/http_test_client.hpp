#pragma once
// A small HTTP/1.1 client for the framework's tests: raw request bytes out, parsed replies
// (or raw bytes) back, over loopback TCP, TLS or a UNIX-domain socket. Every read gives up
// after a few seconds, so a server that does not answer fails the test instead of hanging.
#include "server/base/core/task.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace HttpTest {

using Pavona::Core::Task;

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;

  std::optional<std::string> header(std::string_view name) const;
  // The header fields but Date, which names the second the reply was sent in: what two replies
  // that should be the same share.
  std::vector<std::pair<std::string, std::string>> fields_but_date() const;
};

class Client {
 public:
  // From the loopback address `source` (any of 127.0.0.0/8), as a client of another computer.
  static Task<std::unique_ptr<Client>> tcp(int port, std::string source = "127.0.0.1");
  // Verifies the server's certificate against `ca_file` and `host`.
  static Task<std::unique_ptr<Client>> tls(int port, std::string ca_file, std::string host);
  static Task<std::unique_ptr<Client>> unix_socket(std::string path);

  virtual ~Client() = default;
  virtual Task<void> send(std::string bytes) = 0;
  // Throws when the connection ends before a whole reply arrived.
  virtual Task<Reply> read_reply(bool head_request = false) = 0;
  // Everything until the server closes the connection.
  virtual Task<std::string> read_to_end() = 0;
  // Drops the connection at once; over TCP the server sees a reset.
  virtual void reset() = 0;
};

// One GET (or other method) on a fresh connection that is closed afterwards.
Task<Reply> fetch(int port, std::string method, std::string target, std::string extra_headers = {});

}  // namespace HttpTest
