/*
 * Picks ids out of untrusted text and builds download names, working byte by byte without keeping
 * state. The id searches share one bounds-checked test for an id at a position, and return nothing
 * when no place passes it.
 */
#include "server/pages/watch/page_texts.hpp"

#include "server/content/videos/video_id.hpp"

#include <cstddef>

namespace Pavona::Routes::Embed {
namespace {

constexpr std::size_t kIdLength = Videos::kVideoIdLength;

bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool id_at(std::string_view text, std::size_t at) {
  // The bound comes first because `substr` throws for a position past the end.
  return at < text.size() && Videos::is_video_id(text.substr(at, kIdLength));
}

}  // namespace

std::string clean_list_id(std::string_view list) {
  std::string clean;
  for (char c : list)
    if (is_id_character(c)) clean += c;
  return clean;
}

std::optional<std::vector<std::string>> video_series(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && !id_at(text, start)) ++start;
  if (start >= text.size()) return std::nullopt;
  std::vector<std::string> ids{std::string{text.substr(start, kIdLength)}};
  // `at` stands on the comma after the last id, so each step is 12: with two ids in 23 characters
  // it goes from 11 to 23 and stops.
  for (std::size_t at = start + kIdLength; at < text.size() && text[at] == ',' && id_at(text, at + 1);
       at += kIdLength + 1)
    ids.emplace_back(text.substr(at + 1, kIdLength));
  return ids;
}

std::optional<std::string> live_video_id(std::string_view page) {
  constexpr std::string_view kKey = "\"video_id\":\"";
  for (std::size_t at = page.find(kKey); at != std::string_view::npos; at = page.find(kKey, at + 1)) {
    const std::size_t id = at + kKey.size();
    // The closing quote rejects longer values, whose first 11 characters would otherwise pass as
    // an id.
    if (id_at(page, id) && id + kIdLength < page.size() && page[id + kIdLength] == '"')
      return std::string{page.substr(id, kIdLength)};
  }
  return std::nullopt;
}

}  // namespace Pavona::Routes::Embed

namespace Pavona::Routes::Download {

std::string file_name(std::string_view title, std::string_view id, std::string_view ext) {
  std::string name;
  name.reserve(title.size() + id.size() + ext.size() + 2);
  const auto keep = [&name](std::string_view text) {
    for (char c : text) {
      // Where `char` is signed, UTF-8 bytes from 0x80 up would be negative and dropped as control
      // characters without this cast.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') continue;
      name += c;
    }
  };
  // The parts are filtered separately: "a/b", "id" and "mp4" give "ab-id.mp4".
  keep(title);
  name += '-';
  keep(id);
  name += '.';
  keep(ext);
  return name;
}

}  // namespace Pavona::Routes::Download
