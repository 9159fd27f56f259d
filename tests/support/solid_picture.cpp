/*
 * Builds a PNG in memory from the signature and three chunks: header, pixels, end. Since the rows
 * are identical, one is filled in, repeated `height` times and compressed as a whole into a single
 * IDAT chunk.
 */
#include "tests/support/solid_picture.hpp"

#include <zlib.h>

#include <stdexcept>
#include <string_view>

namespace TestSupport {
namespace {

// Most significant byte first, as PNG requires: 258 becomes 00 00 01 02.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// A chunk: its length, its type and data, and the CRC-32 of type and data.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, which leaves the length out of the checksum.
  const std::size_t start = out.size();
  out.append(type);
  out.append(data);
  // The pointer is taken only after both appends, because either may move the string's buffer.
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put_u32(out, static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::string solid_png(int width, int height, std::uint32_t rgb) {
  // At the upper limit the raw data is 4096 rows of 12289 bytes, about 50 MB, which fits zlib's
  // and the chunk's 32-bit sizes.
  if (width < 1 || width > 4096 || height < 1 || height > 4096) throw std::invalid_argument("solid_png: size");
  // Each row: filter type 0 (none), then the pixels.
  std::string row(1 + 3 * static_cast<std::size_t>(width), '\0');
  for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
    row[1 + 3 * x] = static_cast<char>((rgb >> 16) & 0xff);
    row[2 + 3 * x] = static_cast<char>((rgb >> 8) & 0xff);
    row[3 + 3 * x] = static_cast<char>(rgb & 0xff);
  }
  std::string raw;
  raw.reserve(row.size() * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) raw += row;
  // Goes into compress2 as the buffer's capacity, the worst case, and comes back as the length
  // really used.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("solid_png: compress2");
  }
  packed.resize(packed_size);

  std::string header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  // The explicit length is needed because the text contains zero bytes.
  header += std::string_view("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filter 0, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace TestSupport
