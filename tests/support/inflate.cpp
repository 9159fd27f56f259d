/*
 * Unpacks a complete gzip or raw deflate body held in memory, using zlib.
 */
#include "tests/support/inflate.hpp"

#include <zlib.h>

#include <stdexcept>

namespace TestSupport {

std::string inflated(const std::string& packed, Packing packing) {
  z_stream stream{};
  // Gzip adds 16 to the window bits; raw deflate takes them negative.
  const int window_bits = packing == Packing::Gzip ? 16 + MAX_WBITS : -MAX_WBITS;
  if (inflateInit2(&stream, window_bits) != Z_OK) throw std::runtime_error("inflateInit2");
  std::string out;
  char block[65536];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  // Each pass empties one block into out: 100000 unpacked bytes arrive as 65536 and then 34464.
  // Input that is cut short or empty ends the loop with Z_BUF_ERROR, because inflate can make no
  // progress.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(block, sizeof block - stream.avail_out);
  }
  // Called before the status check, so zlib's state is freed even when the function throws.
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("not a whole compressed stream");
  return out;
}

}  // namespace TestSupport
