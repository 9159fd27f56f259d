#include "server/web/media/proxy_file.hpp"

#include "server/platform/http_client/response.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"

#include <string_view>

namespace Pavona::Helpers {

Pavona::Core::Task<std::int64_t> proxy_file(HttpClient::Response& upstream, Http::Context& ctx) {
  Http::Response& response = ctx.response();
  std::int64_t count = 0;
  std::size_t pending = 0;  // written since the last flush
  while (true) {
    const std::string_view piece = co_await upstream.read_some();
    if (piece.empty()) break;
    // The output only buffers; the flush below is where the client's pace holds the copy back.
    response.write(piece);
    count += static_cast<std::int64_t>(piece.size());
    pending += piece.size();
    if (pending >= kProxyBufferSize || count == static_cast<std::int64_t>(piece.size())) {
      co_await response.flush();
      pending = 0;
      // A client that went away does not make flush() throw; stop reading for it here.
      if (response.closed()) throw Http::IoError("Closed stream");
    }
  }
  if (pending > 0) {
    co_await response.flush();
    if (response.closed()) throw Http::IoError("Closed stream");
  }
  co_return count;
}

}  // namespace Pavona::Helpers
