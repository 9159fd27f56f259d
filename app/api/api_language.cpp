/*
 * Takes a language's `hl` code and its Accept-Language header from the same table row, so the two
 * agree.
 */
#include "app/api/api_language.hpp"

#include <array>

namespace Nimbrel::VideoAPI {

namespace {

struct Row {
  std::string_view hl;
  std::string_view acceptLanguage;
};

// In the order of AppLanguage's cases.
constexpr std::array<Row, 8> kRows{{
    {"zh-CN", "zh-CN,zh;q=0.9"},
    {"zh-TW", "zh-TW,zh-Hant;q=0.9,zh;q=0.8"},
    {"en-US", "en-US,en;q=0.9"},
    {"ja", "ja-JP,ja;q=0.9"},
    {"ko", "ko-KR,ko;q=0.9"},
    {"de", "de-DE,de;q=0.9"},
    {"es", "es-ES,es;q=0.9"},
    {"th", "th-TH,th;q=0.9"},
}};

// The enum's numeric value is the index, so a new case needs its row at the same place in kRows.
const Row& row(AppLanguage language) { return kRows[static_cast<std::size_t>(language)]; }

}  // namespace

std::string_view requestLanguageCode(AppLanguage language) { return row(language).hl; }

std::string_view acceptLanguage(AppLanguage language) { return row(language).acceptLanguage; }

}  // namespace Nimbrel::VideoAPI
