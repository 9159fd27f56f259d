/*
 * Compresses a whole body in one zlib call and decides from an Accept-Encoding value whether a
 * client may be sent the result. The header is split at commas into codings and each coding at
 * semicolons into parameters, without copying any text.
 */
#include "tests/support/fake_platform/gzip.hpp"

#include "server/base/web/iequals.hpp"

#include <zlib.h>

#include <cctype>
#include <stdexcept>

namespace TestSupport {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// "q=0", "q=0.0", "q=0.000": the coding is refused.
bool refused(std::string_view parameters) {
  // Parameters other than q are skipped and the first q decides. "q=0.5" holds a 5 and so does not
  // refuse; an empty "q=" does not refuse either.
  while (!parameters.empty()) {
    std::size_t semicolon = parameters.find(';');
    std::string_view parameter = trim(parameters.substr(0, semicolon));
    parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
    if (parameter.size() < 2 || !Pavona::Web::iequals(parameter.substr(0, 2), "q=")) continue;
    std::string_view q = parameter.substr(2);
    return !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
  }
  return false;
}

}  // namespace

std::string gzip(std::string_view data) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip wrapper rather than a zlib one.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib: deflateInit2 failed");
  }
  // deflateBound gives the largest size the output can reach, so a single deflate call with
  // Z_FINISH is enough and any status but Z_STREAM_END is a failure.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Read before deflateEnd releases the stream; the buffer is later cut down to this size.
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("zlib: deflate failed");
  out.resize(size);
  return out;
}

bool accepts_gzip(std::string_view accept_encoding) {
  // For "br, gzip;q=0.5" the first item is passed over and the second accepts. An empty header
  // accepts nothing.
  while (!accept_encoding.empty()) {
    std::size_t comma = accept_encoding.find(',');
    std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    std::size_t semicolon = item.find(';');
    std::string_view coding = trim(item.substr(0, semicolon));
    if (!Pavona::Web::iequals(coding, "gzip") && coding != "*") continue;
    if (semicolon == std::string_view::npos || !refused(item.substr(semicolon + 1))) return true;
  }
  return false;
}

}  // namespace TestSupport
