#include "server/web/pipeline/form_tokens.hpp"

#include "lib/json/error.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/process_values.hpp"
#include "server/base/process/services.hpp"
#include "server/content/users/tokens.hpp"
#include "server/web/http/context.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

namespace Pavona::Pipeline {

std::string form_token(std::string_view session, std::string_view route, std::chrono::seconds lifetime) {
  if (session.empty()) return {};
  const std::vector<std::string> scopes = {":" + std::string(route)};
  return Users::generate_response(session, scopes, Process::HMAC_SIGNING_KEY(), lifetime);
}

Core::Task<void> check_form_token(Http::Context& ctx, std::optional<std::string> token, std::string session) {
  const Http::Request& request = ctx.request();
  bool malformed = false;
  try {
    co_await Users::validate_request(ctx.services().database_pool(), std::move(token), std::move(session),
                                     request.method(), std::string(request.path()), Process::HMAC_SIGNING_KEY());
  } catch (const Json::Error&) {
    malformed = true;
  } catch (const std::overflow_error&) {
    malformed = true;
  }
  // A form posts back what the page gave it: a token that is no token of this server's is an
  // old or edited form, not a fault.
  if (malformed) throw InfoException("Erroneous token");
}

}  // namespace Pavona::Pipeline
