/*
 * Looks a text up by exact table match first and falls back to the phrase rules when the table has
 * no entry. Each target but English first reduces the text to its Chinese source, which the
 * Traditional, Japanese and catalogue translations take as their input. The tables are
 * function-local statics that nothing changes once they are built, so reading them takes no lock;
 * the shared transliterator does need one.
 */
#include "app/translations/l10n.hpp"

#include "app/translations/additional_translations.hpp"
#include "app/translations/builtin_tables.hpp"
#include "app/translations/dynamic_translation.hpp"
#include "app/translations/text_edits.hpp"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

namespace Nimbrel::L10n {

// The table of one built-in list.
Table tableOf(const std::vector<Builtin::Pair>& pairs) {
  Table table;
  // emplace keeps the first value when a key is listed twice.
  for (const auto& [key, value] : pairs) table.emplace(key, value);
  return table;
}

namespace {

// ICU's transliterators keep state while they work: one instance, used under a lock.
class HansToHant {
 public:
  HansToHant() {
    UErrorCode status = U_ZERO_ERROR;
    transliterator_.reset(icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
    // With the pointer empty, convert() returns its input as it came instead of failing.
    if (U_FAILURE(status)) transliterator_.reset();
  }

  std::string convert(std::string_view text) {
    if (!transliterator_) return std::string(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    {
      // Only the transliterator is shared between threads; the string being converted belongs to
      // this call.
      std::lock_guard lock(mutex_);
      transliterator_->transliterate(unicode);
    }
    std::string out;
    unicode.toUTF8String(out);
    return out;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<icu::Transliterator> transliterator_;
};

// The source text of `text`: itself unless it is the English form of a known text.
std::string chineseSource(std::string_view text) {
  if (auto chinese = lookup(chineseByEnglish(), text)) return *chinese;
  return translateDynamicToChinese(text);
}

}  // namespace

std::optional<std::string> lookup(const Table& table, std::string_view text) {
  const auto found = table.find(text);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

const Table& english() {
  static const Table table = tableOf(Builtin::englishPairs());
  return table;
}

const Table& chineseByEnglish() {
  static const Table table = [] {
    std::map<std::string_view, std::vector<std::string_view>> keysByEnglish;
    for (const auto& [key, value] : Builtin::englishPairs()) keysByEnglish[value].push_back(key);
    Table byEnglish;
    // An English value shared by two Chinese keys has no single source, so it is left out;
    // chineseSource then tries the reverse rules on it.
    for (const auto& [value, keys] : keysByEnglish)
      if (keys.size() == 1) byEnglish.emplace(value, keys.front());
    return byEnglish;
  }();
  return table;
}

const Table& traditional() {
  static const Table table = [] {
    Table converted;
    // The keys stay Simplified, because t() looks them up with the result of chineseSource; only
    // the values are converted.
    for (const auto& [key, value] : Builtin::englishPairs()) converted.emplace(key, traditionalize(key));
    return converted;
  }();
  return table;
}

std::string traditionalize(std::string_view text) {
  static HansToHant converter;
  // The words Traditional-Chinese readers use for these, applied in this order.
  static constexpr std::pair<std::string_view, std::string_view> kSwaps[] = {
      {"設置", "設定"},         {"視頻", "影片"}, {"緩存", "快取"},
      {"播放列表", "播放清單"}, {"數據", "資料"}, {"本地", "本機"},
  };
  std::string converted = converter.convert(text);
  // The words to replace are written in Traditional characters, so the swaps must follow the
  // transliteration: 视频 becomes 視頻 and then 影片.
  for (const auto& [from, to] : kSwaps) converted = Text::replaceAll(converted, from, to);
  return converted;
}

std::string t(std::string_view text) { return t(text, currentAppLanguage()); }

std::string t(std::string_view text, AppLanguage language) {
  switch (language) {
    // Even Simplified Chinese goes through the reverse lookup, because the text may arrive in its
    // English form.
    case AppLanguage::zhHans: return chineseSource(text);
    case AppLanguage::english:
      if (auto translated = lookup(english(), text)) return *translated;
      return translateDynamic(text);
    case AppLanguage::zhHant: {
      const std::string source = chineseSource(text);
      if (auto translated = lookup(traditional(), source)) return *translated;
      return translateDynamicToTraditional(source);
    }
    case AppLanguage::japanese: {
      const std::string source = chineseSource(text);
      if (auto translated = lookup(JapaneseTranslations::strings(), source)) return *translated;
      return translateDynamicToJapanese(source);
    }
    case AppLanguage::korean:
    case AppLanguage::german:
    case AppLanguage::spanish:
    case AppLanguage::thai: return AdditionalTranslations::translate(chineseSource(text), language);
  }
  // Reached only when `language` holds a value that none of the cases names.
  return std::string(text);
}

}  // namespace Nimbrel::L10n

namespace Nimbrel::JapaneseTranslations {

const L10n::Table& strings() {
  static const L10n::Table table = L10n::tableOf(L10n::Builtin::japanesePairs());
  return table;
}

}  // namespace Nimbrel::JapaneseTranslations
