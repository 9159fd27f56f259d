#pragma once
// The client-side TLS contexts, one per set of trust anchors, shared by all connections.
// Any thread may ask for one. Internal to the HTTP client.
#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace Pavona::HttpClient::detail {

// A context (TLS 1.2 and later) that verifies peers against the system trust store and,
// when `extra_ca_file` is not empty, the certificates in that PEM file. Throws TlsError when
// the file cannot be loaded.
std::shared_ptr<boost::asio::ssl::context> client_tls_context(const std::string& extra_ca_file);
// The context client_tls_context returns once it has been made; nothing before.
std::shared_ptr<boost::asio::ssl::context> made_client_tls_context(const std::string& extra_ca_file);

}  // namespace Pavona::HttpClient::detail
