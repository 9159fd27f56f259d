#include "lib/json/error.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/rich_text.hpp"
#include "server/platform/extractors/parse_item.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

#include <array>
#include <string>

namespace Pavona::Parsers {
namespace {

using boost::json::value;

constexpr std::array<std::string_view, 4> kListRenderers = {"horizontalListRenderer", "expandedShelfContentsRenderer",
                                                            "verticalListRenderer", "gridRenderer"};

// The list renderer the shelf's items come from; null when the shelf has content of another
// kind, and then the shelf is not read at all.
const value* list_source(const value& r) {
  if (!Reads::has(r, "content")) return &Reads::req(r, {"contents"});
  for (std::string_view key : kListRenderers) {
    if (const value* source = Reads::opt(r, {"content", key})) return source;
  }
  return nullptr;
}

// The shelves being read on this thread, the one in hand included. Shelves nest through
// parse_item, one level of recursion each; the count keeps a hostile answer from using the
// stack up to the JSON reader's nesting limit and from handing views a tree as deep.
thread_local int open_shelves = 0;

class ShelfLevel {
 public:
  ShelfLevel() {
    if (open_shelves == kMaxShelfDepth)
      throw Json::Error("Shelves nested deeper than " + std::to_string(kMaxShelfDepth) + " levels");
    ++open_shelves;
  }
  ~ShelfLevel() { --open_shelves; }
  ShelfLevel(const ShelfLevel&) = delete;
  ShelfLevel& operator=(const ShelfLevel&) = delete;
};

ParseResult read_shelf(const value& r, const AuthorFallback& fallback) {
  const ShelfLevel level;
  auto category = std::make_shared<Category>();
  category->title = extract_text(Reads::opt(r, {"title"})).value_or("");
  if (auto url = Reads::opt_text(r, {"endpoint", "commandMetadata", "webCommandMetadata", "url"})) {
    category->url = std::string(*url);
  }
  if (const boost::json::array* badges = Reads::opt_list(r, {"badges"})) {
    for (const value& badge : *badges) {
      category->badges.emplace_back(Reads::req_text(badge, {"metadataBadgeRenderer", "style"}),
                                    Reads::req_text(badge, {"metadataBadgeRenderer", "label"}));
    }
  }
  if (const value* subtitle = Reads::opt(r, {"subtitle"})) {
    category->description_html = parse_content(*subtitle);
  }

  const value* source = list_source(r);
  if (!source) return {};
  if (const boost::json::array* items = Reads::opt_list(*source, {"items"})) {
    for (const value& item : *items) {
      ParseResult parsed = parse_item(item, fallback);
      if (auto* listing = std::get_if<ListingItem>(&parsed)) {
        category->contents.push_back(std::move(*listing));
      }
    }
  }
  return ListingItem(std::move(category));
}

}  // namespace

ParseResult CategoryRendererParser::process(const value& entry, const AuthorFallback& fallback) {
  const value* r = Json::find(entry, "shelfRenderer");
  if (!r) return {};
  return capture(kName, [&] { return read_shelf(*r, fallback); });
}

}  // namespace Pavona::Parsers
