#pragma once
// Regular expressions (PCRE2 syntax) over UTF-8 text.
//
// A Pattern is compiled once, in UTF mode and with the JIT where the platform has one. A
// pattern the server uses is compiled once per process, on its first use, and shared:
//
//   const Regex::Pattern& size_suffix() {
//     static const Regex::Pattern pattern(R"(=s\d+)");
//     return pattern;
//   }
//
// Matching is const and safe from several threads at once. A subject that is not valid UTF-8
// is no error: no match covers an invalid byte sequence. Offsets are byte offsets.
#include "lib/regex/error.hpp"
#include "lib/regex/match.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Regex {

struct Options {
  bool case_insensitive = false;
  // '^' and '$' also match at line breaks.
  bool multiline = false;
  // '.' also matches a line break.
  bool dot_all = false;
  // White space and '#' comments in the pattern are ignored.
  bool extended = false;
  // \d, \w, \s, \b and POSIX classes follow Unicode properties rather than ASCII.
  bool unicode_classes = false;
};

// Where a match may lie: anywhere from the offset on, starting at the offset, or covering
// everything from the offset to the end of the subject.
enum class Anchor { kNone, kStart, kFull };

class Pattern {
 public:
  // Throws CompileError naming the pattern.
  explicit Pattern(std::string_view pattern, Options options = {});
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;

  // The first match at or after byte `offset`. Throws MatchError when the engine gives up.
  std::optional<Match> match(std::string_view subject, std::size_t offset = 0, Anchor anchor = Anchor::kNone) const;
  bool matches(std::string_view subject, Anchor anchor = Anchor::kNone) const;

  // Every match, left to right, not overlapping. After an empty match the search resumes one
  // character further on.
  std::vector<Match> find_all(std::string_view subject) const;

  using Replacer = std::function<std::string(const Match&)>;
  // The subject with the first match, or every match, replaced by what `replacer` returns.
  std::string replace(std::string_view subject, const Replacer& replacer) const;
  std::string replace_all(std::string_view subject, const Replacer& replacer) const;
  // Every match replaced by `replacement`, in which $1, ${1} and ${name} stand for groups and
  // $$ for a dollar sign.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

  // The pieces between matches, empty ones included; an empty match at the very start or end
  // of the subject does not split. An empty subject gives one empty piece.
  std::vector<std::string_view> split(std::string_view subject) const;

  const std::string& source() const;
  // Capture groups, not counting the whole match.
  std::size_t capture_count() const;
  std::optional<std::size_t> group_index(std::string_view name) const;

 private:
  template <class Visit>
  void each_match(std::string_view subject, Visit&& visit) const;
  std::unique_ptr<Detail::Compiled> compiled_;
};

// `text` with every character that has a meaning in a pattern escaped, so that the result
// matches `text` literally.
std::string escape(std::string_view text);

}  // namespace Regex
