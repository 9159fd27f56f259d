#pragma once
// One match of a Regex::Pattern: the matched text and its capture groups, as views into the
// subject. A Match is valid while its subject and its pattern live (moving the pattern is
// fine).
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace Regex {

class Pattern;
namespace Detail {
struct Compiled;
}

class Match {
 public:
  // The number of groups, the whole match (group 0) included.
  std::size_t size() const { return spans_.size(); }

  // Group `i` as text; a group that did not take part gives nothing. An index past the
  // pattern's groups throws std::out_of_range.
  std::optional<std::string_view> group(std::size_t i) const;
  // The named group; an unknown name throws std::out_of_range.
  std::optional<std::string_view> group(std::string_view name) const;

  // The same, with "" for a group that did not take part.
  template <std::integral I>
  std::string_view operator[](I i) const {
    return group(static_cast<std::size_t>(i)).value_or("");
  }
  std::string_view operator[](std::string_view name) const { return group(name).value_or(""); }
  std::string_view operator[](const char* name) const { return (*this)[std::string_view(name)]; }

  // Byte offsets of group `i` in the subject (of the whole match by default).
  std::size_t begin(std::size_t i = 0) const { return spans_.at(i).first; }
  std::size_t end(std::size_t i = 0) const { return spans_.at(i).second; }

  std::string_view str() const { return (*this)[0]; }
  std::string_view subject() const { return subject_; }

 private:
  friend class Pattern;
  Match(std::string_view subject, const Detail::Compiled* compiled) : subject_(subject), compiled_(compiled) {}

  std::string_view subject_;
  const Detail::Compiled* compiled_;
  // Begin and end of each group; npos for a group that did not take part.
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

}  // namespace Regex
