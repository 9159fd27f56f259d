/*
 * Loads a PEM certificate chain and its private key into an owned server-side TLS context, or
 * throws from the constructor.
 */
#include "server/web/http/tls_context.hpp"

#include <boost/asio/ssl/context.hpp>

#include <stdexcept>

namespace asio = boost::asio;

namespace Pavona::Http {

TlsContext::TlsContext(const std::string& key_file, const std::string& cert_chain_file)
    : context_(std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server)) {
  if (key_file.empty()) throw std::runtime_error("SSL key file not given");
  if (cert_chain_file.empty()) throw std::runtime_error("SSL certificate file not given");
  // The tls_server method negotiates any TLS version, so the older ones are masked off here.
  context_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                        asio::ssl::context::single_dh_use);
  boost::system::error_code ec;
  context_->use_certificate_chain_file(cert_chain_file, ec);
  if (ec) throw std::runtime_error("SSL certificate file '" + cert_chain_file + "': " + ec.message());
  // Follows the certificate so that OpenSSL can reject a same-type key that does not match it.
  context_->use_private_key_file(key_file, asio::ssl::context::pem, ec);
  if (ec) throw std::runtime_error("SSL key file '" + key_file + "': " + ec.message());
}

// Defined here because unique_ptr needs the complete context type to delete it.
TlsContext::~TlsContext() = default;

asio::ssl::context& TlsContext::native() { return *context_; }

}  // namespace Pavona::Http
