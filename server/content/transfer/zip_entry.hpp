#pragma once
// One entry of a zip archive held in memory.
#include "server/base/errors/exceptions.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Users {

// Bytes that are not a readable zip archive.
class ArchiveDamaged : public InfoException {
 public:
  using InfoException::InfoException;
};

// An entry larger than its reader takes.
class ArchiveEntryTooLarge : public InfoException {
 public:
  using InfoException::InfoException;
};

// The uncompressed content of the entry named exactly `name`, or nothing when the archive
// has no such entry. Throws ArchiveDamaged "Archive is damaged: ..." for bytes that are not a
// readable zip archive (no end-of-directory record, damaged headers, a checksum that does not
// match, an encrypted entry), and ArchiveEntryTooLarge "Archive entry "<name>" is larger than
// N bytes" when the entry says so or inflates past `max_size`; it is never inflated further.
std::optional<std::string> read_zip_entry(std::string_view archive, std::string_view name, std::size_t max_size);

}  // namespace Pavona::Users
