/*
 * Links handlers into a chain and writes plain log lines to standard output, flushing each.
 */
#include "server/http/handler.hpp"

#include <cstdio>

namespace Pavona::Http {

namespace {

Pavona::Core::Task<void> nothing() { co_return; }

}  // namespace

Pavona::Core::Task<void> Handler::call_next(Context& ctx) {
  if (next_) return next_->call(ctx);
  // The last handler gets a task that completes at once, so call_next can be awaited anywhere.
  return nothing();
}

void StdoutLogHandler::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace Pavona::Http
