/*
 * Writes zip archives by hand: entries are packed first, then laid out as local headers with data,
 * a central directory and an end record. Packing works out the real checksum and size and then
 * lets a caller's claims replace them, so the layout step writes whatever it is given into both
 * headers. Compression goes through zlib in pieces, which lets a huge entry be made from one small
 * repeated chunk.
 */
#include "tests/server/content/transfer/zip_builder.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace TransferTest {

namespace {

// Zip numbers are little-endian, low byte first: 0x1234 is written as 34 12.
void u16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as 50 4b 03 04, the letters PK followed by 3 and 4.
void u32(std::string& out, std::uint32_t v) {
  u16(out, v & 0xFFFF);
  u16(out, v >> 16);
}

// Raw deflate of `size` bytes, `chunk` given repeatedly (the last piece cut short).
std::string deflate_repeated(const std::string& chunk, std::size_t size, std::uint32_t& crc) {
  z_stream z{};
  // Negative window bits ask for raw deflate without the zlib header and trailer, which is the
  // form a zip entry holds.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out;
  crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::size_t left = size;
  char buffer[65536];
  for (;;) {
    // The chunk must not be empty unless size is zero, or left would never shrink. With size 10
    // and a chunk of 4 the pieces are 4, 4 and 2.
    const std::size_t piece = std::min(left, chunk.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(piece);
    crc = static_cast<std::uint32_t>(crc32(crc, z.next_in, z.avail_in));
    left -= piece;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    // A full output buffer means more may be waiting, so deflate is called again. On the last
    // piece it goes on until the stream reports its end, or the final block would be missing.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      status = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

// data is what goes into the archive, compressed or not, while size is the uncompressed length,
// true or claimed.
struct Packed {
  std::string name;
  std::string data;
  bool deflated;
  std::uint32_t crc;
  std::uint32_t size;
};

// The fields the local header and the directory entry share: version needed, flags, method,
// time, date, checksum, sizes and the name's length.
void common_fields(std::string& out, const Packed& e) {
  u16(out, 20);
  u16(out, 0);
  u16(out, e.deflated ? 8 : 0);
  u16(out, 0);
  // A DOS date with day in the low five bits and month above them: 0x21 is 32 + 1, so month 1, day
  // 1 of year zero, which is 1980.
  u16(out, 0x21);
  u32(out, e.crc);
  // The compressed size is always the real one, so a reader can still find the end of the data
  // when the other size is claimed.
  u32(out, static_cast<std::uint32_t>(e.data.size()));
  u32(out, e.size);
  u16(out, static_cast<std::uint32_t>(e.name.size()));
}

std::string write(const std::vector<Packed>& entries) {
  std::string out;
  std::string directory;
  for (const Packed& e : entries) {
    // Taken before the local header is written, because the directory entry must point at that
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    u32(out, 0x04034b50);
    common_fields(out, e);
    u16(out, 0);
    out += e.name;
    out += e.data;

    u32(directory, 0x02014b50);
    u16(directory, 20);
    common_fields(directory, e);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u32(directory, 0);
    u32(directory, offset);
    directory += e.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  // With no archive comment this record is exactly 22 bytes, and tests that damage it count back
  // from the end of the archive.
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u32(out, static_cast<std::uint32_t>(directory.size()));
  u32(out, directory_offset);
  u16(out, 0);
  return out;
}

}  // namespace

std::string zip_archive(const std::vector<ZipEntry>& entries) {
  std::vector<Packed> packed;
  for (const ZipEntry& e : entries) {
    Packed p{e.name, e.content, e.deflated, 0, static_cast<std::uint32_t>(e.content.size())};
    // Empty content is stored even when deflating was asked for, and the flag is cleared to keep
    // the method field in step with the data.
    if (e.deflated && !e.content.empty()) {
      p.data = deflate_repeated(e.content, e.content.size(), p.crc);
    } else {
      p.crc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
      if (e.deflated) p.deflated = false;
    }
    // Claims are applied after compression, so they alter only the headers and never the data.
    if (e.claimed_size) p.size = *e.claimed_size;
    if (e.claimed_crc) p.crc = *e.claimed_crc;
    packed.push_back(std::move(p));
  }
  return write(packed);
}

std::string zip_of_zeros(const std::string& name, std::size_t size, std::optional<std::uint32_t> claimed_size) {
  Packed p{name, {}, true, 0, 0};
  // The chunk is 1 MiB, so an entry of 64 MiB takes 64 passes over the same buffer.
  p.data = deflate_repeated(std::string(1 << 20, '\0'), size, p.crc);
  p.size = claimed_size ? *claimed_size : static_cast<std::uint32_t>(size);
  return write({p});
}

}  // namespace TransferTest
