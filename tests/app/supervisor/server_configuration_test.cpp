/*
 * Pins down the configuration text for the web server, the private way it is written to disk, and
 * the decision whether the server has to check its tables. That decision compares a stored
 * fingerprint with the current one, which schemaFingerprint computes from the .sql files under
 * config/sql. The text tests start from one sample configuration and change single fields, while
 * the fingerprint tests edit a temporary folder and watch when the digest changes.
 */
#include "app/supervisor/server_configuration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/app/test_files.hpp"

namespace fs = std::filesystem;
using namespace Nimbrel;

namespace {

// Sets only what has to be given. Ports, locale and proxy keep their defaults, so the first test
// below also pins those: 38473 for the web server, 38474 for the database and 38475 for the
// companion.
ServerConfiguration sample() {
  ServerConfiguration c;
  c.checkTables = false;
  // The first key, of 16 characters, becomes pavona_companion_key and the second, of 48, becomes
  // hmac_key. Swapping them would still give well-formed text.
  c.keys = {"abcdEFGH12345678", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL"};
  c.databasePassword = "Pw0123456789abcdefghijklmnopqrst";
  return c;
}

TEST(ServerConfigurationText, WithoutAProxyEndsAfterTheDefaultPreferences) {
  EXPECT_EQ(serverConfigurationText(sample()),
            "db:\n"
            "  user: tessary\n"
            "  password: \"Pw0123456789abcdefghijklmnopqrst\"\n"
            "  host: 127.0.0.1\n"
            "  port: 38474\n"
            "  dbname: pavona\n"
            "check_tables: false\n"
            "port: 38473\n"
            "host_binding: 127.0.0.1\n"
            "domain: 127.0.0.1\n"
            "external_port: 38473\n"
            "https_only: false\n"
            "hmac_key: \"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL\"\n"
            "pavona_companion:\n"
            "  - private_url: \"http://127.0.0.1:38475/companion\"\n"
            "pavona_companion_key: \"abcdEFGH12345678\"\n"
            "statistics_enabled: false\n"
            "use_pubsub_feeds: false\n"
            "default_user_preferences:\n"
            "  locale: zh-CN\n"
            "  dark_mode: dark\n");
}

// The text ends in the digits of the port with no line feed after them, so anything appended later
// would run into the number. In the quoted host a backslash goes before each quote and each
// backslash: odd"host\name becomes odd\"host\\name.
TEST(ServerConfigurationText, WithAProxyEndsWithThePortDigitsAndEscapesTheHost) {
  ServerConfiguration c = sample();
  c.checkTables = true;
  c.proxy = OutboundProxy{"socks5", R"(odd"host\name)", 1080};
  const std::string text = serverConfigurationText(c);
  EXPECT_NE(text.find("check_tables: true\n"), std::string::npos);
  EXPECT_TRUE(
      text.ends_with("  dark_mode: dark\n"
                     "http_proxy:\n"
                     "  type: socks5\n"
                     "  host: \"odd\\\"host\\\\name\"\n"
                     "  port: 1080"))
      << text;
}

TEST(ServerConfigurationText, FollowsTheGivenPorts) {
  ServerConfiguration c = sample();
  // The order is web server, database, companion. The web port appears twice, as port and as
  // external_port.
  c.ports = {40001, 40002, 40003};
  const std::string text = serverConfigurationText(c);
  // The leading line feed in "\nport: 40001" ties the match to the top-level entry, since the
  // database port is indented under db.
  for (const char* line : {"  port: 40002\n", "\nport: 40001\n", "external_port: 40001\n",
                           "private_url: \"http://127.0.0.1:40003/companion\"\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(ServerConfigurationText, GivesTheDefaultLocaleItIsGiven) {
  ServerConfiguration c = sample();
  c.locale = "ja";
  EXPECT_NE(serverConfigurationText(c).find("default_user_preferences:\n  locale: ja\n"), std::string::npos);
}

TEST(ServerConfigurationFile, IsWrittenPrivately) {
  const NimbrelTest::TempFolder folder("nimbrel-config");
  const fs::path file = folder / "config.yml";
  // The file exists beforehand with wider permissions. Opening an existing file leaves its mode as
  // it was, so the writer has to do more than ask for 0600 on creation.
  NimbrelTest::writeText(file, "old");
  ::chmod(file.c_str(), 0644);
  writeServerConfiguration(file, "new");
  EXPECT_EQ(NimbrelTest::modeOf(file), 0600u);
  EXPECT_EQ(NimbrelTest::contentOf(file), "new");
}

class SchemaFingerprint : public ::testing::Test {
 protected:
  // The files are written in the reverse of their name order, so a digest that followed the order
  // of creation would not match the expected one.
  void SetUp() override {
    fs::create_directories(sql_);
    write("videos.sql", "CREATE TABLE videos ();");
    write("channels.sql", "CREATE TABLE channels ();");
  }
  void write(const std::string& name, const std::string& text) { NimbrelTest::writeText(sql_ / name, text); }

  // The two paths below are derived from this member and from each other, so the declarations have
  // to keep this order.
  NimbrelTest::TempFolder temp_{"nimbrel-schema"};
  const fs::path pavona_ = temp_.path();
  const fs::path sql_ = pavona_ / "config" / "sql";
};

// The zero bytes mark where a name or a content ends. Without them a file "a" holding "bc" and a
// file "ab" holding "c" would give the same digest.
TEST_F(SchemaFingerprint, IsTheDigestOfNamesAndContentsInNameOrder) {
  // sha256 of "channels.sql\0CREATE TABLE channels ();\0videos.sql\0CREATE TABLE videos ();\0",
  // worked out with sha256sum.
  EXPECT_EQ(schemaFingerprint(pavona_), "0c69b6649962779217e68f554c3a87d3188cc85fe908cbd72937ec3180d81d97");
}

TEST_F(SchemaFingerprint, ChangesWithEveryTableFileAndOnlyWithThem) {
  const std::optional<std::string> base = schemaFingerprint(pavona_);
  ASSERT_TRUE(base);
  // SHA-256 yields 32 bytes, which are 64 hexadecimal digits.
  ASSERT_EQ(base->size(), 64u);
  const std::vector<std::pair<std::string, std::function<void()>>> unrelated = {
      {"capital extension", [&] { write("more.SQL", "x"); }},
      {"other extension", [&] { write("notes.txt", "x"); }},
      {"no extension", [&] { write("sql", "x"); }},
  };
  // The changes pile up in the folder, and each result is still compared with the first digest.
  for (const auto& [what, change] : unrelated) {
    change();
    EXPECT_EQ(schemaFingerprint(pavona_), base) << what;
  }
  // The order matters: "renamed" needs the users.sql made by "added", and "removed" needs the
  // people.sql made by "renamed". Each digest is compared with the one just before it, so every
  // single step has to show.
  const std::vector<std::pair<std::string, std::function<void()>>> related = {
      {"content", [&] { write("videos.sql", "CREATE TABLE videos (id text);"); }},
      {"added", [&] { write("users.sql", "CREATE TABLE users ();"); }},
      {"hidden", [&] { write(".hidden.sql", ""); }},
      {"renamed", [&] { fs::rename(sql_ / "users.sql", sql_ / "people.sql"); }},
      {"removed", [&] { fs::remove(sql_ / "people.sql"); }},
  };
  std::optional<std::string> previous = base;
  for (const auto& [what, change] : related) {
    change();
    const std::optional<std::string> now = schemaFingerprint(pavona_);
    ASSERT_TRUE(now) << what;
    EXPECT_NE(now, previous) << what;
    previous = now;
  }
}

TEST_F(SchemaFingerprint, IsAbsentWithoutReadableTableFiles) {
  // The directory's name matches the extension but it cannot be read as a file. The two readable
  // files beside it do not save the result: one unreadable entry makes the whole fingerprint
  // absent instead of being left out of it.
  fs::create_directory(sql_ / "folder.sql");
  EXPECT_EQ(schemaFingerprint(pavona_), std::nullopt) << "an entry that cannot be read";
  fs::remove_all(sql_);
  fs::create_directories(sql_);
  write("readme.txt", "x");
  EXPECT_EQ(schemaFingerprint(pavona_), std::nullopt) << "no table files";
  fs::remove_all(pavona_ / "config");
  EXPECT_EQ(schemaFingerprint(pavona_), std::nullopt) << "no folder";
}

struct CheckCase {
  std::string name;
  bool databaseReady;
  std::optional<std::string> stored;
  std::optional<std::string> current;
  bool want;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class ShouldCheckTables : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ShouldCheckTables, ChecksUnlessTheStoredFingerprintMatches) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(shouldCheckTables(c.databaseReady, c.stored, c.current), c.want);
}

// The check is skipped only for a ready database whose stored fingerprint equals the current one.
// Surrounding white space in the stored text is ignored, so " abc\n" matches "abc". A missing
// value on either side leads to the check, which is the slower but careful choice.
INSTANTIATE_TEST_SUITE_P(Cases, ShouldCheckTables,
                         ::testing::Values(CheckCase{"Matching", true, "abc", "abc", false},
                                           CheckCase{"MatchingWithLineFeed", true, " abc\n", "abc", false},
                                           CheckCase{"Different", true, "abd", "abc", true},
                                           CheckCase{"NoDatabase", false, "abc", "abc", true},
                                           CheckCase{"NothingStored", true, std::nullopt, "abc", true},
                                           CheckCase{"NoCurrent", true, "abc", std::nullopt, true},
                                           CheckCase{"EmptyCurrent", true, "", "", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
