/*
 * Builds the text that goes before and around a body. append_head and append_chunk_size add to the
 * end of the caller's buffer, while fixed_answer returns a whole response made without a Response
 * object.
 */
#include "server/web/http/detail/response_head.hpp"

#include "server/web/http/http_date.hpp"
#include "server/web/http/response.hpp"

#include <boost/beast/http/status.hpp>

#include <charconv>

namespace Pavona::Http {

namespace http = boost::beast::http;

std::string_view reason_phrase(int status) {
  const auto known = http::int_to_status(static_cast<unsigned>(status));
  // A code that Beast has no name for still gets a phrase: 299 goes out as "299 Unknown".
  if (known == http::status::unknown) return "Unknown";
  const auto text = http::obsolete_reason(known);
  return {text.data(), text.size()};
}

void append_head(std::string& out, const Response& response) {
  char digits[8];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, response.status());
  out += "HTTP/1.1 ";
  out.append(digits, end);
  out += ' ';
  out += reason_phrase(response.status());
  out += "\r\n";
  for (const Web::Headers::Field& f : response.headers()) {
    out += f.name;
    out += ": ";
    out += f.value;
    out += "\r\n";
  }
  out += "\r\n";
}

void append_chunk_size(std::string& out, std::size_t size) {
  // A 64-bit size takes at most 16 hex digits, so the conversion has room; 26 gives "1a".
  char digits[20];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, size, 16);
  out.append(digits, end);
  out += "\r\n";
}

std::string fixed_answer(int status, std::string_view text, std::string_view content_type) {
  // The newline counts in Content-Length: 408 without text gives "408 Request Timeout" and a
  // newline, 20 bytes.
  const std::string body =
      (text.empty() ? std::to_string(status) + " " + std::string{reason_phrase(status)} : std::string(text)) + "\n";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string{reason_phrase(status)} + "\r\n";
  out += "Date: ";
  out += http_date_now();
  // Each field starts with the line break that ends the one before it, so leaving this one out
  // keeps the head well formed.
  if (status == 503) {
    out += "\r\nRetry-After: ";
    out += kRetryAfterSeconds;
  }
  out += "\r\nContent-Type: ";
  out += text.empty() ? std::string_view("text/plain") : content_type;
  out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace Pavona::Http
