/*
 * Relays HLS playlists from the platform and, for "local=true", rewrites their links to lead back
 * to this server. Both routes go through relay, which fetches the page and then picks the rewriter
 * by playlist kind. Variant playlists need only text replacement, while in a media playlist
 * proxied_segment takes every segment URL apart and builds a query from its path.
 */
#include "server/web/media/hls_playlists.hpp"

#include "lib/percent/percent.hpp"
#include "lib/regex/pattern.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/replace.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/web/http/context.hpp"

#include <optional>
#include <stdexcept>

namespace Pavona::Media {

namespace {

// A carriage return ends a URL too, so that a playlist with CRLF line ends keeps them
// outside the rewritten URLs.
const Regex::Pattern& segment_url() {
  static const Regex::Pattern pattern(R"(https://[^\n\r"]+)");
  return pattern;
}

// The slash inside the type would count as a separator and shift each later name and value by one,
// so proxied_segment escapes it first.
const Regex::Pattern& mime_path() {
  static const Regex::Pattern pattern(R"(mime/\w+/\w+)");
  return pattern;
}

const Regex::Pattern& mirror_number() {
  static const Regex::Pattern pattern(R"(r(?<fvip>\d+)---)");
  return pattern;
}

// Only the host and path are used.
// "/videoplayback/itag/140/mime/audio/mp4/hls_chunk_host/r4---sn/" gives itag=140, mime=audio/mp4
// and hls_chunk_host=r4---sn, and then fvip=4 is added.
std::string proxied_segment(std::string_view text, std::string_view public_base) {
  const Web::Url url = Web::Url::split(text);
  if (!url.host || url.host->empty()) throw std::invalid_argument("A playlist URL without a host");

  std::string_view path = url.path;
  if (path.starts_with("/videoplayback/")) path.remove_prefix(15);
  // Left in place, a final slash would leave an empty rest after the last value, which the loop
  // takes for a name without a value and throws.
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string escaped = mime_path().replace_all(path, [](const Regex::Match& match) {
    std::string whole(match[0]);
    // rfind meets the slash between type and subtype; the one after "mime" must stay as the
    // separator. form_decode below turns "%2F" back.
    whole.replace(whole.rfind('/'), 1, "%2F");
    return whole;
  });

  Web::QueryParams items;
  // A view into `escaped`, which has to stay alive and unchanged through the loop.
  std::string_view rest = escaped;
  for (;;) {
    const std::size_t name_end = rest.find('/');
    if (name_end == std::string_view::npos)
      throw std::invalid_argument("A playlist URL with an odd number of path pieces");
    const std::string_view name = rest.substr(0, name_end);
    rest.remove_prefix(name_end + 1);
    const std::size_t value_end = rest.find('/');
    items.add(std::string(name), Percent::form_decode(rest.substr(0, value_end)));
    // The loop ends only after a complete pair: "a/1" is accepted, while "a/1/b" throws at "b".
    if (value_end == std::string_view::npos) break;
    rest.remove_prefix(value_end + 1);
  }

  const std::optional<std::string_view> chunk_host = items.get("hls_chunk_host");
  if (!chunk_host) throw std::invalid_argument("A playlist URL without hls_chunk_host");
  if (const std::optional<Regex::Match> mirror = mirror_number().match(*chunk_host))
    items.set("fvip", std::string((*mirror)["fvip"]));
  items.set("host", *url.host);
  return std::string(public_base) + "/videoplayback?" + items.to_string();
}

}  // namespace

std::string rewrite_variant_playlist(std::string_view playlist, std::string_view public_base) {
  const std::string relinked = replace_all(playlist, Addresses::kPlatformWebOrigin, public_base);
  return replace_all(relinked, "index.m3u8", "index.m3u8?local=true");
}

// An exception from proxied_segment passes through replace_all, so one bad URL fails the whole
// playlist and no half-rewritten text is returned.
std::string rewrite_media_playlist(std::string_view playlist, std::string_view public_base) {
  return segment_url().replace_all(
      playlist, [public_base](const Regex::Match& match) { return proxied_segment(match[0], public_base); });
}

}  // namespace Pavona::Media

namespace Pavona::Routes::API::Manifest {

namespace {

enum class Playlist { Variant, Media };

Core::Task<std::string> relay(Http::Context& ctx, Playlist kind) {
  const YoutubeAPI::Page page =
      co_await YoutubeAPI::get_page(ctx.services().platform_client_pool(), std::string(ctx.request().path()));
  Http::Response& response = ctx.response();
  // Checked before the headers are set, so a failed fetch is answered without the playlist type
  // and the cross-origin header.
  if (page.status != 200) {
    response.set_status(page.status);
    co_return std::string();
  }
  const bool local = ctx.request().query().get("local") == std::optional<std::string_view>("true");
  response.set_content_type("application/x-mpegURL");
  response.set_header("Access-Control-Allow-Origin", "*");
  if (!local) co_return page.body;
  const std::string& base = ctx.services().public_base_url;
  co_return kind == Playlist::Variant ? Media::rewrite_variant_playlist(page.body, base)
                                      : Media::rewrite_media_playlist(page.body, base);
}

}  // namespace

Core::Task<std::string> get_hls_variant(Http::Context& ctx) { return relay(ctx, Playlist::Variant); }
Core::Task<std::string> get_hls_playlist(Http::Context& ctx) { return relay(ctx, Playlist::Media); }

}  // namespace Pavona::Routes::API::Manifest
