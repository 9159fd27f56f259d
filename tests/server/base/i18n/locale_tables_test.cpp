/*
 * Loads whole locale folders through LocaleTables::load and checks both the tables that come out
 * and the errors that stop a load. Most tests build a LocaleFolder in which one file is special
 * and the rest hold an empty object, so a failure can be traced to that file. The refusal tests go
 * through load_error, which turns the outcome into a string to match. The last test loads the
 * shipped folder instead.
 */
#include "server/base/i18n/locale_tables.hpp"

#include "server/base/i18n/locale_names.hpp"
#include "tests/server/base/i18n/locale_folder.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json/object.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Pavona::LocaleFileError;
using Pavona::LocaleTables;
using testing::HasSubstr;
using TestSupport::LocaleFolder;
using TestSupport::LocaleTexts;

// Catches LocaleFileError only, so another exception type escapes and fails the calling test
// instead of passing as a refusal.
std::string load_error(const LocaleFolder& folder) {
  try {
    LocaleTables::load(folder.path());
  } catch (const LocaleFileError& e) {
    return e.what();
  }
  return "loaded";
}

TEST(LocaleTables, OneTablePerLocaleInTableOrder) {
  LocaleFolder folder(LocaleTexts{{"de", R"({"Search": "Suche"})"}});
  LocaleTables tables = LocaleTables::load(folder.path());

  ASSERT_EQ(tables.size(), 55u);
  std::vector<std::string_view> want;
  want.reserve(Pavona::LOCALE_NAMES.size());
  for (const auto& locale : Pavona::LOCALE_NAMES) want.push_back(locale.code);
  EXPECT_EQ(tables.codes(), want);

  // A locale whose file is an empty object still has a table, as lmo shows, while a code outside
  // the list gives null. The code is not cut at its dash: de-DE does not find de.
  ASSERT_NE(tables.find("de"), nullptr);
  EXPECT_EQ(tables.find("de")->at("Search").as_string(), "Suche");
  ASSERT_NE(tables.find("lmo"), nullptr);
  EXPECT_TRUE(tables.find("lmo")->empty());
  EXPECT_EQ(tables.find("xx"), nullptr);
  EXPECT_EQ(tables.find("de-DE"), nullptr);
}

TEST(LocaleTables, KeepsTheMembersInFileOrder) {
  // The keys are deliberately not in alphabetical order, so a container that sorts them would fail
  // here. The object value shows that a member need not be a string.
  LocaleFolder folder(LocaleTexts{{"en-US", R"({"zebra": "z", "apple": "a", "mango": {"^1$": "one"}})"}});
  LocaleTables tables = LocaleTables::load(folder.path());

  std::vector<std::string> keys;
  for (const auto& member : *tables.find("en-US")) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"zebra", "apple", "mango"}));
}

struct BadFile {
  std::string name;
  std::string text;
  std::string want_in_message;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const BadFile& c) { return out << c.name; }

class LocaleTablesRefuse : public testing::TestWithParam<BadFile> {};

TEST_P(LocaleTablesRefuse, NamingTheFile) {
  LocaleFolder folder(LocaleTexts{{"fr", GetParam().text}});
  std::string message = load_error(folder);
  EXPECT_THAT(message, HasSubstr((folder.path() / "fr.json").string()));
  EXPECT_THAT(message, HasSubstr(GetParam().want_in_message));
}

// The last two rows are valid JSON whose top level is not an object, so they expect a message
// about the type found. The row names become test names, so they must be unique and free of spaces
// and dashes.
INSTANTIATE_TEST_SUITE_P(Files, LocaleTablesRefuse,
                         testing::Values(BadFile{"Truncated", R"({"Search": "Rech)", "Invalid JSON"},
                                         BadFile{"Empty", "", "Invalid JSON"},
                                         BadFile{"NotJson", "Search = Recherche", "Invalid JSON"},
                                         BadFile{"SecondObject", R"({"a": "b"} {"c": "d"})", "Invalid JSON"},
                                         BadFile{"TrailingText", R"({"a": "b"} x)", "Invalid JSON"},
                                         BadFile{"Array", R"(["Search"])", "not an array"},
                                         BadFile{"Text", R"("Search")", "not a string"}),
                         [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST(LocaleTables, TrailingWhiteSpaceIsAccepted) {
  LocaleFolder folder(LocaleTexts{{"fr", "{\"a\": \"b\"}\n\t \r\n"}});
  EXPECT_EQ(load_error(folder), "loaded");
}

TEST(LocaleTables, StopsAtTheFirstFailingFile) {
  // "lmo" comes before "zh-TW": loading stops there and never reaches the broken later file.
  LocaleFolder folder(LocaleTexts{{"zh-TW", "not json"}}, {"lmo"});
  std::string message = load_error(folder);
  EXPECT_THAT(message, HasSubstr((folder.path() / "lmo.json").string()));
  EXPECT_THAT(message, HasSubstr("No such file or directory"));
  EXPECT_THAT(message, testing::Not(HasSubstr("zh-TW")));
}

TEST(LocaleTables, UnreadableFileIsRefused) {
  // Leaving out ar.json frees its name for the directory made next. As ar is first in the table,
  // no earlier file is involved.
  LocaleFolder folder({}, {"ar"});
  // On Linux a directory can be opened for reading and fails only when it is read, so a check of
  // the open alone would not notice it.
  std::filesystem::create_directory(folder.path() / "ar.json");
  EXPECT_THAT(load_error(folder), HasSubstr((folder.path() / "ar.json").string()));
}

TEST(LocaleTables, ShippedFilesLoad) {
  LocaleTables tables = LocaleTables::load(NIMBREL_SHIPPED_LOCALES);
  ASSERT_EQ(tables.size(), 55u);
  const boost::json::object* english = tables.find("en-US");
  ASSERT_NE(english, nullptr);
  for (const char* key : {"auto", "Search", "dmca_content"}) {
    EXPECT_TRUE(english->contains(key)) << key;
  }
  for (const auto& member : *english) {
    EXPECT_TRUE(member.value().is_string() || member.value().is_object()) << member.key();
  }
}

}  // namespace
