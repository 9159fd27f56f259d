#include "server/web/pipeline/form_tokens.hpp"

#include "server/base/process/process_values.hpp"
#include "server/base/process/services.hpp"
#include "server/content/users/tokens.hpp"
#include "server/web/http/context.hpp"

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
  co_await Users::validate_request(ctx.services().database_pool(), std::move(token), std::move(session),
                                   request.method(), std::string(request.path()), Process::HMAC_SIGNING_KEY());
}

}  // namespace Pavona::Pipeline
