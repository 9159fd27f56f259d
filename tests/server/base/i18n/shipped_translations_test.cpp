// The translation files shipped in server/locales. English holds every key the server's code
// names (the compiler checks that, server/base/i18n/text_key.hpp) and the name of every caption
// language; each fully translated language holds the same keys, a counted key in each variant
// its plural rule picks, and keeps in every text the placeholders and markup of the English one.
// Every locale the server offers is held to that, so an empty or half-done table fails here.
#include "server/base/i18n/plurals.hpp"

#include "server/base/i18n/locale_names.hpp"
#include "server/base/tables/caption_languages.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// The suffixes a locale's plural rule writes, over counts that reach every index of every rule.
std::set<std::string> plural_suffixes(const std::string& locale) {
  std::set<std::string> out;
  for (std::int64_t n = 0; n <= 1000; ++n) out.insert(Pavona::PLURAL_RESOLVER.get_suffix(locale, n));
  for (std::int64_t n : {1'000'000, 2'000'000, 1'000'001}) out.insert(Pavona::PLURAL_RESOLVER.get_suffix(locale, n));
  return out;
}

// What a translation must keep of a text: each "`x`", each "{{name}}" and each markup tag
// (not a lone "<" as in "< 4 minutes"), in sorted order.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string_view closing;
    if (text.substr(at).starts_with("`x`")) {
      out.emplace_back("`x`");
      at += 2;
      continue;
    }
    const char next = at + 1 < text.size() ? text[at + 1] : ' ';
    const bool tag = text[at] == '<' && (std::isalpha(static_cast<unsigned char>(next)) || next == '/');
    if (text.substr(at).starts_with("{{")) {
      closing = "}}";
    } else if (tag) {
      closing = ">";
    } else {
      continue;
    }
    const std::size_t end = text.find(closing, at);
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(at));
      break;
    }
    out.emplace_back(text.substr(at, end + closing.size() - at));
    at = end + closing.size() - 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string text_of(const json::value& value) { return value.is_string() ? std::string(value.get_string()) : ""; }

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

class ShippedTranslation : public testing::TestWithParam<std::string> {
 protected:
  ShippedTranslation() : english_(table("en-US")), translated_(table(GetParam())) {}

  // The English key whose text `key` translates: a counted key for each of its variants.
  std::string english_key(std::string_view key) const {
    for (const std::string& suffix : suffixes_) {
      if (suffix.empty() || !key.ends_with(suffix)) continue;
      std::string base(key.substr(0, key.size() - suffix.size()));
      if (counted_.contains(base)) return base;
    }
    return std::string(key);
  }

  json::object english_;
  json::object translated_;
  std::set<std::string> counted_ = counted_keys(english_);
  std::set<std::string> suffixes_ = plural_suffixes(GetParam());
};

TEST_P(ShippedTranslation, HoldsEveryEnglishKeyInItsPluralForms) {
  std::set<std::string> want;
  for (const auto& member : english_) {
    const std::string key = member.key();
    if (key.ends_with(kPluralSuffix) && counted_.contains(key.substr(0, key.size() - kPluralSuffix.size()))) continue;
    if (!counted_.contains(key)) {
      want.insert(key);
      continue;
    }
    for (const std::string& suffix : suffixes_) want.insert(key + suffix);
  }
  std::set<std::string> got;
  for (const auto& member : translated_) got.emplace(member.key());
  std::vector<std::string> missing, extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  EXPECT_THAT(missing, testing::IsEmpty());
  EXPECT_THAT(extra, testing::IsEmpty());
}

TEST_P(ShippedTranslation, KeepsThePlaceholdersAndMarkupOfEachText) {
  for (const auto& member : translated_) {
    ASSERT_TRUE(member.value().is_string()) << member.key();
    const std::string text = text_of(member.value());
    EXPECT_FALSE(text.empty()) << member.key();
    const json::value* english = english_.if_contains(english_key(member.key()));
    if (english == nullptr) continue;  // named by the test above
    EXPECT_EQ(placeholders(text), placeholders(text_of(*english))) << member.key() << ": " << text;
  }
}

// Every locale the server offers but English itself.
std::vector<std::string> translated_locales() {
  std::vector<std::string> out;
  for (const Pavona::LocaleName& locale : Pavona::LOCALE_NAMES) {
    if (locale.code != "en-US") out.emplace_back(locale.code);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedTranslation, testing::ValuesIn(translated_locales()), [](const auto& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
