// The pictures the image hosts' fakes serve: a PNG of one colour that unpacks to its rows, and
// an exchange file that carries such a picture (bytes that are not UTF-8) and reads back the same.
#include "tests/support/solid_picture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/inflate.hpp"
#include "tests/support/platform_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// Reads four bytes, the highest first: 00 00 01 02 gives 258. The cast stops bytes from 0x80 up
// from being sign-extended into the result. The index is not checked, so the caller must make sure
// that four bytes are there.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Chunk {
  std::string type;
  std::string data;
};

// The chunks after the signature, in order.
std::vector<Chunk> chunks_of(std::string_view png) {
  std::vector<Chunk> chunks;
  // The signature takes 8 bytes. A chunk is 4 bytes of length, 4 of type, its data and 4 of
  // checksum, so 12 bytes besides the data. The 13 data bytes of IHDR move the position from 8 to
  // 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = read_u32(png, at);
    chunks.push_back({std::string(png.substr(at + 4, 4)), std::string(png.substr(at + 8, length))});
    at += 12 + length;
  }
  return chunks;
}

TEST(SolidPicture, IsAPngWhoseRowsHoldTheColour) {
  const std::string png = TestSupport::solid_png(3, 2, 0x4a7bbd);
  ASSERT_TRUE(png.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)));
  const std::vector<Chunk> chunks = chunks_of(png);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(read_u32(chunks[0].data, 0), 3u);
  EXPECT_EQ(read_u32(chunks[0].data, 4), 2u);
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  // A zlib stream: two bytes of header, the deflate data, four of checksum.
  const std::string rows =
      TestSupport::inflated(chunks[1].data.substr(2, chunks[1].data.size() - 6), TestSupport::Packing::RawDeflate);
  // A row is one filter byte, 0 for unfiltered, and three pixels of three bytes: 10 bytes, or 20
  // for both rows. The zero is added separately because a string literal would end at it.
  const std::string row = std::string(1, '\0') + "\x4a\x7b\xbd\x4a\x7b\xbd\x4a\x7b\xbd";
  EXPECT_EQ(rows, row + row);
}

TEST(SolidPicture, RefusesASizeOutsideItsRange) {
  // Each pair has one bad side, so checking the width alone or the height alone is not enough.
  for (const auto& [width, height] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-3, 5}, std::pair{4097, 1}}) {
    EXPECT_THROW(TestSupport::solid_png(width, height, 0), std::invalid_argument) << width << "x" << height;
  }
}

TEST(SolidPicture, AnExchangeFileCarriesItAndReadsBackTheSameBytes) {
  // The process id keeps test programs that run at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("hand-made-pictures-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The picture tests bytes that are not valid UTF-8, the text characters beyond ASCII that are.
  // Both rounds write to the same file, so the second also has to replace the first.
  for (const std::string& body : {TestSupport::solid_png(16, 9, 0xbd7b4a), std::string("{\"text\":\"déjà vu\"}")}) {
    TestSupport::PlatformExchange written;
    written.request = {"GET", "https://i.ytimg.com/vi/abc/mqdefault.jpg", nullptr};
    written.response.status = 200;
    written.response.headers = {{"content-type", "image/png"}};
    written.response.body = body;
    TestSupport::PlatformFixtures::write_exchange(folder / "01.json", written);
    const TestSupport::PlatformExchange read = TestSupport::PlatformFixtures::read_exchange(folder / "01.json");
    EXPECT_EQ(read.response.body, body);
    EXPECT_EQ(read.response.status, 200);
    EXPECT_EQ(read.request.url, written.request.url);
  }
  fs::remove_all(folder);
}

}  // namespace
