// libFuzzer target for the channel pages' redirect targets: a platform live page (the whole
// input) and a moved channel's request (the input's first line as the path, the second as
// the query, the rest as the new id). Whatever the input, a live page gives nothing or eleven
// id characters, and the moved channel's target is one path of this server made only of
// bytes that a Location header and a path carry as they are.
#include "server/base/web/query_params.hpp"
#include "server/pages/channels/channel_addresses.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool target_byte(char c) {
  return id_character(c) || std::string_view{".~!$&'()*+,;=:@/%?"}.find(c) != std::string_view::npos;
}

std::string_view line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view first = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> id = Pavona::Routes::Channels::live_video_id(input)) {
    if (id->size() != 11) std::abort();
    for (char c : *id)
      if (!id_character(c)) std::abort();
  }
  std::string_view rest = input;
  const std::string_view path = line(rest);
  const Pavona::Web::QueryParams query = Pavona::Web::QueryParams::parse(line(rest));
  const std::string target = Pavona::Routes::Channels::moved_channel_target(path, query, rest);
  if (!target.starts_with("/channel/")) std::abort();
  for (char c : target)
    if (!target_byte(c)) std::abort();
  return 0;
}
