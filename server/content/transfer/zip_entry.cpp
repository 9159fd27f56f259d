/*
 * Reads one named entry out of a zip archive in memory through libzip. The archive is opened
 * read-only over the caller's bytes, the entry is looked up, its stated size is checked, and then
 * it is inflated block by block under the same limit. Owning pointers release the libzip handles
 * on every way out, exceptions included.
 */
#include "server/content/transfer/zip_entry.hpp"

#include "server/base/errors/exceptions.hpp"

#include <zip.h>

#include <memory>

namespace Pavona::Users {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// `error` belongs to the archive or entry it came from, which frees it.
[[noreturn]] void damaged(zip_error_t* error) {
  throw ArchiveDamaged(std::string("Archive is damaged: ") + zip_error_strerror(error));
}

// For an error held by the caller itself: the text is copied first, because zip_error_fini may
// free what it points to.
[[noreturn]] void damaged_own(zip_error_t* error) {
  const std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  throw ArchiveDamaged("Archive is damaged: " + text);
}

[[noreturn]] void too_large(std::string_view name, std::size_t max_size) {
  throw ArchiveEntryTooLarge("Archive entry \"" + std::string(name) + "\" is larger than " + std::to_string(max_size) +
                             " bytes");
}

}  // namespace

std::optional<std::string> read_zip_entry(std::string_view archive, std::string_view name, std::size_t max_size) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves ownership of the bytes with the caller; they are not copied, so they must stay
  // valid while the archive is open.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) damaged_own(&error);
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip) {
    // libzip takes over the source only when the open succeeds, so after a failure it is freed
    // here.
    zip_source_free(source);
    damaged_own(&error);
  }
  zip_error_fini(&error);

  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(zip.get(), wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) damaged(zip_get_error(zip.get()));
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > max_size) too_large(name, max_size);

  // Declared after `zip`, so the entry is closed before its archive is discarded.
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) damaged(zip_get_error(zip.get()));
  std::string content;
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    // A checksum mismatch also shows up here, as a failed read once the data has been inflated.
    if (n < 0) damaged(zip_file_get_error(entry.get()));
    if (n == 0) break;
    // The size in the headers is the archive's own claim; the inflated bytes are counted too.
    if (content.size() + static_cast<std::size_t>(n) > max_size) too_large(name, max_size);
    // Appended only after the check, so `content` never exceeds max_size; an entry of exactly
    // max_size bytes is accepted.
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace Pavona::Users
