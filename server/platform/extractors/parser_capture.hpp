#pragma once
// The error capture of the renderer parsers (internal to server/platform/extractors).
#include "server/platform/extractors/listing_item.hpp"

#include <exception>
#include <string_view>

namespace Pavona::Parsers {

// Logs the two debug lines of a captured error and makes its placeholder. Call it only
// inside a catch block.
ParseResult captured(std::string_view parser, std::string_view message);

// Runs `read`; an error it throws becomes a ProblematicTimelineItem.
template <class Read>
ParseResult capture(std::string_view parser, Read&& read) {
  try {
    return read();
  } catch (const std::exception& e) {
    return captured(parser, e.what());
  } catch (...) {
    return captured(parser, "");
  }
}

}  // namespace Pavona::Parsers
