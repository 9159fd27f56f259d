#pragma once
// A server-side TLS context (TLS 1.2 and later) made from a private key file and a
// certificate chain file, both PEM.
#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace Pavona::Http {

class TlsContext {
 public:
  // Throws std::runtime_error with the TLS library's reason when a file cannot be used.
  TlsContext(const std::string& key_file, const std::string& cert_chain_file);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  boost::asio::ssl::context& native();

 private:
  std::unique_ptr<boost::asio::ssl::context> context_;
};

}  // namespace Pavona::Http
