/*
 * Reads the token of a continuation entry, with an empty result for another kind of entry or a
 * missing token; no capture here, so errors reach the caller.
 */
#include "server/base/text/json_reads.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

namespace Pavona::Parsers {

ParseResult ContinuationItemRendererParser::process(const boost::json::value& entry, const AuthorFallback&) {
  const boost::json::value* r = Json::find(entry, "continuationItemRenderer");
  if (!r) return {};
  auto token = Reads::opt_text(*r, {"continuationEndpoint", "continuationCommand", "token"});
  if (!token) return {};
  return Continuation{std::string(*token)};
}

}  // namespace Pavona::Parsers
