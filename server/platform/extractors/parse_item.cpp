/*
 * Turns one raw entry into a listing item by running it through a constant table of parsers until
 * one gives a result. The table pairs each parser's name, used for logging, with its static
 * process function. Errors that parsers catch through capture arrive at captured, which logs them
 * and wraps the live exception in a placeholder item, so such a failed read comes back as an
 * ordinary result.
 */
#include "server/platform/extractors/parse_item.hpp"

#include "server/base/core/log.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <array>
#include <string>

namespace Pavona {
namespace {

struct ParserEntry {
  std::string_view name;
  ParseResult (*process)(const boost::json::value&, const AuthorFallback&);
};

template <class Parser>
constexpr ParserEntry entry_of() {
  return {Parser::kName, &Parser::process};
}

// Order is priority, as the first result wins. The array size must equal the number of entries:
// with a larger one the spare elements would hold null function pointers, which parse_item would
// call.
constexpr std::array<ParserEntry, 11> kParsers = {
    entry_of<Parsers::RichItemRendererParser>(),         entry_of<Parsers::VideoRendererParser>(),
    entry_of<Parsers::ChannelRendererParser>(),          entry_of<Parsers::GridPlaylistRendererParser>(),
    entry_of<Parsers::PlaylistRendererParser>(),         entry_of<Parsers::CategoryRendererParser>(),
    entry_of<Parsers::ReelItemRendererParser>(),         entry_of<Parsers::ItemSectionRendererParser>(),
    entry_of<Parsers::ContinuationItemRendererParser>(), entry_of<Parsers::HashtagRendererParser>(),
    entry_of<Parsers::LockupViewModelParser>(),
};

}  // namespace

namespace Parsers {

ParseResult captured(std::string_view parser, std::string_view message) {
  Core::log(Core::LogLevel::Debug, [&] { return std::string(parser) + ": Failed to render item."; });
  Core::log(Core::LogLevel::Debug, [&] { return std::string(parser) + ": Got exception: " + std::string(message); });
  // Takes the exception being handled; outside a catch block current_exception would give a null
  // pointer.
  return ListingItem(ProblematicTimelineItem(std::current_exception()));
}

}  // namespace Parsers

ParseResult parse_item(const boost::json::value& entry, const AuthorFallback& fallback) {
  for (const ParserEntry& parser : kParsers) {
    Core::log(Core::LogLevel::Trace, [&] {
      return "parse_item: Attempting to parse item using \"" + std::string(parser.name) + "\" (cycling...)";
    });
    ParseResult result = parser.process(entry, fallback);
    // A placeholder also counts as a result, so an entry that one parser recognised but could not
    // read is not offered to the next.
    if (!std::holds_alternative<std::monostate>(result)) {
      Core::log(Core::LogLevel::Debug,
                [&] { return "parse_item: Successfully parsed via " + std::string(parser.name); });
      return result;
    }
    Core::log(Core::LogLevel::Trace, [&] {
      return "parse_item: Parser \"" + std::string(parser.name) + "\" does not apply. Cycling to the next one...";
    });
  }
  return {};
}

ParseResult parse_item(const boost::json::value& entry, std::optional<std::string_view> author_fallback,
                       std::optional<std::string_view> author_id_fallback) {
  AuthorFallback fallback{std::string(author_fallback.value_or("")), std::string(author_id_fallback.value_or(""))};
  return parse_item(entry, fallback);
}

ParseResult parse_item(const boost::json::value& entry) { return parse_item(entry, AuthorFallback{}); }

}  // namespace Pavona
