#include "lib/json/utf8.hpp"

namespace Json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How `text` begins: a well-formed sequence of `length` bytes, or (`valid` false) `length`
// bytes that begin one but break off, which count as one character to replace.
struct Start {
  std::size_t length;
  bool valid;
};

Start start_of(std::string_view text) {
  const auto at = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = at(0);
  if (first < 0x80) return {1, true};
  // The second byte's range excludes overlong forms, surrogates and what lies past U+10FFFF.
  struct Form {
    unsigned char first_low, first_high;
    std::size_t length;
    unsigned char second_low, second_high;
  };
  static constexpr Form kForms[] = {{0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
                                    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F},
                                    {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
                                    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F}};
  for (const Form& form : kForms) {
    if (first < form.first_low || first > form.first_high) continue;
    if (text.size() < 2 || at(1) < form.second_low || at(1) > form.second_high) return {1, false};
    for (std::size_t i = 2; i < form.length; ++i)
      if (i >= text.size() || (at(i) & 0xC0) != 0x80) return {i, false};
    return {form.length, true};
  }
  return {1, false};
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Start start = start_of(text);
    out.append(start.valid ? text.substr(0, start.length) : kReplacement);
    text.remove_prefix(start.length);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Start start = start_of(text);
    if (!start.valid) return false;
    text.remove_prefix(start.length);
  }
  return true;
}

}  // namespace Json
