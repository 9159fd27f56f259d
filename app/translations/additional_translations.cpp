/*
 * Loads the JSON catalogues of four languages once per process and translates Chinese source texts
 * with them. A text is first looked up whole; failing that, it is split into a known phrase and
 * its variable part, and the phrase's "{value}" template is looked up and filled. The first shape
 * that matches decides, so the order of the tests in translate matters. A phrase missing from a
 * catalogue falls back to its Chinese key, so a gap raises no error.
 */
#include "app/translations/additional_translations.hpp"

#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/dynamic_translation.hpp"
#include "app/translations/text_edits.hpp"
#include "lib/files/bounded_read.hpp"

#include <glib.h>

#include <array>

namespace Nimbrel::AdditionalTranslations {

namespace {

using namespace L10n::Phrases;
using Text::replaceAll;

constexpr std::string_view kSingular = "单数：";
constexpr std::string_view kPlayer = "播放器：";
constexpr std::string_view kValue = "{value}";
constexpr std::array<AppLanguage, 4> kLanguages{AppLanguage::korean, AppLanguage::german, AppLanguage::spanish,
                                                AppLanguage::thai};
constexpr std::array<std::string_view, 3> kNamedPrefixes{"图标：", "颜色：", "外观："};

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Wraps one catalogue with the fallbacks that translate relies on. It holds only a reference, so
// the catalogue has to outlive it.
class Lookup {
 public:
  explicit Lookup(const Catalog& catalog) : catalog_(catalog) {}

  std::optional<std::string> exact(std::string_view key) const {
    const auto found = catalog_.find(key);
    if (found == catalog_.end()) return std::nullopt;
    return found->second;
  }
  // A phrase's translation, or the phrase.
  std::string phrase(std::string_view key) const { return exact(key).value_or(std::string(key)); }
  // The template for `key` filled with `value`. A missing template is the key itself, unless
  // it is a singular key: then the key is used as it stands, "单数：" and all, which the
  // catalogues are expected never to need.
  std::string filled(std::string_view key, std::string_view value) const {
    return replaceAll(phrase(key), kValue, value);
  }
  // The counted template "{value}" + `unit` for `count`, singular when it is 1.
  std::string counted(std::string_view unit, std::string_view count) const {
    // With the unit " 个视频", the count "1" looks up "单数：{value} 个视频" and "12" looks up "{value}
    // 个视频"; the count then fills the template as it was written, commas included.
    const std::string key = concat({singular(count), kValue, unit});
    return filled(key, count);
  }

  static std::string_view singular(std::string_view count) {
    // A count that is no number has no numeric value, which never equals 1, so it takes the plural
    // key.
    return L10n::numericValue(count) == 1 ? kSingular : std::string_view();
  }

 private:
  const Catalog& catalog_;
};

// Needs a text that framedBy has accepted; for a shorter one the unsigned subtraction would wrap
// around.
std::string_view between(std::string_view text, std::string_view prefix, std::string_view suffix) {
  return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// The length test keeps prefix and suffix from sharing characters: "abc" starts with "ab" and ends
// with "bc", but is shorter than the four characters both need.
bool framedBy(std::string_view text, std::string_view prefix, std::string_view suffix) {
  return text.size() >= prefix.size() + suffix.size() && text.starts_with(prefix) && text.ends_with(suffix);
}

Catalog readCatalog(const std::filesystem::path& file) {
  std::optional<std::string> bytes;
  try {
    bytes = Files::read_bounded(file, kMaxCatalogBytes);
  } catch (const std::exception& error) {
    g_warning("AdditionalTranslations: cannot read %s: %s", file.c_str(), error.what());
    return {};
  }
  std::optional<Catalog> catalog = parseCatalog(*bytes);
  if (!catalog) {
    g_warning("AdditionalTranslations: %s is not an object of strings", file.c_str());
    return {};
  }
  return std::move(*catalog);
}

}  // namespace

Catalogs loadCatalogs(const std::filesystem::path& bundle) {
  Catalogs loaded;
  for (AppLanguage language : kLanguages) {
    const std::string code(languageCode(language));
    // The code serves as both file name and map key. A language whose file failed still gets its
    // entry, with an empty catalogue.
    loaded.emplace(code, readCatalog(bundle / "Translations" / (code + ".json")));
  }
  return loaded;
}

const Catalogs& catalogs() {
  // Initialised once even when several threads call at the same time. A missing bundle is
  // remembered as well: later calls return the same empty result and do not search again.
  static const Catalogs loaded = [] {
    const std::optional<std::filesystem::path> bundle = ResourceBundle::location();
    if (!bundle) {
      g_warning("AdditionalTranslations: the resource bundle %s was not found", ResourceBundle::folderName);
      return Catalogs{};
    }
    return loadCatalogs(*bundle);
  }();
  return loaded;
}

const Catalogs& playerCatalogs() {
  static const Catalogs player = [] {
    Catalogs result;
    for (const auto& [code, catalog] : catalogs()) {
      // Makes the entry before looking for player keys, so a language that has none is still
      // present, with an empty catalogue.
      Catalog& entries = result[code];
      for (const auto& [key, value] : catalog)
        if (key.starts_with(kPlayer)) entries.emplace(key.substr(kPlayer.size()), value);
    }
    return result;
  }();
  return player;
}

std::string translate(std::string_view text, AppLanguage language) {
  static const Catalog empty;
  const Catalogs& all = catalogs();
  const auto found = all.find(languageCode(language));
  return translate(text, found == all.end() ? empty : found->second);
}

// Tries the shapes from top to bottom and returns at the first match. Exact entries come first, so
// a catalogue can override any template for one particular text.
std::string translate(std::string_view text, const Catalog& catalog) {
  const Lookup lookup(catalog);
  if (auto exact = lookup.exact(text)) return *exact;
  for (std::string_view suffix : countedSuffixes)
    if (text.ends_with(suffix)) return lookup.counted(suffix, text.substr(0, text.size() - suffix.size()));
  for (std::string_view prefix : catalogPrefixes) {
    if (!text.starts_with(prefix)) continue;
    std::string rest(text.substr(prefix.size()));
    // After these prefixes the rest is itself a fixed phrase rather than a user's text, so it is
    // translated before it goes into the template; without an entry it stays Chinese.
    for (std::string_view named : kNamedPrefixes)
      if (prefix == named) rest = lookup.exact(rest).value_or(rest);
    return lookup.filled(concat({prefix, kValue}), rest);
  }
  if (framedBy(text, channelOfPrefix, channelOfSuffix))
    return lookup.filled(concat({channelOfPrefix, kValue, channelOfSuffix}),
                         between(text, channelOfPrefix, channelOfSuffix));
  if (text.starts_with(imageCacheUsed))
    return lookup.filled(concat({imageCacheUsed, kValue}), text.substr(imageCacheUsed.size()));
  // The count before the phrase goes through the counted template, so singular and plural are
  // chosen there; the size after it is copied unchanged.
  if (const std::size_t at = text.find(videosAndSize); at != std::string_view::npos)
    return concat({lookup.counted(" 个视频", text.substr(0, at)), " · ", text.substr(at + videosAndSize.size())});
  if (text.starts_with(used))
    return lookup.filled(concat({used, kValue}), replaceAll(text.substr(used.size()), limit, lookup.phrase(limit)));
  // Works from the inside out: the count and size, or the hint about changing quality, are
  // translated first, and the result becomes the value of the outer template.
  if (text.starts_with(cached)) {
    const std::string_view rest = text.substr(cached.size());
    std::string inner;
    if (const std::size_t at = rest.find(videosInTotal); at != std::string_view::npos) {
      inner = concat({lookup.counted(" 个视频", rest.substr(0, at)), lookup.phrase(total),
                      rest.substr(at + videosInTotal.size())});
    } else {
      inner = replaceAll(rest, changeQuality, lookup.phrase(changeQuality));
    }
    return lookup.filled(concat({cached, kValue}), inner);
  }
  if (framedBy(text, portPrefix, portSuffix))
    return lookup.filled(concat({portPrefix, kValue, portSuffix}), between(text, portPrefix, portSuffix));
  if (framedBy(text, deleteFolderPrefix, deleteFolderSuffix))
    return lookup.filled(concat({deleteFolderPrefix, kValue, deleteFolderSuffix}),
                         between(text, deleteFolderPrefix, deleteFolderSuffix));
  if (text.starts_with(deleteCachedPrefix) && text.find(deleteCachedMarker) != std::string_view::npos) {
    std::string_view rest = text.substr(deleteCachedPrefix.size());
    // find_first_not_of gives npos when only spaces are left; the minimum turns that into the
    // length, since removing more than the view holds is undefined.
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
    const std::string_view count = rest.substr(0, rest.find(' '));
    // The singular marker stands in front of the whole key, prefix included, unlike the count,
    // which sits in the middle of it.
    return lookup.filled(concat({Lookup::singular(count), deleteCachedPrefix, kValue, deleteCachedMarker}), count);
  }
  for (std::string_view suffix : qualitySuffixes)
    if (text.ends_with(suffix)) return concat({text.substr(0, text.size() - suffix.size()), lookup.phrase(suffix)});
  for (std::string_view suffix : launchSuffixes)
    if (text.ends_with(suffix))
      return lookup.filled(concat({kValue, suffix}), text.substr(0, text.size() - suffix.size()));
  if (const std::size_t at = text.find(startFailed); at != std::string_view::npos)
    return concat({text.substr(0, at), lookup.phrase(startFailed), text.substr(at + startFailed.size())});
  // The phrase has to be followed directly by a line break. Whatever comes from the break on, such
  // as an error's details, is kept untranslated.
  for (std::string_view store : unreadableStores)
    if (text.starts_with(store) && text.substr(store.size()).starts_with("\n"))
      return concat({lookup.phrase(store), text.substr(store.size())});
  return std::string(text);
}

}  // namespace Nimbrel::AdditionalTranslations
