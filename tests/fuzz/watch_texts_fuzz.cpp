// libFuzzer target for what the watch page and its routes read of outside text: the "index" and
// "list" query values and the platform's "Location" for a video list. Whatever the input, an
// index reads back as the digits it came from, a list id keeps only id characters, and a local
// target starts with exactly one "/" and never with "/\", so it cannot name another host.
#include "server/pages/watch/watch_texts.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto index = Pavona::Frontend::WatchPage::parse_index(text)) {
    if (text.find(std::to_string(*index < 0 ? -static_cast<std::int64_t>(*index) : *index)) == std::string_view::npos)
      std::abort();
  }
  for (char c : Pavona::Frontend::WatchPage::clean_playlist_id(text)) {
    const bool id = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!id) std::abort();
  }
  const std::string target = Pavona::Frontend::WatchPage::local_target(text);
  if (target.empty() || target[0] != '/') std::abort();
  if (target.size() > 1 && (target[1] == '/' || target[1] == '\\')) std::abort();
  return 0;
}
