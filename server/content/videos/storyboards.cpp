/*
 * Builds the storyboard levels of a video from the spec text in its stored information, and writes
 * one level out as a WebVTT track of sprite positions. storyboards() prefers the live spec and
 * otherwise splits the ordinary one, passing each piece to level(). Both ways end in
 * Storyboard::make, which derives the proxied address from the original one. The sheet placeholder
 * "$M" stays in the paths until sprite_map fills it in for each sheet.
 */
#include "server/content/videos/storyboards.hpp"

#include "lib/json/error.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/videos/video_accessors.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace Pavona::Videos {

namespace {

constexpr std::string_view kLiveRenderer = "playerLiveStoryboardSpecRenderer";
constexpr std::string_view kRenderer = "playerStoryboardSpecRenderer";

// The authority of the first place in `host` where "i", an optional digit, any one character
// and the image domain follow each other; the digit is taken when both readings fit.
std::optional<std::string> image_authority(std::string_view host) {
  const std::string_view domain = Addresses::kPlatformImageDomain;
  auto domain_at = [&](std::size_t at) {
    // Any character but a newline may stand before the domain. The size test comes first, so at +
    // 1 is at most the length and substr cannot throw.
    return at < host.size() && host[at] != '\n' && host.substr(at + 1).starts_with(domain);
  };
  for (std::size_t at = 0; at < host.size(); ++at) {
    if (host[at] != 'i') continue;
    const bool digit = at + 1 < host.size() && std::isdigit(static_cast<unsigned char>(host[at + 1]));
    if (digit && domain_at(at + 2)) return std::string(host.substr(at, 2));
    if (domain_at(at + 1)) return std::string("i");
  }
  return std::nullopt;
}

// Empty pieces are kept, so "a##b" gives three and fields stay at their positions. Even an empty
// text gives one piece, which is why callers may use front() unchecked.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

void replace_first(std::string& text, std::string_view what, std::string_view with) {
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

// The renderer's "spec" text; nothing when the renderer or its spec is absent.
std::optional<std::string_view> spec_of(const boost::json::object& container, std::string_view renderer) {
  const boost::json::value* found = container.if_contains(renderer);
  if (!found) return std::nullopt;
  if (!found->is_object()) throw Json::TypeError(renderer, boost::json::kind::object, found->kind());
  const boost::json::value* spec = found->as_object().if_contains("spec");
  if (!spec) return std::nullopt;
  if (!spec->is_string()) throw Json::TypeError("spec", boost::json::kind::string, spec->kind());
  // The view points into the video's own document, so it is valid only while that document lives
  // unchanged.
  return std::string_view(spec->as_string());
}

// Reads one level from its '#' fields, columns before rows. With "160#90#105#5#5#0#M$M#abc" and a
// length of 315 s, frames are 160x90, 105 of them in sheets of 5 by 5, "$N" becomes "M$M" and
// "sigh" becomes "abc". Fields after the eighth are ignored.
Storyboard level(const Web::Url& base, std::int32_t number, std::string_view piece, std::int32_t length,
                 std::string_view public_base) {
  const std::vector<std::string_view> parts = split(piece, '#');
  if (parts.size() < 8) throw StoryboardError("Index out of bounds");
  const std::int32_t width = to_int32(parts[0]);
  const std::int32_t height = to_int32(parts[1]);
  const std::int32_t count = to_int32(parts[2]);
  const std::int32_t columns = to_int32(parts[3]);
  const std::int32_t rows = to_int32(parts[4]);
  std::int32_t interval = to_int32(parts[5]);

  // A copy for each level: the base must keep its "$L" and "$N" for the next one.
  Web::Url url = base;
  Web::QueryParams query = Web::QueryParams::parse(url.query.value_or(""));
  query.set("sigh", std::string(parts[7]));
  url.query = query.to_string();
  replace_first(url.path, "$L", std::to_string(number));
  replace_first(url.path, "$N", parts[6]);

  const std::int32_t per_sheet = checked_mul(columns, rows);
  // Divided as doubles so that a partly filled last sheet counts: 105 frames at 25 a sheet are
  // 4.2, so 5 sheets.
  const std::int32_t images_count =
      truncate_to_int32(std::ceil(static_cast<double>(count) / static_cast<double>(per_sheet)));
  // Interval 0 means none was given, and the frames are spread evenly over the video: 315 s over
  // 105 frames is 3000 ms each.
  if (interval == 0) interval = truncate_to_int32(static_cast<double>(length) / static_cast<double>(count) * 1000.0);
  return Storyboard::make(std::move(url), width, height, count, interval, rows, columns, images_count, public_base);
}

}  // namespace

Storyboard Storyboard::make(Web::Url url, std::int32_t width, std::int32_t height, std::int32_t count,
                            std::int32_t interval, std::int32_t rows, std::int32_t columns, std::int32_t images_count,
                            std::string_view public_base) {
  if (!url.host) throw StoryboardError("Match not found");
  const std::optional<std::string> authority = image_authority(*url.host);
  if (!authority) throw StoryboardError("Match not found");
  std::string_view rest = url.path;
  // The prefix is cut because the proxied path puts its own "/sb/" and the authority in front:
  // with authority "i9", "/sb/x/y" becomes "/sb/i9/x/y".
  if (rest.starts_with("/sb/")) rest.remove_prefix(4);

  Web::Url proxied = Web::Url::parse(public_base);
  proxied.path = "/sb/" + *authority + "/" + std::string(rest);
  proxied.query = url.query;
  // The original URL is moved only now, since `rest` views its path and its query had to be copied
  // first.
  return Storyboard{std::move(url), std::move(proxied), width, height, count, interval, rows, columns, images_count};
}

std::vector<Storyboard> storyboards(const Video& video, std::string_view public_base) {
  std::vector<Storyboard> levels;
  const boost::json::value* found = video.info.if_contains("storyboards");
  if (!found) return levels;
  if (!found->is_object()) throw Json::TypeError("storyboards", boost::json::kind::object, found->kind());
  const boost::json::object& container = found->as_object();

  // A live spec wins over an ordinary one and gives a single level of fixed dimensions. Its frame
  // and sheet counts of -1 stand for unknown, so sprite_map writes only the header for it.
  if (std::optional<std::string_view> live = spec_of(container, kLiveRenderer)) {
    Web::Url url = Web::Url::parse(split(*live, '#').front());
    levels.push_back(Storyboard::make(std::move(url), 106, 60, -1, 5000, 3, 3, -1, public_base));
    return levels;
  }
  const std::optional<std::string_view> spec = spec_of(container, kRenderer);
  if (!spec) return levels;
  const std::vector<std::string_view> pieces = split(*spec, '|');
  const Web::Url base = Web::Url::parse(pieces.front());
  const std::int32_t length = length_seconds(video);
  // Piece 0 is the address shared by the levels, so piece i is level i - 1. A spec without '|'
  // gives an empty list.
  for (std::size_t i = 1; i < pieces.size(); ++i)
    levels.push_back(level(base, static_cast<std::int32_t>(i - 1), pieces[i], length, public_base));
  return levels;
}

namespace {

// 3,725,250 ms is written as 01:02:05.250. Two digits are only the minimum for hours, so long
// videos may show more.
void append_cue_time(std::string& out, std::int64_t milliseconds) {
  const std::int64_t hours = milliseconds / 3'600'000;
  char text[40];
  const int size =
      std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                    static_cast<long long>(milliseconds / 60'000 % 60),
                    static_cast<long long>(milliseconds / 1000 % 60), static_cast<long long>(milliseconds % 1000));
  out.append(text, static_cast<std::size_t>(size));
}

}  // namespace

std::string sprite_map(const Storyboard& level) {
  std::string out = "WEBVTT\n\n";
  // Each cue is two pixels narrower than its cell, while the cell's position still uses the full
  // width: at 160x90 the second column reads "160,0,158,90".
  const std::int32_t frame_width = checked_add(level.width, -2);
  // Multiplied in 64 bits and compared before any cue is written, so an outsized level throws
  // without building its text. Negative counts are taken as 0, matching the loops below, which
  // then do not run.
  const std::int64_t frames =
      std::int64_t{std::max(level.images_count, 0)} * std::max(level.rows, 0) * std::max(level.columns, 0);
  if (frames > kMaxSpriteFrames) throw StoryboardError("Too many frames");
  std::int64_t start = 0;
  for (std::int32_t sheet = 0; sheet < level.images_count; ++sheet) {
    // A fresh copy for each sheet, because the replacement uses up the "$M" in the path.
    Web::Url url = level.proxied_url;
    replace_first(url.path, "$M", std::to_string(sheet));
    const std::string sheet_url = url.text();
    for (std::int32_t row = 0; row < level.rows; ++row) {
      for (std::int32_t column = 0; column < level.columns; ++column) {
        append_cue_time(out, start);
        out += " --> ";
        // The time runs on across rows and sheets, so each cue starts where the one before ended.
        // At 3000 ms the second cue lasts from 00:00:03.000 to 00:00:06.000.
        start += level.interval;
        append_cue_time(out, start);
        out += '\n';
        out += sheet_url;
        out += "#xywh=";
        out += std::to_string(checked_mul(level.width, column)) + ',' + std::to_string(checked_mul(level.height, row)) +
               ',' + std::to_string(frame_width) + ',' + std::to_string(level.height);
        out += "\n\n";
      }
    }
  }
  return out;
}

}  // namespace Pavona::Videos
