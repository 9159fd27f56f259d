/*
 * Works on text alone: one function builds the redirect target of a moved channel, the other
 * searches a live page for a usable video id. They share no state.
 */
#include "server/pages/channels/channel_addresses.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/web/query_params.hpp"

#include <algorithm>

namespace Pavona::Routes::Channels {
namespace {

// "%" belongs to the set so that escapes in the received path pass as they are; without it "%20"
// would turn into "%2520".
constexpr Percent::ByteSet kPathBytes = Percent::kUnreserved | Percent::ByteSet("!$&'()*+,;=:@/%");

bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string moved_channel_target(std::string_view path, const Web::QueryParams& query, std::string_view new_ucid) {
  std::string target = "/channel/" + Percent::encode(new_ucid, Percent::kUnreserved);
  constexpr std::string_view kPrefix = "/channel/";
  if (path.starts_with(kPrefix)) {
    // "/channel/UCa/videos" keeps "/videos", while "/channel/UCa" has no further slash and adds
    // nothing.
    const std::size_t rest = path.find('/', kPrefix.size());
    if (rest != std::string_view::npos) Percent::append_encoded(target, path.substr(rest), kPathBytes);
  }
  if (!query.empty()) target += "?" + query.to_string();
  return target;
}

std::optional<std::string> live_video_id(std::string_view page) {
  constexpr std::string_view kKey = "'VIDEO_ID': \"";
  for (std::size_t at = page.find(kKey); at != std::string_view::npos; at = page.find(kKey, at + 1)) {
    const std::string_view rest = page.substr(at + kKey.size());
    // Eleven id bytes and the closing quote must fit; an id of another length is passed over for
    // the next key.
    if (rest.size() < 12 || rest[11] != '"') continue;
    const std::string_view id = rest.substr(0, 11);
    if (std::all_of(id.begin(), id.end(), is_id_character)) return std::string(id);
  }
  return std::nullopt;
}

}  // namespace Pavona::Routes::Channels
