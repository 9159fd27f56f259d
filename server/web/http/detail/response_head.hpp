#pragma once
// The bytes of a response head and of chunked framing. Internal to the HTTP module.
#include <cstddef>
#include <string>
#include <string_view>

namespace Pavona::Http {

class Response;

std::string_view reason_phrase(int status);

// Appends "HTTP/1.1 <status> <reason>", the response's fields and the blank line.
void append_head(std::string& out, const Response& response);

// Appends the size line of a chunk of `size` bytes.
void append_chunk_size(std::string& out, std::size_t size);

// A complete answer the framework gives without the handler chain (400, 408, 413, 431, 503):
// a short text body and "Connection: close"; a 503 with "Retry-After". `text`, when not
// empty, is the body in place of the status's words, of the type `content_type`.
std::string fixed_answer(int status, std::string_view text = {}, std::string_view content_type = "text/plain");

// The seconds a 503 for a shortage of file descriptors asks the client to wait: by then other
// connections have usually closed.
inline constexpr std::string_view kRetryAfterSeconds = "5";

}  // namespace Pavona::Http
