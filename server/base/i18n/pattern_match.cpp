#include "server/base/i18n/pattern_match.hpp"

#include "lib/regex/pattern.hpp"
#include "server/base/i18n/i18n.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace I18n {
namespace {

struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Compiled patterns live for the process. The cache is filled lazily, so it is locked in case
// a lookup ever runs off the loop thread.
std::mutex cache_mutex;
std::unordered_map<std::string, Regex::Pattern, Hash, std::equal_to<>> cache;

const Regex::Pattern& compiled(std::string_view pattern) {
  std::lock_guard lock(cache_mutex);
  auto it = cache.find(pattern);
  if (it != cache.end()) return it->second;
  try {
    return cache.emplace(std::string(pattern), Regex::Pattern(pattern)).first->second;
  } catch (const Regex::CompileError& e) {
    throw Error("Invalid translation pattern \"" + std::string(pattern) + "\": " + e.reason() + " at offset " +
                std::to_string(e.offset()));
  }
}

std::size_t utf8_length(std::string_view bytes) {
  std::size_t n = 0;
  for (char c : bytes) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::optional<std::size_t> first_match_length(std::string_view pattern, std::string_view subject) {
  const Regex::Pattern& code = compiled(pattern);
  std::optional<Regex::Match> match;
  try {
    match = code.match(subject);
  } catch (const Regex::MatchError& e) {
    throw Error("Matching translation pattern \"" + std::string(pattern) + "\" failed: " + e.reason());
  }
  if (!match) return std::nullopt;
  // \K can put the start after the end; such a match has no length.
  if (match->end() < match->begin()) return 0;
  return utf8_length(subject.substr(match->begin(), match->end() - match->begin()));
}

}  // namespace I18n
