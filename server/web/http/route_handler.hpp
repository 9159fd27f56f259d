#pragma once
// Last in the chain: has the request's body read (Context::read_body), then calls the matched
// route's action and writes the text it returns, or the body of the Halt it ends with
// (halt.hpp), or the route's answer to the failure it ended with (Route::answer_failure; a
// failure the route does not answer passes on); a body that could not be read is answered by the connection, without
// the action. A request without a route is marked unrouted (Context::mark_unrouted) for the exception handler.
#include "server/web/http/handler.hpp"

namespace Pavona::Http {

class RouteHandler : public Handler {
 public:
  Pavona::Core::Task<void> call(Context& ctx) override;
};

}  // namespace Pavona::Http
