/*
 * Finds the list of entries inside one answer container and flattens it into pointers to the raw
 * JSON values. Each process method first tests for its own key and returns nullopt when it is
 * absent, which differs from an empty list: there the kind was recognised but held no entries.
 * Tabs and continuations share append_section to open item sections, while search results open
 * theirs directly. No JSON value is copied, so the answer has to stay alive and unmodified while
 * the entries are in use.
 */
#include "server/platform/extractors/item_extractors.hpp"

#include "lib/json/error.hpp"
#include "server/base/text/json_reads.hpp"

#include <boost/json/value.hpp>

#include <array>

namespace Pavona {
namespace {

using boost::json::value;

void append_all(RawEntries& out, const boost::json::array& list) {
  for (const value& v : list) out.push_back(&v);
}

// A section of a tab: an item section contributes its entries, grids and item lists one
// item at a time; any other section is an entry itself.
void append_section(RawEntries& out, const value& section) {
  const boost::json::array* contents = Reads::opt_list(section, {"itemSectionRenderer", "contents"});
  if (!contents) {
    out.push_back(&section);
    return;
  }
  for (const value& entry : *contents) {
    Json::as_object(entry);  // the entries of an item section must be objects
    // A section holding a grid of a and b followed by a plain entry c yields a, b, c.
    const value* items = Reads::opt(entry, {"gridRenderer", "items"});
    if (!items) items = Reads::opt(entry, {"items"});
    if (items) {
      append_all(out, Reads::list(*items));
    } else {
      out.push_back(&entry);
    }
  }
}

}  // namespace

const boost::json::object& extract_selected_tab(const value& tabs) {
  for (const value& tab : Reads::list(tabs)) {
    const value* selected = Reads::opt(tab, {"tabRenderer", "selected"});
    // The first tab flagged true wins; tabs without the flag are skipped.
    if (selected && Reads::boolean(*selected)) return Json::as_object(Reads::req(tab, {"tabRenderer"}));
  }
  throw Json::MissingMember(std::size_t{0});
}

namespace Extractors {

std::optional<RawEntries> YouTubeTabs::process(const boost::json::object& container) {
  const value* t = container.if_contains("twoColumnBrowseResultsRenderer");
  if (!t) return std::nullopt;
  const boost::json::object& tab = extract_selected_tab(Reads::req(*t, {"tabs"}));
  const value* content = tab.if_contains("content");
  if (!content) throw Json::MissingMember("content");

  RawEntries entries;
  // An existing but empty section list still counts, so the rich grid is tried only when the
  // section list is absent.
  if (const boost::json::array* sections = Reads::opt_list(*content, {"sectionListRenderer", "contents"})) {
    for (const value& section : *sections) append_section(entries, section);
  } else if (const boost::json::array* grid = Reads::opt_list(*content, {"richGridRenderer", "contents"})) {
    append_all(entries, *grid);
  }
  return entries;
}

std::optional<RawEntries> SearchResults::process(const boost::json::object& container) {
  const value* t = container.if_contains("twoColumnSearchResultsRenderer");
  if (!t) return std::nullopt;
  RawEntries entries;
  for (const value& section : Reads::req_list(*t, {"primaryContents", "sectionListRenderer", "contents"})) {
    if (const value* items = Reads::opt(section, {"itemSectionRenderer"})) {
      // An item section must have contents here: a missing list throws, unlike in append_section,
      // which keeps such a section whole.
      append_all(entries, Reads::req_list(*items, {"contents"}));
    } else if (Reads::opt(section, {"continuationItemRenderer"})) {
      // The next page's token stands beside the item sections.
      entries.push_back(&section);
    }
  }
  return entries;
}

std::optional<RawEntries> ContinuationContent::process(const boost::json::object& container) {
  static constexpr std::array<std::string_view, 3> kKeys = {"continuationContents", "appendContinuationItemsAction",
                                                            "reloadContinuationItemsCommand"};
  for (std::string_view key : kKeys) {
    // The first key present decides, even if its target yields no entries.
    if (const value* target = container.if_contains(key)) return extract(*target);
  }
  return std::nullopt;
}

RawEntries ContinuationContent::extract(const value& target) {
  // Each place is tried only when the ones before it are missing; an empty list found earlier ends
  // the search.
  const value* items = Reads::opt(target, {"continuationItems"});
  if (!items) items = Reads::opt(target, {"gridContinuation", "items"});
  if (!items) items = Reads::opt(target, {"richGridContinuation", "contents"});
  RawEntries entries;
  if (!items) return entries;
  // Search continuations carry their results in item sections, as a tab's first page does.
  for (const value& entry : Reads::list(*items)) append_section(entries, entry);
  return entries;
}

}  // namespace Extractors
}  // namespace Pavona
