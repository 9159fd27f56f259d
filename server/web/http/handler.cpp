/*
 * Hands a request to the next handler, or gives an empty task after the last.
 */
#include "server/web/http/handler.hpp"

namespace Pavona::Http {

namespace {

Pavona::Core::Task<void> nothing() { co_return; }

}  // namespace

Pavona::Core::Task<void> Handler::call_next(Context& ctx) {
  if (next_) return next_->call(ctx);
  return nothing();
}

}  // namespace Pavona::Http
