#pragma once
// What the ICU-backed writers of the module share: the ICU locale of an interface locale code,
// and a per-thread store of the formatters built for each locale.
#include <unicode/locid.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace I18n::Icu {

// The ICU locale of an interface locale code ("zh-CN", "sr_Cyrl"), in the script of the
// locale's texts ("sr" is Serbian in Latin letters).
icu::Locale locale_of(std::string_view locale);

// Whether ICU has data for the language of `locale`; without it ICU falls back to its root
// locale, whose words are nobody's.
bool has_language(const icu::Locale& locale);

// What `make(locale)` builds, built once per thread for each locale: ICU loads a locale's data
// when a formatter is made, far more work than one use of it. Each `make` keeps its own store.
// The interface names a few dozen locales; a locale beyond the bound is built for its one use.
template <auto make>
const auto& kept_per_thread(std::string_view locale) {
  using Value = decltype(make(locale));
  constexpr std::size_t kKeptLocales = 64;
  thread_local std::map<std::string, Value, std::less<>> kept;
  thread_local Value passing;
  if (const auto found = kept.find(locale); found != kept.end()) return found->second;
  if (kept.size() >= kKeptLocales) return passing = make(locale);
  return kept.emplace(std::string(locale), make(locale)).first->second;
}

}  // namespace I18n::Icu
