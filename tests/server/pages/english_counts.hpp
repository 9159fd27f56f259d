#pragma once
// Whether a page text still writes a count in the English short form.
#include <regex>
#include <string>

namespace PageTest {

// "1.2K", "12M", "3B": a number with an English magnitude letter right after it.
inline bool has_english_suffix(const std::string& text) {
  static const std::regex kSuffix(R"([0-9][KMB](?![A-Za-z]))");
  return std::regex_search(text, kSuffix);
}

}  // namespace PageTest
