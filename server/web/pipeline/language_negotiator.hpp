#pragma once
// Picks the interface locale that best fits a browser's Accept-Language header.
//
// The header's language ranges are taken in order of their quality (q=0 ranges never match;
// equal qualities keep the header's order). For each range the first locale code that fits
// wins, tried in this order: the same tag (letter case, and "_" against "-", not counting);
// the range's primary language alone ("de-AT" finds "de"); a code of that primary language
// ("en" finds "en-US"). "*" and malformed ranges are skipped. Only the first kMaxRanges ranges
// of a header are read, and a header longer than kMaxHeaderSize is cut at its last range
// separator before that size.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pipeline {

class LanguageNegotiator {
 public:
  static constexpr std::size_t kMaxHeaderSize = 4096;
  static constexpr std::size_t kMaxRanges = 64;

  explicit LanguageNegotiator(std::vector<std::string> codes);

  // The code (as given to the constructor) that fits best, or nothing.
  std::optional<std::string> best(std::string_view accept_language) const;

 private:
  struct Code {
    std::string tag;      // lower case, "_" written as "-"
    std::string primary;  // the tag up to its first "-"
  };
  std::optional<std::size_t> match(std::string_view range) const;

  std::vector<std::string> codes_;
  std::vector<Code> keys_;
};

}  // namespace Pavona::Pipeline
