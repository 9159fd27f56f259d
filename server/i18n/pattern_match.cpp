#include "server/i18n/pattern_match.hpp"

#include "server/i18n/i18n.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace I18n {
namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// Compiled patterns live for the process. The cache is filled lazily, so it is locked in case
// a lookup ever runs off the loop thread.
std::mutex cache_mutex;
std::unordered_map<std::string, Code, Hash, std::equal_to<>> cache;

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

const pcre2_code* compiled(std::string_view pattern) {
  std::lock_guard lock(cache_mutex);
  auto it = cache.find(pattern);
  if (it != cache.end()) return it->second.get();

  // Match lengths count characters, so texts are read as UTF-8; a substitute text with
  // invalid UTF-8 is still searched rather than rejected.
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr));
  if (!code) {
    throw Error("Invalid translation pattern \"" + std::string(pattern) + "\": " +
                error_text(error) + " at offset " + std::to_string(offset));
  }
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return cache.emplace(std::string(pattern), std::move(code)).first->second.get();
}

std::size_t utf8_length(std::string_view bytes) {
  std::size_t n = 0;
  for (char c : bytes) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::optional<std::size_t> first_match_length(std::string_view pattern,
                                              std::string_view subject) {
  const pcre2_code* code = compiled(pattern);
  MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
  // An empty view may have no data pointer, which PCRE2 refuses even for length 0.
  const char* bytes = subject.empty() ? "" : subject.data();
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(), 0, 0,
                       data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw Error("Matching translation pattern \"" + std::string(pattern) +
                          "\" failed: " + error_text(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // \K can put the start after the end; such a match has no length.
  if (ovector[1] < ovector[0]) return 0;
  return utf8_length(subject.substr(ovector[0], ovector[1] - ovector[0]));
}

}  // namespace I18n
