#include "server/platform/http_client/detail/tls_client_context.hpp"

#include "server/platform/http_client/errors.hpp"

#include <boost/asio/ssl/context.hpp>

#include <map>
#include <mutex>

namespace asio = boost::asio;

namespace Pavona::HttpClient::detail {

namespace {

// Loading the system store is costly; every connection with the same anchors shares one.
std::mutex mutex;
std::map<std::string, std::shared_ptr<asio::ssl::context>> contexts;

}  // namespace

std::shared_ptr<asio::ssl::context> made_client_tls_context(const std::string& extra_ca_file) {
  std::lock_guard lock(mutex);
  auto found = contexts.find(extra_ca_file);
  return found == contexts.end() ? nullptr : found->second;
}

std::shared_ptr<asio::ssl::context> client_tls_context(const std::string& extra_ca_file) {
  if (auto made = made_client_tls_context(extra_ca_file)) return made;
  // One context is made at a time, under a lock of its own: the map's lock is held only to
  // look and to store, so the loop asking for a made context never waits for a load.
  static std::mutex making;
  std::lock_guard making_lock(making);
  if (auto made = made_client_tls_context(extra_ca_file)) return made;

  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  // TLS 1.3's three suites in the browsers' order, AES-128-GCM first: the media proxies decrypt
  // every byte they relay on the server's one thread, and it costs less there than AES-256.
  SSL_CTX_set_ciphersuites(context->native_handle(),
                           "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
  boost::system::error_code ec;
  context->set_default_verify_paths(ec);
  if (ec) throw TlsError("Cannot load the system's trusted certificates: " + ec.message());
  if (!extra_ca_file.empty()) {
    context->load_verify_file(extra_ca_file, ec);
    if (ec) throw TlsError("Cannot load CA file '" + extra_ca_file + "': " + ec.message());
  }
  context->set_verify_mode(asio::ssl::verify_peer);
  std::lock_guard lock(mutex);
  contexts[extra_ca_file] = context;
  return context;
}

}  // namespace Pavona::HttpClient::detail
