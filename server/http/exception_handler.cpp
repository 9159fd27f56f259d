#include "server/http/exception_handler.hpp"

#include "server/core/log.hpp"
#include "server/http/context.hpp"
#include "server/http/errors.hpp"

#include <stdexcept>

namespace Pavona::Http {

Pavona::Core::Task<void> ExceptionHandler::call(Context& ctx) {
  bool not_found = false;
  std::exception_ptr escaped;
  try {
    co_await call_next(ctx);
    co_return;
  } catch (const RouteNotFound&) {
    not_found = true;
  } catch (...) {
    escaped = std::current_exception();
  }

  std::string what = "unknown exception";
  std::exception_ptr kept = escaped;
  if (escaped) {
    try {
      std::rethrow_exception(escaped);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      kept = std::make_exception_ptr(std::runtime_error(what));
    }
    Pavona::Core::write_plain_log("Exception: " + what);
  }

  Request& request = ctx.request();
  if (exclude_.matches(request.method(), request.path())) co_return;
  Response& response = ctx.response();
  if (response.closed() || response.headers_sent()) co_return;

  if (not_found) {
    co_await answer(ctx, 404, nullptr);
    co_return;
  }
  // Rethrowing hands back the same object, which `kept` keeps alive after the catch block:
  // the status handler runs outside it, since no co_await may sit in a handler.
  const std::exception* error = nullptr;
  try {
    std::rethrow_exception(kept);
  } catch (const std::exception& e) {
    error = &e;
  }
  co_await answer(ctx, 500, error);
}

Pavona::Core::Task<void> ExceptionHandler::answer(Context& ctx, int status,
                                                  const std::exception* error) {
  Response& response = ctx.response();
  response.set_status(status);
  if (!response.headers().contains("Content-Type")) response.set_content_type("text/html");
  auto found = status_handlers_.find(status);
  std::string body;
  if (found != status_handlers_.end()) {
    body = co_await found->second(ctx, error);
  } else {
    body = status == 404 ? "Not Found" : "Internal Server Error";
  }
  if (!body.empty() && !response.closed()) response.write(body);
}

}  // namespace Pavona::Http
