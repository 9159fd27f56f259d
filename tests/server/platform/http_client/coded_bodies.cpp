/*
 * Builds coded bodies in memory, from ordinary compressed data to long input that decodes to
 * nothing, with one zlib wrapper beneath the gzip helpers.
 */
#include "tests/server/platform/http_client/coded_bodies.hpp"

#include <zlib.h>

namespace HttpClientTest {

std::string compress(const std::string& data, Wrap wrap) {
  z_stream z{};
  // zlib selects the wrapper by this number: 16 added means gzip, the plain value zlib, a negative
  // one raw deflate.
  const int bits = wrap == Wrap::Gzip ? 16 + MAX_WBITS : wrap == Wrap::Zlib ? MAX_WBITS : -MAX_WBITS;
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
  // The single deflate call must finish the stream, so the buffer has to hold the worst case from
  // the start.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string gzip_times(std::string data, int times) {
  for (int i = 0; i < times; ++i) data = compress(data, Wrap::Gzip);
  return data;
}

std::string coding_list(const std::string& coding, int times) {
  std::string out = coding;
  // Starts at 1 because the first name is already there: three times "gzip" gives "gzip, gzip,
  // gzip".
  for (int i = 1; i < times; ++i) out += ", " + coding;
  return out;
}

std::string empty_gzip_members(std::size_t count) {
  const std::string member = compress("", Wrap::Gzip);
  std::string out;
  out.reserve(member.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += member;
  return out;
}

std::string empty_deflate_blocks(std::size_t count) {
  // A stored block: three header bits (not final, type 0) padded to a byte, then LEN 0 and
  // its complement.
  const std::string stored("\x00\x00\x00\xff\xff", 5);
  std::string out;
  out.reserve(stored.size() * count + 2);
  for (std::size_t i = 0; i < count; ++i) out += stored;
  out += std::string("\x03\x00", 2);  // final block, fixed codes, end of block at once
  return out;
}

}  // namespace HttpClientTest
