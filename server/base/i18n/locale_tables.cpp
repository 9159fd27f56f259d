/*
 * Loads one JSON table per interface locale and answers lookups by locale code and by key number.
 * load reads and parses the files into an Impl, whose tables then stay unchanged, so pointers into
 * them can be handed out. find returns a whole table, while translation_of goes through a
 * per-locale list of value pointers that is built on first use. Both turn the code into a table
 * number with Impl::table_of, which keeps a small memory per thread.
 */
#include "server/base/i18n/locale_tables.hpp"

#include "server/base/i18n/english_keys.hpp"
#include "server/base/i18n/json_kind.hpp"
#include "server/base/i18n/locale_names.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parser.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace Pavona {

// Has no Impl until loaded tables are assigned; until then find and translation_of give null, size
// gives 0 and codes an empty list.
LocaleTables LOCALE_TABLES;

namespace {

// Together with std::equal_to<>, is_transparent lets the index be searched with a string_view,
// without building a std::string for each lookup.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Tells loaded sets of tables apart, also one loaded where a freed one was.
std::atomic<std::uint64_t> loads{0};

// The values of the English keys in one locale.
struct Translations {
  // Guards the filling of values: threads that ask for the same locale at once wait until one of
  // them has built the list.
  std::once_flag found;
  // Runs parallel to kEnglishKeys, with null where the English table lacks the key. The values
  // belong to the tables of the same Impl.
  std::vector<const boost::json::value*> values;
};

}  // namespace

// Lives on the heap behind LocaleTables, so moving a LocaleTables leaves the Impl where it is and
// the pointers into its tables stay good.
struct LocaleTables::Impl {
  std::vector<std::pair<std::string, boost::json::object>> tables;
  std::unordered_map<std::string, std::size_t, TransparentHash, std::equal_to<>> index;
  // Set from the counter, which gives 1 to the first load; the 0 in a fresh Last therefore matches
  // no loaded set.
  std::uint64_t load = 0;
  std::size_t english = kNone;
  // One per table, in table order.
  std::unique_ptr<Translations[]> translations;

  // The table of `code`, or kNone. A page asks for one locale many times over: the last code
  // asked for on this thread is remembered.
  std::size_t table_of(std::string_view code) const {
    struct Last {
      std::uint64_t load = 0;
      std::string code;
      std::size_t table = kNone;
    };
    thread_local Last last;
    // The load number is compared as well as the code, since the memory is shared by all sets used
    // on this thread. A code without a table is remembered too, as kNone.
    if (last.load == load && last.code == code) return last.table;
    auto it = index.find(code);
    last.load = load;
    last.code.assign(code);
    last.table = it == index.end() ? kNone : it->second;
    return last.table;
  }
};

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw LocaleFileError("Cannot read translation file " + path.string() + ": " + std::strerror(errno));
  }
  std::string text;
  char buffer[16384];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // fread returns 0 both at the end and on an error, so ferror has to tell them apart. errno is
  // saved before fclose, which may change it.
  int error = std::ferror(file) != 0 ? errno : 0;
  std::fclose(file);
  if (error != 0) {
    throw LocaleFileError("Cannot read translation file " + path.string() + ": " + std::strerror(error));
  }
  return text;
}

boost::json::object parse_table(const std::filesystem::path& path, const std::string& text) {
  boost::json::parse_options options;
  // Sets how deeply arrays and objects may nest; a deeper document fails through ec like any other
  // invalid JSON.
  options.max_depth = 1024;
  boost::json::parser parser({}, options);
  boost::system::error_code ec;
  // write() insists on one complete document: trailing text other than white space fails.
  parser.write(text.data(), text.size(), ec);
  if (ec) {
    throw LocaleFileError("Invalid JSON in translation file " + path.string() + ": " + ec.message());
  }
  boost::json::value doc = parser.release();
  if (!doc.is_object()) {
    throw LocaleFileError("Translation file " + path.string() + " must hold a JSON object, not " +
                          I18n::kind_name(doc));
  }
  return std::move(doc.get_object());
}

}  // namespace

// Defaulted here rather than in the header because destroying a unique_ptr<Impl> needs the
// complete Impl.
LocaleTables::LocaleTables() noexcept = default;
LocaleTables::LocaleTables(LocaleTables&&) noexcept = default;
LocaleTables& LocaleTables::operator=(LocaleTables&&) noexcept = default;
LocaleTables::~LocaleTables() = default;

LocaleTables LocaleTables::load(const std::filesystem::path& folder) {
  LocaleTables loaded;
  loaded.impl_ = std::make_unique<Impl>();
  loaded.impl_->load = ++loads;
  loaded.impl_->tables.reserve(LOCALE_NAMES.size());
  for (const LocaleName& locale : LOCALE_NAMES) {
    std::filesystem::path path = folder / (std::string(locale.code) + ".json");
    std::string text = read_file(path);
    loaded.impl_->tables.emplace_back(std::string(locale.code), parse_table(path, text));
    loaded.impl_->index.emplace(locale.code, loaded.impl_->tables.size() - 1);
  }
  // Needed before the first translation_of, which gives null for every key while english is kNone.
  loaded.impl_->english = loaded.impl_->table_of("en-US");
  // Allocated once at its final size: a once_flag can be neither copied nor moved, so the array
  // could not grow later.
  loaded.impl_->translations = std::make_unique<Translations[]>(loaded.impl_->tables.size());
  return loaded;
}

// The table belongs to this set, so the pointer ends with it, also when another set is assigned
// over it.
const boost::json::object* LocaleTables::find(std::string_view code) const {
  if (!impl_) return nullptr;
  const std::size_t table = impl_->table_of(code);
  return table == kNone ? nullptr : &impl_->tables[table].second;
}

const boost::json::value* LocaleTables::translation_of(std::string_view code, std::size_t key) const {
  if (!impl_ || impl_->english == kNone) return nullptr;
  std::size_t table = impl_->table_of(code);
  // Done before the slot is chosen, so all unknown codes share the list of the English table.
  if (table == kNone) table = impl_->english;
  Translations& translations = impl_->translations[table];
  std::call_once(translations.found, [&] {
    const boost::json::object& english = impl_->tables[impl_->english].second;
    const boost::json::object& own = impl_->tables[table].second;
    translations.values.reserve(I18n::Generated::kEnglishKeys.size());
    for (std::string_view name : I18n::Generated::kEnglishKeys) {
      const boost::json::value* value = english.if_contains(name);
      // The English table decides whether a key exists: if it lacks the key, the entry is null
      // even when the locale has a value. If "de" lacks a key that English has, the entry points
      // to the English value.
      if (value && table != impl_->english) {
        if (const boost::json::value* translated = own.if_contains(name)) value = translated;
      }
      translations.values.push_back(value);
    }
  });
  return key < translations.values.size() ? translations.values[key] : nullptr;
}

std::size_t LocaleTables::size() const { return impl_ ? impl_->tables.size() : 0; }

// The views point into the strings of this set's tables and must not outlive it.
std::vector<std::string_view> LocaleTables::codes() const {
  std::vector<std::string_view> out;
  if (!impl_) return out;
  out.reserve(impl_->tables.size());
  for (const auto& entry : impl_->tables) out.emplace_back(entry.first);
  return out;
}

}  // namespace Pavona
