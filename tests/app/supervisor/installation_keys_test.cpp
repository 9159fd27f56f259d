/*
 * Exercises the keys an installation keeps in its data folder, and the password verifier derived
 * for the database. The file tests put chosen text, or nothing, under a temporary root, call a
 * loader and compare the returned keys with what is then on disk. The rule they hold the loaders
 * to is that a usable file is reused, an unusable one is replaced by fresh keys with owner-only
 * access, and a failed replacement throws. The remaining tests need no files: they check the
 * random generator's alphabet and a verifier with a known result.
 */
#include "app/supervisor/installation_keys.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/app/test_files.hpp"

namespace fs = std::filesystem;
using namespace Nimbrel;

namespace {

// Sample keys of exactly the lengths the loader generates, 16 and 48 (10 digits, 26 small letters
// and 12 capitals), so a case can break one property at a time.
const std::string k16 = "abcdEFGH12345678";
const std::string k48 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";

class KeyFiles : public ::testing::Test {
 protected:
  void store(const fs::path& name, const std::string& text) { NimbrelTest::writeText(root_ / name, text); }
  std::string content(const fs::path& name) const { return NimbrelTest::contentOf(root_ / name); }
  mode_t mode(const fs::path& name) const { return NimbrelTest::modeOf(root_ / name); }

  NimbrelTest::TempFolder temp_{"nimbrel-keys"};
  // Initialised from temp_, so it must stay declared after it.
  const fs::path root_ = temp_.path();
};

struct SecretsCase {
  std::string name;
  std::string text;
  bool kept;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It shows a failing case by name instead of dumping its contents.
void PrintTo(const SecretsCase& c, std::ostream* out) { *out << c.name; }

class StoredSecrets : public KeyFiles, public ::testing::WithParamInterface<SecretsCase> {};

TEST_P(StoredSecrets, AreKeptOnlyWhenTheyAreTwoValidKeys) {
  store("secrets.txt", GetParam().text);
  const InstallationKeys keys = loadOrCreateSecrets(root_);
  if (GetParam().kept) {
    EXPECT_EQ(keys.companion, k16);
    // A file that is accepted stays byte for byte as it was, even with extra blank lines or no
    // final line feed.
    EXPECT_EQ(content("secrets.txt"), GetParam().text);
    return;
  }
  EXPECT_EQ(keys.companion.size(), 16u);
  EXPECT_EQ(keys.hmac.size(), 48u);
  EXPECT_TRUE(isAlphanumeric(keys.companion + keys.hmac));
  // Replacement drops both old keys, including a valid one, and writes the canonical form: two
  // lines, each ended by a line feed.
  EXPECT_EQ(content("secrets.txt"), keys.companion + "\n" + keys.hmac + "\n");
  EXPECT_EQ(mode("secrets.txt"), 0600u);
}

// Blank lines are skipped, but exactly two keys must remain. The first must have 16 characters;
// the second may be as short as "abc", yet 100000 letters are refused. A carriage return counts as
// part of its line, so it spoils the key before it.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredSecrets,
    ::testing::Values(SecretsCase{"Canonical", k16 + "\n" + k48 + "\n", true},
                      SecretsCase{"NoFinalLineFeed", k16 + "\n" + k48, true},
                      SecretsCase{"BlankLinesAround", "\n\n" + k16 + "\n\n\n" + k48 + "\n\n", true},
                      SecretsCase{"ShortHmacKeyKept", k16 + "\nabc\n", true},
                      SecretsCase{"ThirdLine", k16 + "\n" + k48 + "\nextra\n", false},
                      SecretsCase{"FifteenCharacters", k16.substr(1) + "\n" + k48 + "\n", false},
                      SecretsCase{"SeventeenCharacters", k16 + "x\n" + k48 + "\n", false},
                      SecretsCase{"CarriageReturns", k16 + "\r\n" + k48 + "\r\n", false},
                      SecretsCase{"OneLine", k16 + "\n", false},
                      SecretsCase{"QuoteInKey", k16 + "\n" + "abc\"def\n", false},
                      SecretsCase{"NotUtf8", k16 + "\n\xff\xfe\n", false}, SecretsCase{"Empty", "", false},
                      SecretsCase{"Huge", k16 + "\n" + std::string(100000, 'a') + "\n", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(KeyFiles, MissingSecretsAreMadeOnceAndThenReused) {
  const InstallationKeys first = loadOrCreateSecrets(root_);
  EXPECT_EQ(mode("secrets.txt"), 0600u);
  const InstallationKeys second = loadOrCreateSecrets(root_);
  EXPECT_EQ(first.companion, second.companion);
  EXPECT_EQ(first.hmac, second.hmac);
}

TEST_F(KeyFiles, TheDatabasePasswordIsMadeOnceAndReplacedWhenUnusable) {
  const std::string password = loadOrCreateDatabasePassword(root_);
  EXPECT_EQ(password.size(), 32u);
  EXPECT_TRUE(isAlphanumeric(password));
  EXPECT_EQ(mode("database-password"), 0600u);
  // The second call must return the stored password, since a new one would no longer match a
  // database set up with the first.
  EXPECT_EQ(loadOrCreateDatabasePassword(root_), password);
  store("database-password", "short\n");
  const std::string replaced = loadOrCreateDatabasePassword(root_);
  EXPECT_NE(replaced, "short");
  EXPECT_EQ(replaced.size(), 32u);
  // 31 letters and a quote make 32 characters, the right length, so only the check of the
  // characters can refuse this one.
  store("database-password", std::string(31, 'a') + "'\n");
  EXPECT_TRUE(isAlphanumeric(loadOrCreateDatabasePassword(root_)));
}

TEST_F(KeyFiles, AKeyFileThatCannotBeReplacedFailsInsteadOfHandingOutUnsavedKeys) {
  // A folder that is not empty stands where the file belongs: it can neither be read as a file nor
  // be replaced by one. Unlike withdrawn permissions, this also stops a test run as root.
  fs::create_directories(root_ / "secrets.txt" / "inside");
  EXPECT_THROW(loadOrCreateSecrets(root_), std::system_error);
  fs::create_directories(root_ / "database-password" / "inside");
  EXPECT_THROW(loadOrCreateDatabasePassword(root_), std::system_error);
}

TEST(RandomAlphanumeric, DrawsEveryCharacterOfTheAlphabetAndNothingElse) {
  EXPECT_EQ(randomAlphanumeric(0), "");
  // With 12400 draws each of the 62 characters is expected about 200 times, so one missing by
  // chance is practically impossible.
  const std::string sample = randomAlphanumeric(std::size_t{62} * 200);
  EXPECT_EQ(sample.size(), 62u * 200u);
  EXPECT_TRUE(isAlphanumeric(sample));
  EXPECT_EQ(std::set<char>(sample.begin(), sample.end()).size(), 62u);
  EXPECT_NE(randomAlphanumeric(48), randomAlphanumeric(48));
}

TEST(ScramVerifier, MatchesAnIndependentComputation) {
  // Worked out with Python's hashlib and hmac for this password, salt 00..0f and 4096 rounds.
  std::string salt;
  // The salt begins with a zero byte, so it is built character by character; a plain C string
  // literal would end there.
  for (char c = 0; c < 16; ++c) salt += c;
  EXPECT_EQ(scramSha256Verifier("Abc123xyz", salt, 4096),
            "SCRAM-SHA-256$4096:AAECAwQFBgcICQoLDA0ODw==$2vf3vAdvYllGRbIQKLoVqvJ9mpn07Wqa1EgBf5wyahE="
            ":PhqshA0H+YHDf9nSelVsw6xx0RRLTA/rUE6XsqoVk2U=");
  // Without a given salt, two verifiers of the same password differ, which shows that the default
  // salt is not a constant.
  EXPECT_NE(scramSha256Verifier("Abc123xyz"), scramSha256Verifier("Abc123xyz"));
}

}  // namespace
