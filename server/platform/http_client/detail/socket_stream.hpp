#pragma once
// Opening connections: name lookup, per-address connection attempts, TLS. Internal to the
// HTTP client.
#include "server/base/core/task.hpp"
#include "server/platform/http_client/client.hpp"
#include "server/platform/http_client/detail/stream.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Pavona::HttpClient::detail {

struct ConnectOptions {
  Family family = Family::Unspecified;
  Pavona::Core::Duration dns{};
  Pavona::Core::Duration connect{};
  const Net::HostOverrides* overrides = nullptr;
  const Resolver* resolver = nullptr;  // none or empty: the system resolver
  // No lookup or connection attempt runs past it, whatever `dns` and `connect` allow.
  Pavona::Core::Deadline deadline = Pavona::Core::kNoDeadline;
};

// A TCP connection to host:port, or to the overrides' endpoint for it. Every resolved address
// is tried in order, each attempt bounded by `connect`. Throws TimeoutError
// ("Connect timed out", or a lookup that outlived `dns`) or ConnectError.
Pavona::Core::Task<std::unique_ptr<Stream>> open_tcp(std::string host, std::uint16_t port, ConnectOptions options);

// Runs the TLS handshake over a stream made by open_tcp (which it consumes), verifying the
// certificate chain against the system trust store plus `extra_ca_file` and the certificate
// against `host`, which is also sent as the server name (without a trailing dot). The
// handshake is bounded by `limit`. Throws TlsError or TimeoutError.
Pavona::Core::Task<std::unique_ptr<Stream>> start_tls(std::unique_ptr<Stream> tcp, std::string host,
                                                      std::string extra_ca_file, Pavona::Core::Duration limit);

}  // namespace Pavona::HttpClient::detail
