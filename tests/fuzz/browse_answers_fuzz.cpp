// libFuzzer target for the two small platform answers the browse endpoints read themselves:
// the suggestion service's answer (first byte even) and the URL resolver's answer (first byte
// odd). Whatever they hold, reading ends with an answer or with the errors the readers name:
// the JSON reader's, the codec's for a post's params, an overflowing start time, an answer
// beyond the size bound.
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/quillon/error.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/search/suggestions.hpp"
#include "server/web/api/resolved_url.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] % 2 == 0) {
      const Pavona::Search::Suggestions read = Pavona::Search::read_suggestions(text);
      if (read.suggestions.size() > text.size()) std::abort();
    } else {
      const boost::json::object answer = Json::parse_object(text);
      const Pavona::Routes::API::ResolvedUrl resolved = Pavona::Routes::API::read_resolved_url(answer);
      const std::string written = Pavona::Routes::API::resolved_url_json(resolved);
      if (Json::parse_object(written).empty()) std::abort();
    }
  } catch (const Json::Error&) {
  } catch (const Quillon::Error&) {
  } catch (const Pavona::ArithmeticOverflow&) {
  } catch (const std::length_error&) {
  }
  return 0;
}
