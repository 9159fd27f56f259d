/*
 * Puts a counting sink in front of the output for a HEAD request, before the rest of the chain
 * writes its body. The length is known only at the end, so close() sets it.
 */
#include "server/web/http/head_handler.hpp"

#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"

#include <memory>
#include <string>

namespace Pavona::Http {

void HeadSink::write(std::string_view bytes) {
  if (closed()) throw IoError("Closed stream");
  count_ += bytes.size();
}

Pavona::Core::Task<void> HeadSink::close() {
  if (closed()) return next().close();
  const int status = response_.status();
  const bool bodiless = status < 200 || status == 204 || status == 304;
  // Headers already sent can no longer take the count, and a length set by a handler wins over it.
  if (!response_.headers_sent() && !bodiless && !response_.headers().contains("Content-Length"))
    response_.set_header("Content-Length", std::to_string(count_));
  return next().close();
}

Pavona::Core::Task<void> HeadHandler::call(Context& ctx) {
  if (ctx.request().method() == "HEAD") {
    Response& response = ctx.response();
    response.push_output(std::make_unique<HeadSink>(response.output(), response));
  }
  return call_next(ctx);
}

}  // namespace Pavona::Http
