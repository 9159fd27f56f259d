/*
 * Renders text objects as HTML. parse_content chooses between simpleText and runs, and
 * content_to_comment_html joins what append_run produces for each run. A run's text is escaped
 * first, then passed as HTML through parse_link_endpoint, the style tags and the emoji step, so
 * later steps must not escape it again. Link targets travel unescaped until anchor, address_link
 * or watch_link writes them.
 */
#include "server/base/text/rich_text.hpp"

#include "lib/json/format.hpp"
#include "lib/json/writer.hpp"
#include "lib/regex/pattern.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/url.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <limits>

namespace Pavona {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Counted in code points by shorten_link_text; the ellipsis comes on top.
constexpr std::size_t kLinkTextLimit = 50;

const Regex::Pattern& mention_pattern() {
  // Matches a handle or hashtag sign, with at most one whitespace character before it.
  static const Regex::Pattern pattern(R"(\s?[@#])");
  return pattern;
}

// Needs a non-empty what: an empty one would be found again at the same place without end.
void remove_all(std::string& text, std::string_view what) {
  std::size_t at = text.find(what);
  while (at != std::string::npos) {
    text.erase(at, what.size());
    at = text.find(what, at);
  }
}

// Works in place and also needs a non-empty what. The search resumes behind the inserted text, so
// a replacement that contains what is not replaced again.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  std::size_t at = text.find(what);
  while (at != std::string::npos) {
    text.replace(at, what.size(), with);
    at = text.find(what, at + with.size());
  }
}

// A JSON scalar as plain text: a number as its digits, a string as it is.
std::string scalar_text(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::string: return std::string(v.get_string());
    case boost::json::kind::int64: return std::to_string(v.get_int64());
    case boost::json::kind::uint64: return std::to_string(v.get_uint64());
    case boost::json::kind::double_: return Json::format_double(v.get_double());
    case boost::json::kind::bool_: return v.get_bool() ? "true" : "false";
    case boost::json::kind::null: return {};
    // Arrays and objects fall through to their JSON text instead of throwing.
    default: return Json::write(v);
  }
}

// `href` is written as it is: the caller escaped what came from outside.
std::string link(std::string_view href, std::string_view shown, std::string_view attributes = {}) {
  std::string out = "<a href=\"";
  out += href;
  out += '"';
  // Written directly after the closing quote of href, so attributes must begin with a blank, as
  // the jump attributes in watch_link do.
  out += attributes;
  out += '>';
  out += shown;
  out += "</a>";
  return out;
}

// A link to a target taken whole from outside: escaped, and only when it is relative or
// http(s); any other target leaves the text without a link.
std::string anchor(std::string_view target, std::string_view shown, std::string_view text) {
  // Takes the raw target, while shown and text must already be HTML. On refusal the caller's text
  // comes back at full length, not the shortened form.
  if (!Web::is_safe_href(target)) return std::string(text);
  return link(html_escape(target), shown);
}

// Sorts a URL by host: short link, platform or foreign. The url is raw, while text is the run's
// HTML and is therefore not escaped here.
std::string address_link(std::string_view url, std::string_view text) {
  const Web::Url parts = Web::Url::split(url);
  if (parts.host && *parts.host == Addresses::kPlatformShortLinkHost) {
    std::string id = parts.request_target();
    // Drops the leading slashes so that the id follows "v=" directly. If nothing but slashes is
    // left, find_first_not_of gives npos and the whole string is erased.
    id.erase(0, id.find_first_not_of('/'));
    return link("/watch?v=" + html_escape(id), shorten_link_text(text));
  }
  // A URL without a host is relative and is treated like one on the platform; only its request
  // target is kept, which makes the link point to this server.
  if (!parts.host || parts.host->ends_with(Addresses::kPlatformMainDomain)) {
    if (parts.path == "/redirect") {
      std::string target = parts.query_param("q").value_or("");
      // The shown text comes from the decoded target instead of the run, so it is raw and needs
      // escaping. Shortening goes first, so the limit counts real characters and no entity is cut
      // in two.
      return anchor(target, html_escape(shorten_link_text(target)), text);
    }
    std::string target = parts.request_target();
    // The label is rebuilt with the platform's domain in front, although the link itself stays on
    // this server.
    std::string shown = shorten_link_text(std::string(Addresses::kPlatformMainDomain) + target);
    return anchor(target, html_escape(shown), text);
  }
  return anchor(url, shorten_link_text(text), text);
}

std::string watch_link(const boost::json::value& watch, std::string_view text, std::string_view video_id) {
  std::string_view id = Json::as_string(watch, "videoId");
  // Stays empty when no start time is given, so the link then has no "t" parameter, whereas an
  // explicit 0 writes "t=0".
  std::optional<std::int32_t> start;
  if (const boost::json::value* seconds = Json::find(watch, "startTimeSeconds")) {
    std::int64_t value = Json::as_int64(*seconds);
    // The JSON number is read as int64, so the range must be checked before the cast narrows it to
    // int32.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      throw ArithmeticOverflow();
    }
    start = static_cast<std::int32_t>(value);
  }
  std::string href = "/watch?v=" + html_escape(id);
  if (start) href += "&t=" + std::to_string(*start);
  // A link to another video keeps its text at full length; only links within the current video are
  // shortened and get the jump attributes.
  if (id != video_id) return link(href, text);
  // A link to the current video without a start time jumps to 0; with startTimeSeconds 90 both "t"
  // and data-jump-time are 90.
  std::string jump = " data-onclick=\"jump_to_time\" data-jump-time=\"" + std::to_string(start.value_or(0)) + "\"";
  return link(href, shorten_link_text(text), jump);
}

std::string page_link(std::string_view url, std::string_view text) {
  // Handles and hashtags keep their full length; other link texts are shortened. The anchor at the
  // start means a sign further inside the text does not count.
  bool mention = mention_pattern().matches(text, Regex::Anchor::kStart);
  return anchor(url, mention ? std::string(text) : shorten_link_text(text), text);
}

// The custom emoji image of a run; `fallback_alt` is the run's escaped text.
std::string emoji_image(const boost::json::value& image, std::string_view fallback_alt) {
  std::string alt(fallback_alt);
  if (auto label = Reads::opt_text(image, {"accessibility", "accessibilityData", "label"})) {
    alt = html_escape(*label);
  }
  const boost::json::value& thumbnail = Json::at(Json::at(image, "thumbnails"), std::size_t{0});
  // Discards scheme and host, so the image is requested below /ggpht on this server.
  std::string target = Web::Url::split(Json::as_string(thumbnail, "url")).request_target();

  std::string out = "<img alt=\"" + alt + "\" src=\"/ggpht";
  append_html_escaped(out, target);
  out += "\" title=\"" + alt + "\" width=\"";
  // Going through scalar_text lets the size arrive as a number or as a string.
  append_html_escaped(out, scalar_text(Json::at(thumbnail, "width")));
  out += "\" height=\"";
  append_html_escaped(out, scalar_text(Json::at(thumbnail, "height")));
  out += "\" class=\"channel-emoji\" />";
  return out;
}

void append_run(std::string& out, const boost::json::value& run, std::string_view video_id) {
  const boost::json::object& fields = Json::as_object(run);
  // Must precede the read of "text", which throws when that member is missing.
  if (fields.empty()) return;
  std::string escaped_text = html_escape(Json::as_string(run, "text"));
  // Piece collects tags from here on, while escaped_text stays free of them for the emoji's alt
  // text.
  std::string piece = escaped_text;
  if (const boost::json::value* endpoint = fields.if_contains("navigationEndpoint")) {
    // Linking comes before styling, so shorten_link_text sees the bare text and cannot cut through
    // a style tag. The style tags then enclose the anchor.
    piece = parse_link_endpoint(*endpoint, piece, video_id);
  }
  if (fields.contains("bold")) piece = "<b>" + piece + "</b>";
  if (fields.contains("strikethrough")) piece = "<s>" + piece + "</s>";
  if (fields.contains("italics")) piece = "<i>" + piece + "</i>";
  if (const boost::json::value* emoji = fields.if_contains("emoji")) {
    const boost::json::value* custom = Json::find(*emoji, "isCustomEmoji");
    // An emoji not marked as custom keeps the piece built so far. A custom one discards it,
    // including link and styles, which is why this step comes last.
    if (custom && Json::as_bool(*custom)) {
      const boost::json::value* image = Json::find(*emoji, "image");
      // The alt text must be safe inside a quoted attribute, which the piece with its link
      // and style tags is not; the run's escaped text is.
      piece = image ? emoji_image(*image, escaped_text) : std::string();
    }
  }
  out += piece;
}

}  // namespace

std::string parse_content(const boost::json::value& text_object, std::string_view video_id) {
  if (const boost::json::value* simple = Json::find(text_object, "simpleText")) {
    std::string_view text = Reads::text(*simple);
    // Removed before escaping, and only at the end; marks elsewhere in a simpleText stay, unlike
    // in runs.
    if (text.ends_with(kByteOrderMark)) text.remove_suffix(kByteOrderMark.size());
    return html_escape(text);
  }
  if (const boost::json::value* runs = Json::find(text_object, "runs")) {
    std::string html = content_to_comment_html(Reads::list(*runs), video_id);
    // Done here and not in content_to_comment_html, so direct callers of that function receive
    // plain line breaks.
    replace_all(html, "\n", "<br>");
    return html;
  }
  return {};
}

std::string content_to_comment_html(const boost::json::array& runs, std::string_view video_id) {
  std::string html;
  for (const boost::json::value& run : runs) append_run(html, run, video_id);
  // Runs on the joined HTML, so marks inside attributes such as an emoji label disappear too.
  remove_all(html, kByteOrderMark);
  return html;
}

std::string parse_link_endpoint(const boost::json::value& endpoint, std::string_view text, std::string_view video_id) {
  // The order of the three lookups decides for an endpoint that carries several: urlEndpoint wins
  // over watchEndpoint, and the general webCommandMetadata path comes last, so a video link keeps
  // its jump handling.
  if (const boost::json::value* url = Reads::opt(endpoint, {"urlEndpoint", "url"})) {
    return address_link(Reads::text(*url), text);
  }
  if (const boost::json::value* watch = Json::find(endpoint, "watchEndpoint")) {
    return watch_link(*watch, text, video_id);
  }
  if (const boost::json::value* url = Reads::opt(endpoint, {"commandMetadata", "webCommandMetadata", "url"})) {
    return page_link(Reads::text(*url), text);
  }
  return std::string(text);
}

std::string shorten_link_text(std::string_view text) {
  if (text.starts_with("http://")) {
    text.remove_prefix(7);
  } else if (text.starts_with("https://")) {
    text.remove_prefix(8);
  }
  // Count characters, not bytes: a UTF-8 continuation byte does not start one.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx; a two-byte letter such as 0xC3 0xA9 counts once.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Reached only when a 51st character starts, so a text of exactly 50 is returned whole. The
    // cut at i falls on a character boundary.
    if (characters == kLinkTextLimit) return std::string(text.substr(0, i)) + "\u2026";
    ++characters;
  }
  return std::string(text);
}

}  // namespace Pavona
