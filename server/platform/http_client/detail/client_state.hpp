#pragma once
// The state behind a Client and its Responses. Internal to the HTTP client.
#include "server/platform/http_client/client.hpp"
#include "server/platform/http_client/detail/response_reader.hpp"
#include "server/platform/http_client/detail/stream.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Pavona::HttpClient {

struct ClientState {
  std::string host;
  std::uint16_t port = 0;
  bool tls = false;
  Family family = Family::Unspecified;
  Timeouts timeouts;
  std::vector<BeforeRequest> callbacks;
  const Net::HostOverrides* overrides = nullptr;
  Resolver resolver;
  std::string host_header;  // the Host value for this destination
  std::optional<ProxySettings> proxy;
  ProxyKind proxy_kind = ProxyKind::Http;
  // Through an HTTP proxy to a plain-http destination: "http://host:port" before each target,
  // and the Proxy-Authorization value when the proxy has a user and a password.
  std::string absolute_prefix;
  std::string proxy_authorization;

  std::unique_ptr<detail::Stream> stream;
  detail::ResponseReader reader;
  std::string head;            // the serialised request, reused
  std::string_view body;       // the part of the request body not copied into head
  std::uint64_t exchange = 0;  // counts requests; a Response knows the one it belongs to
  bool in_exchange = false;    // an answer is still being read from the stream
  bool failed = false;         // the current answer's connection broke
  Pavona::Core::Deadline deadline = Pavona::Core::kNoDeadline;  // of the current exchange

  Pavona::Core::Task<void> open();
  void drop();
  // Called once the answer's body is complete.
  void finish_exchange();
  // After a failure in the middle of an answer: the connection cannot be used again.
  void abandon();

  void prepare(Request& request);
  Pavona::Core::Task<void> send(bool head_request);

  Response response() { return Response(this, exchange); }
};

}  // namespace Pavona::HttpClient
