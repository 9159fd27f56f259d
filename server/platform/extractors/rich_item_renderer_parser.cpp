/*
 * Unwraps a rich item and hands its content to the parser that recognises it. The listed parsers
 * are tried in turn, then the shorts lockup, which is read here; content that none of them knows
 * gives an empty result.
 */
#include "server/base/text/json_reads.hpp"
#include "server/base/text/short_count.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

#include <array>

namespace Pavona::Parsers {
namespace {

using boost::json::value;

// Tried in this order, and the first one that recognises the content decides the result.
constexpr std::array kContentParsers = {
    &VideoRendererParser::process,
    &ReelItemRendererParser::process,
    &PlaylistRendererParser::process,
    &LockupViewModelParser::process,
};

SearchVideo read_shorts(const value& s, const AuthorFallback& fallback) {
  SearchVideo video;
  video.id = Reads::req_text(s, {"onTap", "innertubeCommand", "reelWatchEndpoint", "videoId"});
  video.title = Reads::req_text(s, {"overlayMetadata", "primaryText", "content"});
  video.views = short_text_to_number(Reads::req_text(s, {"overlayMetadata", "secondaryText", "content"}));
  // Channel name and id are not read from the lockup, so the caller's fallback is used.
  video.author = fallback.name;
  video.ucid = fallback.id;
  video.published = Time{};
  video.premiere_timestamp = Time{};
  video.length_seconds = 60;
  return video;
}

ParseResult read_content(const value& content, const AuthorFallback& fallback) {
  for (auto process : kContentParsers) {
    ParseResult result = process(content, fallback);
    // Only monostate means "not my renderer" and lets the loop go on. Every other result ends the
    // search.
    if (!std::holds_alternative<std::monostate>(result)) return result;
  }
  const value* shorts = Reads::opt(content, {"shortsLockupViewModel"});
  if (!shorts) return {};
  return ShortsLockupViewModelParser::read(*shorts, fallback);
}

}  // namespace

// Takes the lockup object itself, not the entry around it, so there is no key lookup here.
ParseResult ShortsLockupViewModelParser::read(const value& shorts_lockup, const AuthorFallback& fallback) {
  return capture(kName, [&] { return ParseResult(ListingItem(read_shorts(shorts_lockup, fallback))); });
}

ParseResult RichItemRendererParser::process(const value& entry, const AuthorFallback& fallback) {
  const value* content = Reads::opt(entry, {"richItemRenderer", "content"});
  if (!content) return {};
  // The inner parsers' own key lookups fail under this parser's name.
  return capture(kName, [&] { return read_content(*content, fallback); });
}

}  // namespace Pavona::Parsers
