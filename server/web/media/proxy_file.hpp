#pragma once
// The body copier of the media proxies: streams an upstream answer's body into the answer the
// server is writing, piece by piece as it arrives, so no body is ever held whole. The first
// piece is sent at once (with the head, when it has not gone yet), later ones every
// kProxyBufferSize bytes; so once a body byte was written, the head is out. It neither looks at the status nor sets a
// header: the caller has done that, and the first flush sends them.
//
// The body goes out exactly as it arrived: a body that the upstream sent coded (gzip,
// deflate, ...) keeps its coding, under the Content-Encoding header the caller relayed, and is
// never decoded or coded again. An answer without a body (HEAD, 204, 304) writes nothing.
//
// Returns the number of body bytes read from the upstream. Throws the upstream's read errors
// (HttpClient::Error) after whatever was already written, and Http::IoError("Closed stream")
// once the client can no longer be reached; nothing is retried here. The answer is not
// closed.
#include "server/base/core/task.hpp"

#include <cstddef>
#include <cstdint>

namespace Pavona::HttpClient {
class Response;
}

namespace Pavona::Http {
class Context;
}

namespace Pavona::Helpers {

inline constexpr std::size_t kProxyBufferSize = 32768;

Pavona::Core::Task<std::int64_t> proxy_file(HttpClient::Response& upstream, Http::Context& ctx);

}  // namespace Pavona::Helpers
