// The translation files shipped in server/locales. English holds every key the server's code
// names (the compiler checks that, server/i18n/text_key.hpp) and the name of every caption
// language.
#include "server/tables/caption_languages.hpp"

#include "tests/support/tree/tree_paths.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace {

namespace json = boost::json;

constexpr std::string_view kPluralSuffix = "_plural";

json::object table(const std::string& code) {
  std::ifstream file(std::filesystem::path(NIMBREL_SHIPPED_LOCALES) / (code + ".json"));
  std::stringstream text;
  text << file.rdbuf();
  json::value value = json::parse(text.str());  // throws for a file that is not JSON
  if (!value.is_object()) throw std::runtime_error(code + ".json is not an object");
  return std::move(value.as_object());
}

// English's counted keys: those it also holds followed by "_plural".
std::set<std::string> counted_keys(const json::object& english) {
  std::set<std::string> out;
  for (const auto& member : english) {
    const std::string_view key = member.key();
    if (key.ends_with(kPluralSuffix)) out.emplace(key.substr(0, key.size() - kPluralSuffix.size()));
  }
  return out;
}

TEST(EnglishTable, HoldsTextsAndTheKeyForOneOfEachCountedKey) {
  const json::object english = table("en-US");
  for (const auto& member : english) {
    EXPECT_TRUE(member.value().is_string() && !member.value().get_string().empty()) << member.key();
  }
  for (const std::string& key : counted_keys(english)) EXPECT_TRUE(english.contains(key)) << key;
}

TEST(EnglishTable, NamesEveryCaptionLanguage) {
  const json::object english = table("en-US");
  for (std::string_view name : Pavona::Tables::CAPTION_LANGUAGE_NAMES) {
    if (name.empty()) continue;  // no preferred language
    EXPECT_TRUE(english.contains(name)) << name;
  }
}

}  // namespace
