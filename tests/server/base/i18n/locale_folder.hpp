#pragma once
// A throw-away locales folder holding a file for every interface locale: "{}" unless the
// test gives the file's text, or leaves the file out.
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace TestSupport {

// Locale code to the text of its file.
using LocaleTexts = std::map<std::string, std::string>;

class LocaleFolder {
 public:
  explicit LocaleFolder(const LocaleTexts& texts, const std::set<std::string>& left_out = {});
  ~LocaleFolder();
  LocaleFolder(const LocaleFolder&) = delete;
  LocaleFolder& operator=(const LocaleFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace TestSupport
