/*
 * Unwraps an item section and offers its first entry to the video parser, then to the playlist
 * parser.
 */
#include "server/base/text/json_reads.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

namespace Pavona::Parsers {

ParseResult ItemSectionRendererParser::process(const boost::json::value& entry, const AuthorFallback& fallback) {
  const boost::json::value* content = Reads::opt(entry, {"itemSectionRenderer", "contents", 0});
  if (!content) return {};
  // Only the first entry of the section is read.
  return capture(kName, [&] {
    ParseResult result = VideoRendererParser::process(*content, fallback);
    // Monostate means the video parser did not apply; a video that failed to read is already a
    // placeholder and is not retried as a playlist.
    if (std::holds_alternative<std::monostate>(result)) {
      result = PlaylistRendererParser::process(*content, fallback);
    }
    return result;
  });
}

}  // namespace Pavona::Parsers
