// libFuzzer target for the extraction of listing items from a platform answer: the input is
// read both as the JSON of an API answer and as an HTML page whose ytInitialData is cut out.
// Any input must give its items or be refused with the errors the extractors name (a
// Json::Error); the author fallback of a channel's list must change no entry into another
// kind, and a list entry that could not be read must still give the message and the kind of
// its error.
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/platform/extractors/extract_items.hpp"
#include "server/platform/extractors/initial_data.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace {

// The shape of a list: each entry's kind, shelves opened up.
void shape_of(const std::vector<Pavona::ListingItem>& items, std::vector<std::size_t>& out) {
  for (const Pavona::ListingItem& item : items) {
    out.push_back(item.index());
    if (const auto* problem = std::get_if<Pavona::ProblematicTimelineItem>(&item)) {
      problem->message();
      problem->error_kind();
    } else if (const auto* shelf = std::get_if<std::shared_ptr<Pavona::Category>>(&item)) {
      shape_of((*shelf)->contents, out);
      out.push_back(~std::size_t{0});
    }
  }
}

void extract(const boost::json::object& answer) {
  std::vector<std::size_t> plain;
  std::vector<std::size_t> with_fallback;
  try {
    Pavona::ExtractedItems items = Pavona::extract_items(answer);
    shape_of(items.items, plain);
  } catch (const Json::Error&) {
    return;
  }
  // The same answer read for a channel's own list: the fallback only fills in the author.
  Pavona::ExtractedItems items = Pavona::extract_items(answer, "Channel", "UCxxxxxxxxxxxxxxxxxxxxxx");
  shape_of(items.items, with_fallback);
  if (plain != with_fallback) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    extract(Json::parse_object(input));
  } catch (const Json::Error&) {
  }
  try {
    extract(Pavona::Helpers::extract_initial_data(input));
  } catch (const Json::Error&) {
  }
  return 0;
}
