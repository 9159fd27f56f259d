/*
 * Turns the alternative forms of a playback request into redirects and answers the preflight, so
 * no media passes through these handlers. The path form is split into names and values and rebuilt
 * as a query, whereas the DASH handlers pass on their query or the rest of their path. Each
 * handler allows any origin, since players on other sites must be able to read the redirect too.
 */
#include "server/web/media/video_playback.hpp"

#include "lib/percent/percent.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Routes::VideoPlayback {

namespace {

using Core::Task;

constexpr std::string_view kPathFormPrefix = "/videoplayback/";
constexpr std::string_view kDashPrefix = "/api/manifest/dash/id";

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Every "mime/<word>/<word>" keeps its value's slash as "%2F", so the value stays one segment.
std::string escape_mime_slashes(std::string_view path) {
  std::string out;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t found = path.find("mime/", at);
    if (found == std::string_view::npos) break;
    std::size_t i = found + 5;
    const std::size_t type_start = i;
    while (i < path.size() && word_char(path[i])) ++i;
    const std::size_t slash = i;
    std::size_t j = slash + 1;
    while (j < path.size() && word_char(path[j])) ++j;
    // The bounds test on `slash` comes before the read, as the type may run to the end of the
    // path. For "mime/audio/x-wav" the second word stops at "x", and "-wav" is copied by a later
    // append.
    if (slash > type_start && slash < path.size() && path[slash] == '/' && j > slash + 1) {
      out.append(path.substr(at, slash - at)).append("%2F").append(path.substr(slash + 1, j - slash - 1));
      at = j;
    } else {
      out.append(path.substr(at, found + 5 - at));
      at = found + 5;
    }
  }
  out.append(path.substr(at));
  return out;
}

void allow_any_origin(Http::Context& ctx) { ctx.response().set_header("Access-Control-Allow-Origin", "*"); }

}  // namespace

Task<std::string> get_video_playback_path(Http::Context& ctx) {
  std::string_view path = ctx.request().path();
  if (path.starts_with(kPathFormPrefix)) path.remove_prefix(kPathFormPrefix.size());
  // A trailing slash would otherwise add an empty piece and upset the pairing of names and values.
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string escaped = escape_mime_slashes(path);

  std::vector<std::string_view> pieces;
  // The pieces are views into `escaped`, which therefore has to stay unchanged until they are used
  // up.
  std::string_view rest = escaped;
  while (true) {
    const std::size_t slash = rest.find('/');
    pieces.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // An empty path still yields one empty piece, so it is refused here as well. An empty segment
  // counts as a piece: "a//b/1" gives "a" an empty value.
  if (pieces.size() % 2 != 0) throw Http::Refusal(400, "Every name in a /videoplayback/ path needs a value.");

  // Items in first-seen order of their names, a repeated name adding a value to its item.
  std::vector<std::pair<std::string, std::vector<std::string>>> items;
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    std::string name{pieces[i]};
    // Decoding undoes the "%2F" from above, and the query encoder below writes it again:
    // "id/1/mime/video/mp4" ends as "id=1&mime=video%2Fmp4". Names are not decoded.
    std::string value = Percent::form_decode(pieces[i + 1]);
    auto item = std::find_if(items.begin(), items.end(), [&](const auto& it) { return it.first == name; });
    if (item == items.end()) {
      items.emplace_back(std::move(name), std::vector<std::string>{std::move(value)});
    } else {
      item->second.push_back(std::move(value));
    }
  }
  std::string target = "/videoplayback?";
  bool separator = false;
  // Repeated names come out side by side: "a/1/b/2/a/3" becomes "a=1&a=3&b=2".
  for (const auto& [name, values] : items) {
    for (const std::string& value : values) {
      if (separator) target += '&';
      separator = true;
      Percent::append_form_encoded(target, name);
      target += '=';
      Percent::append_form_encoded(target, value);
    }
  }
  allow_any_origin(ctx);
  co_return Http::redirect(ctx, target);
}

Task<std::string> get_dash_video_playback(Http::Context& ctx) {
  ctx.response().remove_header("Content-Type");
  allow_any_origin(ctx);
  co_return Http::redirect(ctx, "/videoplayback?" + ctx.request().query().to_string());
}

Task<std::string> get_dash_video_playback_path(Http::Context& ctx) {
  std::string_view path = ctx.request().path();
  // What follows the prefix becomes the redirect target, so ".../dash/id/videoplayback/id/1" leads
  // to "/videoplayback/id/1".
  if (path.starts_with(kDashPrefix)) path.remove_prefix(kDashPrefix.size());
  ctx.response().remove_header("Content-Type");
  allow_any_origin(ctx);
  co_return Http::redirect(ctx, path);
}

Task<std::string> options_video_playback(Http::Context& ctx) {
  Http::Response& response = ctx.response();
  response.remove_header("Content-Type");
  response.set_header("Access-Control-Allow-Origin", "*");
  response.set_header("Access-Control-Allow-Methods", "GET, OPTIONS");
  // A script's request whose Range header needs a preflight would be blocked by the browser if
  // Range were not listed.
  response.set_header("Access-Control-Allow-Headers", "Content-Type, Range");
  response.set_status(200);
  co_return std::string{};
}

}  // namespace Pavona::Routes::VideoPlayback
