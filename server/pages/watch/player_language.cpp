#include "server/pages/watch/player_language.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace Pavona::Frontend {
namespace {

// The translations in video.js's "dist/lang" folder, sorted.
constexpr std::array<std::string_view, 49> kLanguages = {
    "ar", "ba", "bg", "bn", "ca", "cs", "cy",    "da",      "de",      "el",   "en", "es", "et",
    "eu", "fa", "fi", "fr", "gd", "gl", "he",    "hi",      "hr",      "hu",   "it", "ja", "ko",
    "lv", "nb", "nl", "nn", "oc", "pl", "pt-BR", "pt-PT",   "ro",      "ru",   "sk", "sl", "sr",
    "sv", "te", "th", "tr", "uk", "vi", "zh-CN", "zh-Hans", "zh-Hant", "zh-TW"};

bool same_code(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto fold = [](char c) {
      return c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    return fold(x) == fold(y);
  });
}

// The video.js translation for `locale`, looked up among all.
std::string_view find_language(std::string_view locale) {
  for (std::string_view code : kLanguages)
    if (same_code(code, locale)) return code == "en" ? std::string_view{} : code;
  const std::string_view language = locale.substr(0, locale.find_first_of("-_"));
  for (std::string_view code : kLanguages)
    if (same_code(code.substr(0, code.find('-')), language)) return code == "en" ? std::string_view{} : code;
  return {};
}

}  // namespace

std::string_view player_language(std::string_view locale) {
  // Pages in a row mostly share their locale: the last answer is looked at first.
  thread_local std::string last_locale;
  thread_local std::string_view last_code;
  thread_local bool answered = false;
  if (answered && locale == last_locale) return last_code;
  last_code = find_language(locale);
  last_locale.assign(locale);
  answered = true;
  return last_code;
}

}  // namespace Pavona::Frontend
