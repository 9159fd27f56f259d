// libFuzzer target for what the embed page and the download route read of outside text: the
// "playlist" query value, the platform's live-stream page and the download file name. Whatever
// the input, a series holds only 11-character ids found in the text, a live id is 11 id
// characters, and a file name keeps no control character and no path separator.
#include "server/pages/watch/page_texts.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void check_id(std::string_view text, const std::string& id) {
  if (id.size() != 11 || text.find(id) == std::string_view::npos) std::abort();
  for (char c : id)
    if (!id_character(c)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto series = Pavona::Routes::Embed::video_series(text)) {
    if (series->empty()) std::abort();
    for (const std::string& id : *series) check_id(text, id);
  }
  if (const auto live = Pavona::Routes::Embed::live_video_id(text)) check_id(text, *live);
  for (char c : Pavona::Routes::Embed::clean_list_id(text))
    if (!id_character(c)) std::abort();
  const std::string_view half = text.substr(0, size / 2);
  for (char c : Pavona::Routes::Download::file_name(half, "abcdefghijk", text.substr(size / 2))) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') std::abort();
  }
  return 0;
}
