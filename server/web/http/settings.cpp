/*
 * Takes the environment name from PAVONA_ENV; a variable set to empty text still counts as set.
 */
#include "server/web/http/settings.hpp"

#include "server/web/http/handler.hpp"
#include "server/web/http/tls_context.hpp"

#include <cstdlib>

namespace Pavona::Http {

Settings::Settings() {
  const char* env_value = std::getenv(kEnvVariable);
  env_from_environment = env_value != nullptr;
  env = env_value ? env_value : "development";
}

}  // namespace Pavona::Http
