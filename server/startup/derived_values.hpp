#pragma once
// Values the start-up derives from the configuration before it reads the command line.
#include <string>

namespace Pavona {

struct Config;

namespace Startup {

// Whether cookies carry the Secure attribute: the framework already holds a TLS context, or
// `https_only` is true.
bool secure_cookies(const Config& config, bool framework_tls);

// The origins of the companions that browsers reach directly (those not relayed by the
// server), "scheme://host[:port]" each, joined by one blank; empty when there are none.
std::string companion_public_origins(const Config& config);

// The server's public address: empty without `domain`; otherwise "https://" (with
// `https_only` or a TLS context) or "http://", `domain` less one leading ".", and ":" and the
// port unless it is 80 or 443. The port is `external_port`, else the framework's port.
std::string public_base_url(const Config& config, bool framework_tls, int framework_port);

}  // namespace Startup
}  // namespace Pavona
