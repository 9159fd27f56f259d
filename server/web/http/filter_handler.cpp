/*
 * Keeps the registered filters in one list and runs those that fit a request ahead of the handlers
 * further down the chain. call() passes straight on when there are no filters or no route was
 * found. A filter that throws ends the walk, and call_next() is then not reached.
 */
#include "server/web/http/filter_handler.hpp"

#include "server/web/http/context.hpp"

namespace Pavona::Http {

void FilterHandler::add_before(std::string method, std::string pattern, Filter filter) {
  filters_.push_back({std::move(method), PathPattern{std::move(pattern)}, std::move(filter)});
}

Pavona::Core::Task<void> FilterHandler::call(Context& ctx) {
  if (filters_.empty() || !ctx.route()) return call_next(ctx);
  return run_filters(ctx);
}

Pavona::Core::Task<void> FilterHandler::run_filters(Context& ctx) {
  {
    const std::string& method = ctx.request().method();
    const std::string_view path = ctx.request().path();
    for (int pass = 0; pass < 2; ++pass) {
      const bool all = pass == 0;
      for (const Entry& entry : filters_) {
        if ((entry.method == "ALL") != all) continue;
        if (!all && entry.method != method) continue;
        if (!entry.pattern.matches(path)) continue;
        co_await entry.filter(ctx);
      }
    }
  }
  co_await call_next(ctx);
}

}  // namespace Pavona::Http
