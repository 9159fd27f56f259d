#pragma once
// Zip archives written byte by byte, so that tests can make honest ones and ones that lie:
// a size in the headers other than the content's, a wrong checksum, a cut-off end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TransferTest {

struct ZipEntry {
  ZipEntry(std::string name, std::string content, bool deflated = true)
      : name(std::move(name)), content(std::move(content)), deflated(deflated) {}

  std::string name;
  std::string content;  // uncompressed
  bool deflated = true;
  // Written in the headers in place of the true values when set.
  std::optional<std::uint32_t> claimed_size;
  std::optional<std::uint32_t> claimed_crc;
};

std::string zip_archive(const std::vector<ZipEntry>& entries);

// A deflated entry of `size` zero bytes, compressed while it is made (the content itself is
// never held), claiming `claimed_size` or its true size.
std::string zip_of_zeros(const std::string& name, std::size_t size,
                         std::optional<std::uint32_t> claimed_size = std::nullopt);

}  // namespace TransferTest
