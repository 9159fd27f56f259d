/*
 * Works out cookie security and public addresses from the configuration and the framework's state
 * passed in. The functions share no state and return new values, so a later change of the
 * configuration does not reach a result already taken.
 */
#include "server/startup/derived_values.hpp"

#include "server/base/config/config.hpp"

namespace Pavona::Startup {

bool secure_cookies(const Config& config, bool framework_tls) {
  return framework_tls || config.https_only.value_or(false);
}

std::string companion_public_origins(const Config& config) {
  std::string origins;
  // Follows the origins written, not the passes of the loop: a relayed companion skipped at the
  // head of the list leaves no leading blank.
  bool first = true;
  for (const Config::CompanionConfig& companion : config.pavona_companion) {
    if (companion.builtin_proxy) continue;
    const Web::Url& url = companion.public_url;
    std::string origin = url.scheme + "://" + url.host.value_or("");
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (url.port) origin += ":" + std::to_string(*url.port);
#pragma GCC diagnostic pop
    if (!first) origins += ' ';
    origins += origin;
    first = false;
  }
  return origins;
}

std::string public_base_url(const Config& config, bool framework_tls, int framework_port) {
  if (!config.domain) return {};
  const bool https = config.https_only.value_or(false) || framework_tls;
  std::string host = *config.domain;
  if (host.starts_with('.')) host.erase(0, 1);
  const int port = config.external_port.value_or(framework_port);
  std::string url = https ? "https://" : "http://";
  url += host;
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (port != 80 && port != 443) url += ":" + std::to_string(port);
#pragma GCC diagnostic pop
  return url;
}

}  // namespace Pavona::Startup
