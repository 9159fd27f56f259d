/*
 * Answers with a 302; Location is set first, so a refused target leaves the status unchanged.
 */
#include "server/web/http/redirect.hpp"

#include "server/web/http/context.hpp"

namespace Pavona::Http {

std::string redirect(Context& ctx, std::string_view target) {
  Response& response = ctx.response();
  response.set_header("Location", target);
  response.set_status(302);
  return {};
}

}  // namespace Pavona::Http
