#include "server/web/http/init_handler.hpp"

#include "server/web/http/context.hpp"
#include "server/web/http/http_date.hpp"

namespace Pavona::Http {

Pavona::Core::Task<void> InitHandler::call(Context& ctx) {
  // First in the chain: nothing was sent yet and the values are the framework's own, so the
  // fields go in without the checks that Response applies to handlers' values.
  Web::Headers& headers = ctx.response().mutable_headers();
  if (powered_by_) headers.add("X-Powered-By", powered_by_value_);
  headers.set("Date", http_date_now());
  if (!headers.contains("Content-Type")) headers.add("Content-Type", "text/html");
  return call_next(ctx);
}

}  // namespace Pavona::Http
