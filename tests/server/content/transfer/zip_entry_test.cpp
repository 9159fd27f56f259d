/*
 * Checks read_zip_entry, which takes an archive's bytes, an entry name and a size cap. Archives
 * come from the zip builder, some of them then cut or altered at chosen bytes. Three outcomes are
 * kept apart: the content, an empty optional when no entry has that name, and an InfoException for
 * damage or too much data. The last test covers an entry whose headers understate its size.
 */
#include "server/content/transfer/zip_entry.hpp"

#include "server/base/errors/exceptions.hpp"
#include "tests/server/content/transfer/zip_builder.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Pavona::Users::read_zip_entry;
using TransferTest::zip_archive;
using TransferTest::ZipEntry;

// 1048576 bytes, the number the expected messages spell out; changing it means changing them too.
constexpr std::size_t kCap = 1 << 20;

std::string text_of(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + "\n";
  text.resize(size);
  return text;
}

struct EntryCase {
  const char* label;
  // A function, so that the archive is built when its test runs and not while the case table is
  // being set up.
  std::function<std::string()> archive;
  std::optional<std::string> want;  // the entry's content; nothing: no such entry
};

class ReadsEntries : public testing::TestWithParam<EntryCase> {};

TEST_P(ReadsEntries, GivesTheNamedEntryWhole) {
  // Comparing optionals keeps an entry with no content apart from an entry that does not exist.
  EXPECT_EQ(read_zip_entry(GetParam().archive(), "newpipe.db", kCap), GetParam().want);
}

// Names must match exactly: a different case, a folder in front or a longer name such as
// newpipe.db-wal does not count. An entry of exactly kCap bytes is still accepted; the refusals
// below include one of kCap + 1.
INSTANTIATE_TEST_SUITE_P(
    Archives, ReadsEntries,
    testing::Values(
        EntryCase{"deflated",
                  [] {
                    return zip_archive({{"newpipe.db", text_of(5000)}});
                  },
                  text_of(5000)},
        EntryCase{"stored",
                  [] {
                    return zip_archive({ZipEntry{"newpipe.db", "SQLite", false}});
                  },
                  "SQLite"},
        EntryCase{"among others",
                  [] {
                    return zip_archive({{"preferences.settings", "x"}, {"newpipe.db", "db"}, {"newpipe.db-wal", "w"}});
                  },
                  "db"},
        EntryCase{"empty entry",
                  [] {
                    return zip_archive({ZipEntry{"newpipe.db", "", false}});
                  },
                  ""},
        EntryCase{"exactly at the cap",
                  [] {
                    return zip_archive({{"newpipe.db", text_of(kCap)}});
                  },
                  text_of(kCap)},
        EntryCase{"no such entry",
                  [] {
                    return zip_archive({{"other.db", "x"}});
                  },
                  std::nullopt},
        EntryCase{"name differs in case",
                  [] {
                    return zip_archive({{"NewPipe.db", "x"}});
                  },
                  std::nullopt},
        EntryCase{"name in a folder",
                  [] {
                    return zip_archive({{"backup/newpipe.db", "x"}});
                  },
                  std::nullopt},
        EntryCase{"no entries at all", [] { return zip_archive({}); }, std::nullopt},
        // libzip reads zero bytes as an archive without entries.
        EntryCase{"empty bytes", [] { return std::string(); }, std::nullopt}),
    [](const auto& info) {
      std::string name = info.param.label;
      // GoogleTest allows only letters, digits and underscores in these names, so "among others"
      // becomes among_others. The cast matters because isalnum is undefined for negative char
      // values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

struct RefusalCase {
  const char* label;
  std::function<std::string()> archive;
  // Only the beginning is compared, which leaves the detail after "Archive is damaged: " free to
  // vary.
  const char* message_start;
};

class RefusesArchives : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesArchives, WithAClearError) {
  // Built outside the try block, so that only the reading is covered by the handler.
  const std::string archive = GetParam().archive();
  try {
    read_zip_entry(archive, "newpipe.db", kCap);
    FAIL() << "accepted";
  } catch (const Pavona::InfoException& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with(GetParam().message_start)) << e.what();
  }
}

std::string cut(std::string text, std::size_t keep) {
  text.resize(keep);
  return text;
}

std::string with_byte(std::string text, std::size_t at, char value) {
  text[at] = value;
  return text;
}

// The first case passes its length of 25 explicitly, because the text contains a null byte that
// would otherwise end it after 15 characters.
INSTANTIATE_TEST_SUITE_P(
    Archives, RefusesArchives,
    testing::Values(RefusalCase{"not a zip", [] { return std::string("SQLite format 3\0 and more", 25); },
                                "Archive is damaged: "},
                    RefusalCase{"end record cut off",
                                [] {
                                  const std::string whole = zip_archive({{"newpipe.db", text_of(300)}});
                                  // The end record is 22 bytes long, so dropping 10 leaves its
                                  // signature in place but the record incomplete.
                                  return cut(whole, whole.size() - 10);
                                },
                                "Archive is damaged: "},
                    RefusalCase{"directory points past the end",
                                [] {
                                  // The offset is little-endian, so byte 19 is its highest: 0x7f
                                  // there moves the directory beyond two thousand million bytes in
                                  // an archive of a few hundred.
                                  const std::string whole = zip_archive({{"newpipe.db", text_of(300)}});
                                  // The directory's offset, the end record's bytes 16 to 19.
                                  return with_byte(whole, whole.size() - 22 + 19, '\x7f');
                                },
                                "Archive is damaged: "},
                    RefusalCase{"wrong checksum",
                                [] {
                                  ZipEntry lying("newpipe.db", text_of(300));
                                  // The data itself stays intact and inflates normally; only the
                                  // checksum comparison can reveal the mismatch.
                                  lying.claimed_crc = 0x12345678;
                                  return zip_archive({lying});
                                },
                                "Archive is damaged: "},
                    RefusalCase{"deflated data damaged",
                                [] {
                                  // The name has 10 characters, so the data starts at byte 40 and
                                  // bytes 45 and 46 are its sixth and seventh.
                                  const std::string whole = zip_archive({{"newpipe.db", text_of(3000)}});
                                  // Inside the compressed data, just after the 30-byte header and the name.
                                  return with_byte(with_byte(whole, 45, '\xff'), 46, '\xff');
                                },
                                "Archive is damaged: "},
                    RefusalCase{"claims more than the cap",
                                [] {
                                  // One byte over the cap, with honest headers, so together with
                                  // the accepted case above it fixes the bound exactly.
                                  return zip_archive({{"newpipe.db", text_of(kCap + 1)}});
                                },
                                "Archive entry \"newpipe.db\" is larger than 1048576 bytes"},
                    RefusalCase{"bomb", [] { return TransferTest::zip_of_zeros("newpipe.db", 64 * kCap); },
                                "Archive entry \"newpipe.db\" is larger than 1048576 bytes"}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A bomb whose headers claim a small size: the inflated bytes are counted, not the claim
// believed. Either the size check or the reader's own consistency check stops it.
TEST(ZipEntry, ABombThatLiesAboutItsSizeIsStoppedWhileInflating) {
  // The entry inflates to 64 MiB but claims 1000 bytes, so comparing the claim with the cap would
  // let it through.
  const std::string archive = TransferTest::zip_of_zeros("newpipe.db", 64 * kCap, 1000);
  // Only the exception type is checked, since either of two checks may fire and their messages
  // differ.
  EXPECT_THROW(read_zip_entry(archive, "newpipe.db", kCap), Pavona::InfoException);
}

}  // namespace
