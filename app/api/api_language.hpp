#pragma once
// The request language of the local server's JSON API for each interface language: the `hl`
// query item the server takes as the request's locale, and the Accept-Language header sent
// beside it.
#include "app/translations/app_language.hpp"

#include <string_view>

namespace Nimbrel::VideoAPI {

// "zh-CN", "zh-TW", "en-US", "ja", "ko", "de", "es", "th".
std::string_view requestLanguageCode(AppLanguage language);

// "zh-CN,zh;q=0.9" ... "th-TH,th;q=0.9".
std::string_view acceptLanguage(AppLanguage language);

}  // namespace Nimbrel::VideoAPI
