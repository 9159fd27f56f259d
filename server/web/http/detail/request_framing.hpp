#pragma once
// The check of how a request's body is delimited, made once its header is read and before
// anything of the body is. Internal to the HTTP module.
#include "server/web/http/request.hpp"

namespace Pavona::Http {

// 0 when the request's framing is sound; otherwise the status to answer before closing the
// connection, so that no part of its body is ever read as a request of its own:
//  - 400 for a Transfer-Encoding whose last coding is not "chunked", that names "chunked"
//    twice, that comes with a Content-Length, or that an HTTP/1.0 request carries;
//  - 501 for codings before a final "chunked", which the server does not decode.
int framing_refusal(const Request& request);

}  // namespace Pavona::Http
