// libFuzzer target for the search box's link shortcut: any typed text. Whatever the text, the
// local target is one path of this server ("/" then no second "/" or "\"), made only of
// bytes that need no escaping in a Location header or an attribute, and a text the shortcut
// takes for a link never throws.
#include "server/pages/search/url_sanitizer.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool safe_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view{"-._~/?&=%+"}.find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)Pavona::UrlSanitizer::is_platform_link(text);
  const std::string target = Pavona::UrlSanitizer::process(text);
  if (target.empty() || target[0] != '/') std::abort();
  if (target.size() > 1 && (target[1] == '/' || target[1] == '\\')) std::abort();
  for (char c : target)
    if (!safe_byte(c)) std::abort();
  return 0;
}
