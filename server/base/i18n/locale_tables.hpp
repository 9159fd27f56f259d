#pragma once
// The translation tables of the interface locales, read from their files once at start.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace boost::json {
class object;
class value;
}  // namespace boost::json

namespace Pavona {

// A translation file that is missing, unreadable, not one JSON document, or whose top-level
// value is not an object. The message names the file's path.
class LocaleFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Locale code to translation table, in the order of LOCALE_NAMES. A table holds the members
// of its file's top-level object in file order: key to a text, or to an object of pattern
// to text.
class LocaleTables {
 public:
  LocaleTables() noexcept;
  LocaleTables(LocaleTables&&) noexcept;
  LocaleTables& operator=(LocaleTables&&) noexcept;
  ~LocaleTables();

  // Reads "<folder>/<code>.json" for every locale of LOCALE_NAMES, in that order. Throws
  // LocaleFileError at the first file that fails; the files after it are not read.
  static LocaleTables load(const std::filesystem::path& folder);

  // The table of a locale code (compared exactly), or null when there is none.
  const boost::json::object* find(std::string_view code) const;

  // The value that the translation of the English key number `key` (I18n::Generated::
  // kEnglishKeys) into `code` reads: the locale's own, else the English table's (also for a
  // code without a table); null when the English table lacks the key. A locale's values are
  // found once, when it is first asked for.
  const boost::json::value* translation_of(std::string_view code, std::size_t key) const;

  std::size_t size() const;

  // The locale codes in table order: the languages the server offers for negotiation.
  std::vector<std::string_view> codes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's translation tables: empty until the start-up assigns the loaded tables
// (from "locales" in the working directory); read-only afterwards.
extern LocaleTables LOCALE_TABLES;

}  // namespace Pavona
