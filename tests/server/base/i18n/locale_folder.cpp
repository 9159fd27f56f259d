/*
 * Creates a temporary directory with mkdtemp, writes one JSON file per LOCALE_NAMES entry, and
 * deletes the directory with the object.
 */
#include "tests/server/base/i18n/locale_folder.hpp"

#include "server/base/i18n/locale_names.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace TestSupport {

LocaleFolder::LocaleFolder(const LocaleTexts& texts, const std::set<std::string>& left_out) {
  std::string pattern = (std::filesystem::temp_directory_path() / "locales-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  for (const auto& locale : Pavona::LOCALE_NAMES) {
    std::string code(locale.code);
    // Being left out wins over a text given for the same code.
    if (left_out.contains(code)) continue;
    auto given = texts.find(code);
    std::ofstream(path_ / (code + ".json")) << (given != texts.end() ? given->second : "{}");
  }
}

LocaleFolder::~LocaleFolder() {
  // With the error_code overload, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace TestSupport
