/*
 * Runs the rest of the handler chain and answers in its place when it throws or leaves the request
 * unrouted. call() passes an escaped exception to failed(), which logs it, picks 500 or 503 and
 * stops if the response can no longer be changed; a 404 is decided in call() itself. Both paths
 * look the status up in one of two handler maps, depending on the exclude list, and end in
 * answer_with().
 */
#include "server/web/http/exception_handler.hpp"

#include "server/base/core/log.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/detail/response_head.hpp"

#include <boost/system/system_error.hpp>

#include <stdexcept>
#include <system_error>

namespace Pavona::Http {

namespace {

// Rethrows the exception to learn its type, as an exception_ptr cannot be inspected directly;
// anything but the two system_error types gives false.
bool out_of_descriptors(std::exception_ptr escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::system_error& e) {
    return e.code() == std::errc::too_many_files_open || e.code() == std::errc::too_many_files_open_in_system;
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::system::errc::too_many_files_open ||
           e.code() == boost::system::errc::too_many_files_open_in_system;
  } catch (...) {
  }
  return false;
}

}  // namespace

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
    // Something thrown that is not a std::exception is replaced by one, so that the later rethrows
    // of `kept` need to catch only std::exception and nothing gets past them.
    kept = std::make_exception_ptr(std::runtime_error(what));
  }
  Pavona::Core::write_plain_log("Exception: " + what);

  Response& response = ctx.response();
  if (response.closed()) co_return;
  if (response.headers_sent()) {
    response.abandon();
    co_return;
  }
  const Request& request = ctx.request();
  bool unavailable = out_of_descriptors(kept);
  // An empty check is skipped, since calling an empty std::function throws.
  if (!unavailable && unavailable_) {
    try {
      std::rethrow_exception(kept);
    } catch (const std::exception& e) {
      unavailable = unavailable_(e);
    }
  }
  const int status = unavailable ? 503 : 500;
  const bool excluded = exclude_.matches(request.method(), request.path());
  const StatusHandler* handler = nullptr;
  // Settled before Retry-After is set, so an excluded answer that is left alone gains no field.
  if (excluded) {
    handler = excluded_handler(status);
    if (!handler || response.body_written()) co_return;
  }
  if (status == 503) response.set_header("Retry-After", kRetryAfterSeconds);
  // Rethrowing hands back the same object, which `kept` keeps alive after the catch block:
  // the status handler runs outside it, since no co_await may sit in a handler.
  const std::exception* error = nullptr;
  try {
    std::rethrow_exception(kept);
  } catch (const std::exception& e) {
    error = &e;
  }
  if (excluded) {
    co_await answer_with(ctx, handler, status, error);
  } else {
    co_await answer(ctx, status, error);
  }
}

// The pointer leads into the map, so it holds only while that entry stays in place.
const StatusHandler* ExceptionHandler::excluded_handler(int status) const {
  auto found = excluded_handlers_.find(status);
  return found == excluded_handlers_.end() ? nullptr : &found->second;
}

Pavona::Core::Task<void> ExceptionHandler::answer(Context& ctx, int status, const std::exception* error) {
  auto found = status_handlers_.find(status);
  return answer_with(ctx, found == status_handlers_.end() ? nullptr : &found->second, status, error);
}

Pavona::Core::Task<void> ExceptionHandler::answer_with(Context& ctx, const StatusHandler* handler, int status,
                                                       const std::exception* error) {
  Response& response = ctx.response();
  response.set_status(status);
  // Set before the handler runs, so a type the chain chose is kept and the handler can still
  // change the default.
  if (!response.headers().contains("Content-Type")) response.set_content_type("text/html");
  std::string body;
  if (handler) {
    body = co_await (*handler)(ctx, error);
  } else {
    body = status == 404 ? "Not Found" : status == 503 ? "Service Unavailable" : "Internal Server Error";
  }
  // Checked again because the response may have closed while the handler was awaited.
  if (!body.empty() && !response.closed()) response.write(body);
}

}  // namespace Pavona::Http
