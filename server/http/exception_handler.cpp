/*
 * Runs the rest of the chain and turns its failures into answers: an escaped exception goes
 * through failed to a 500, an unrouted request to a 404. Both end in answer_with, which prepares
 * the response, awaits the status handler and writes its text. A request on the exclude list is
 * answered only if excluded_handlers_ has an entry for that status.
 */
#include "server/http/exception_handler.hpp"

#include "server/core/log.hpp"
#include "server/http/context.hpp"

#include <stdexcept>

namespace Pavona::Http {

Pavona::Core::Task<void> ExceptionHandler::call(Context& ctx) {
  std::exception_ptr escaped;
  try {
    co_await call_next(ctx);
  } catch (...) {
    escaped = std::current_exception();
  }
  if (escaped) {
    co_await failed(ctx, std::move(escaped));
    co_return;
  }
  if (!ctx.unrouted()) co_return;

  Response& response = ctx.response();
  // Once the response is closed or its headers are out, the status can no longer become 404.
  if (response.closed() || response.headers_sent()) co_return;
  const Request& request = ctx.request();
  if (!exclude_.matches(request.method(), request.path())) {
    co_await answer(ctx, 404, nullptr);
  } else if (const StatusHandler* handler = excluded_handler(404)) {
    co_await answer_with(ctx, handler, 404, nullptr);
  }
}

Pavona::Core::Task<void> ExceptionHandler::failed(Context& ctx, std::exception_ptr escaped) {
  std::string what = "unknown exception";
  std::exception_ptr kept = escaped;
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    // Something thrown that is not a std::exception is replaced by one, so the status handler gets
    // a usable pointer and the later rethrow is caught by its single catch.
    kept = std::make_exception_ptr(std::runtime_error(what));
  }
  // Logged before the response is looked at, so the failure is recorded even when no answer can be
  // sent.
  Pavona::Core::write_plain_log("Exception: " + what);

  Response& response = ctx.response();
  if (response.closed()) co_return;
  if (response.headers_sent()) {
    response.abandon();
    co_return;
  }
  const Request& request = ctx.request();
  const bool excluded = exclude_.matches(request.method(), request.path());
  const StatusHandler* handler = nullptr;
  if (excluded) {
    handler = excluded_handler(500);
    // Without a handler of its own, or with body text already written, an excluded request keeps
    // the response as its handler left it.
    if (!handler || response.body_written()) co_return;
  }
  // Rethrowing hands back the same object, which `kept` keeps alive after the catch block:
  // the status handler runs outside it, since no co_await may sit in a handler.
  const std::exception* error = nullptr;
  try {
    std::rethrow_exception(kept);
  } catch (const std::exception& e) {
    error = &e;
  }
  if (excluded) {
    co_await answer_with(ctx, handler, 500, error);
  } else {
    co_await answer(ctx, 500, error);
  }
}

const StatusHandler* ExceptionHandler::excluded_handler(int status) const {
  auto found = excluded_handlers_.find(status);
  return found == excluded_handlers_.end() ? nullptr : &found->second;
}

Pavona::Core::Task<void> ExceptionHandler::answer(Context& ctx, int status,
                                                  const std::exception* error) {
  auto found = status_handlers_.find(status);
  // A null handler makes answer_with use its built-in text.
  return answer_with(ctx, found == status_handlers_.end() ? nullptr : &found->second, status,
                     error);
}

Pavona::Core::Task<void> ExceptionHandler::answer_with(Context& ctx, const StatusHandler* handler,
                                                       int status, const std::exception* error) {
  Response& response = ctx.response();
  // Status and type are set before the handler runs, so the handler can still change them. A
  // Content-Type that is already there is kept.
  response.set_status(status);
  if (!response.headers().contains("Content-Type")) response.set_content_type("text/html");
  std::string body;
  if (handler) {
    body = co_await (*handler)(ctx, error);
  } else {
    body = status == 404 ? "Not Found" : "Internal Server Error";
  }
  // The response may have been closed while the handler was awaited, so this is checked again.
  if (!body.empty() && !response.closed()) response.write(body);
}

}  // namespace Pavona::Http
