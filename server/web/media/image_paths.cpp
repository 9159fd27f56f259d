/*
 * Builds the upstream paths for the image routes and decides which requests may go upstream at
 * all. Decoded parameters are escaped piece by piece through path_segment, while paths that are
 * still encoded are passed on unchanged once fits_request_line accepts them. An empty optional is
 * the refusal, which the image routes answer with 400.
 */
#include "server/web/media/image_paths.hpp"

#include "lib/percent/percent.hpp"

#include <algorithm>

namespace Pavona::Routes::Images {

namespace {

// What a path segment may hold unescaped: unreserved bytes, sub-delimiters, ":" and "@".
constexpr Percent::ByteSet kSegment = Percent::kUnreserved | Percent::ByteSet("!$&'()*+,;=:@");

bool fits_request_line(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x7f;
  });
}

}  // namespace

bool is_storyboard_authority(std::string_view authority) {
  // The size checks come first so that both index reads stay in range: "i" and "i9" pass, "i10"
  // does not.
  if (authority.empty() || authority.size() > 2 || authority[0] != 'i') return false;
  return authority.size() == 1 || (authority[1] >= '0' && authority[1] <= '9');
}

std::string path_segment(std::string_view decoded) {
  // Dots are unreserved, so encode would keep ".." as it is; here it becomes "%2E%2E". An empty
  // segment also takes this branch and stays empty.
  if (std::all_of(decoded.begin(), decoded.end(), [](char c) { return c == '.'; })) {
    std::string out;
    for (std::size_t i = 0; i < decoded.size(); ++i) out += "%2E";
    return out;
  }
  return Percent::encode(decoded, kSegment);
}

std::string storyboard_target(std::string_view id, std::string_view storyboard, std::string_view index,
                              const Web::QueryParams& query) {
  std::string target = "/sb/";
  target += path_segment(id);
  target += '/';
  target += path_segment(storyboard);
  target += '/';
  target += path_segment(index);
  target += '?';
  target += query.to_string();
  return target;
}

std::string thumbnail_target(std::string_view id, std::string_view name) {
  std::string target = "/vi/";
  target += path_segment(id);
  target += '/';
  target += path_segment(name);
  return target;
}

std::optional<std::string> ggpht_target(std::string_view request_path) {
  constexpr std::string_view kPrefix = "/ggpht";
  if (!request_path.starts_with("/ggpht/") || !fits_request_line(request_path)) return std::nullopt;
  // The prefix is cut without its closing slash, so "/ggpht/abc" gives "/abc", still a rooted
  // path.
  std::string_view rest = request_path.substr(kPrefix.size());
  return std::string(rest);
}

std::optional<std::string> relayed_target(std::string_view request_target) {
  if (request_target.empty() || request_target[0] != '/' || !fits_request_line(request_target)) return std::nullopt;
  return std::string(request_target);
}

}  // namespace Pavona::Routes::Images
