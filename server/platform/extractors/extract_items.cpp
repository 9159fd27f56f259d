/*
 * Finds the part of an answer that holds its entries and lists them in order. Every public
 * function goes through walk, which picks one container, runs each extractor on it and hands the
 * raw entries to a callback. The callbacks differ: one parses each entry and keeps items and the
 * continuation token, one also replaces shelves by their entries, and one passes the raw entry to
 * the caller. No state outlives a call, and errors thrown on the way are not caught here.
 */
#include "server/platform/extractors/extract_items.hpp"

#include "lib/json/lookup.hpp"
#include "server/base/core/log.hpp"
#include "server/platform/extractors/item_extractors.hpp"
#include "server/platform/extractors/parse_item.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>

namespace Pavona {
namespace {

using boost::json::value;

// process returns no value when the container is not of its kind. An empty list is different: it
// means the extractor applied and found nothing.
struct ExtractorEntry {
  std::string_view name;
  std::optional<RawEntries> (*process)(const boost::json::object&);
};

constexpr std::array<ExtractorEntry, 3> kExtractors = {{
    {Extractors::YouTubeTabs::kName, &Extractors::YouTubeTabs::process},
    {Extractors::SearchResults::kName, &Extractors::SearchResults::process},
    {Extractors::ContinuationContent::kName, &Extractors::ContinuationContent::process},
}};

// A continuation of a playlist comes with the playlist's page around it: its selected tab has
// no content, and the items are those of the answer's actions.
bool selected_tab_is_empty(const value& contents) {
  const value* tabs = contents.is_object() ? Json::find(contents, "twoColumnBrowseResultsRenderer") : nullptr;
  tabs = tabs && tabs->is_object() ? Json::find(*tabs, "tabs") : nullptr;
  // A shape that is not a tab list counts as not empty, so container_of keeps `contents` and the
  // extractors judge it.
  if (!tabs || !tabs->is_array()) return false;
  for (const value& tab : tabs->get_array()) {
    const value* renderer = tab.is_object() ? Json::find(tab, "tabRenderer") : nullptr;
    if (!renderer || !renderer->is_object()) continue;
    const value* selected = Json::find(*renderer, "selected");
    // The first selected tab settles the answer; tabs after it are not looked at.
    if (selected && selected->is_bool() && selected->get_bool()) return !renderer->get_object().contains("content");
  }
  return false;
}

const boost::json::object& container_of(const boost::json::object& answer) {
  const value* contents = answer.if_contains("contents");
  // `contents` wins even beside actions, unless its selected tab is empty. Without that exception
  // a playlist continuation would be read from the page around it and its items missed.
  if (contents && !(answer.contains("onResponseReceivedActions") && selected_tab_is_empty(*contents))) {
    return Json::as_object(*contents);
  }
  if (const value* response = answer.if_contains("response")) return Json::as_object(*response);
  // Search continuations carry their entries under "onResponseReceivedCommands", other
  // continuations under "onResponseReceivedActions"; both are read alike.
  for (std::string_view key : {"onResponseReceivedActions", "onResponseReceivedCommands"}) {
    const value* actions = answer.if_contains(key);
    if (!actions) continue;
    const boost::json::array& list = Json::as_array(*actions);
    // With two or more actions the second is read and the others are ignored; a single action is
    // read itself. An empty list falls through to the next key and, after both, to the answer
    // itself.
    if (list.size() >= 2) return Json::as_object(list[1]);
    if (list.size() == 1) return Json::as_object(list[0]);
  }
  return answer;
}

template <class Each>
void walk(const boost::json::object& answer, Each&& each) {
  // The container is a reference into `answer`, not a copy, so `answer` has to stay alive and
  // unchanged for the whole walk.
  const boost::json::object& container = container_of(answer);
  for (const ExtractorEntry& extractor : kExtractors) {
    Core::log(Core::LogLevel::Trace, [&] {
      return "extract_items: Attempting to extract item container using \"" + std::string(extractor.name) +
             "\" (cycling...)";
    });
    std::optional<RawEntries> entries = extractor.process(container);
    if (!entries) {
      Core::log(Core::LogLevel::Trace, [&] {
        return "extract_items: Extractor \"" + std::string(extractor.name) +
               "\" does not apply. Cycling to the next one...";
      });
      continue;
    }
    Core::log(Core::LogLevel::Debug, [&] {
      return "extract_items: Successfully unpacked container with \"" + std::string(extractor.name) + "\"";
    });
    // The loop does not stop at the first extractor that applies: if several do, their entries
    // follow one another in the order of kExtractors.
    for (const value* entry : *entries) each(*entry);
  }
}

ExtractedItems extract_with(const boost::json::object& answer, const AuthorFallback& fallback) {
  ExtractedItems result;
  walk(answer, [&](const value& entry) {
    ParseResult parsed = parse_item(entry, fallback);
    // A result that is neither an item nor a continuation is dropped without a trace in the list.
    if (auto* item = std::get_if<ListingItem>(&parsed)) {
      result.items.push_back(std::move(*item));
    } else if (auto* continuation = std::get_if<Continuation>(&parsed)) {
      result.continuation = std::move(continuation->token);
    }
  });
  return result;
}

// Appends `item`, or the entries of a shelf in its place.
void append_opened(std::vector<ListingItem>& out, ListingItem item) {
  if (auto* shelf = std::get_if<std::shared_ptr<Category>>(&item)) {
    // Entries are moved out of the shelf, which leaves it hollow; it is dropped right after. The
    // recursion opens nested shelves in place: a shelf of A, a shelf of B and C, then D gives A,
    // B, C, D.
    for (ListingItem& entry : (*shelf)->contents) append_opened(out, std::move(entry));
    return;
  }
  out.push_back(std::move(item));
}

// The entries of a rich grid's shelf section, or null for any other entry (a section of
// another kind, or one of another shape, is not a shelf).
const boost::json::array* rich_shelf_entries(const value& entry) {
  const value* at = &entry;
  for (std::string_view key : {"richSectionRenderer", "content", "richShelfRenderer", "contents"}) {
    // A step through a non-object or to an absent key ends in null, so other sections are turned
    // away without throwing.
    at = at->is_object() ? at->get_object().if_contains(key) : nullptr;
    if (!at) return nullptr;
  }
  return at->is_array() ? &at->get_array() : nullptr;
}

}  // namespace

ExtractedItems extract_items_out_of_shelves(const boost::json::object& answer, std::string_view author_fallback,
                                            std::string_view author_id_fallback) {
  const AuthorFallback fallback{std::string(author_fallback), std::string(author_id_fallback)};
  ExtractedItems result;
  auto take = [&](const value& entry) {
    ParseResult parsed = parse_item(entry, fallback);
    if (auto* item = std::get_if<ListingItem>(&parsed)) {
      append_opened(result.items, std::move(*item));
    } else if (auto* continuation = std::get_if<Continuation>(&parsed)) {
      result.continuation = std::move(continuation->token);
    }
  };
  walk(answer, [&](const value& entry) {
    // Rich shelves are opened on the raw entry, before parsing, whereas shelfRenderer items are
    // parsed first and opened by append_opened. An empty rich shelf is still a shelf and adds
    // nothing.
    if (const boost::json::array* shelf = rich_shelf_entries(entry)) {
      for (const value& shelf_entry : *shelf) take(shelf_entry);
    } else {
      take(entry);
    }
  });
  return result;
}

ExtractedItems extract_items(const boost::json::object& answer, std::string_view author_fallback,
                             std::string_view author_id_fallback) {
  return extract_with(answer, AuthorFallback{std::string(author_fallback), std::string(author_id_fallback)});
}

ExtractedItems extract_items(const boost::json::object& answer) { return extract_with(answer, AuthorFallback{}); }

void extract_items(const boost::json::object& answer,
                   const std::function<void(const boost::json::value& entry)>& each_entry) {
  // Entries arrive as the extractors gave them, so rich shelf sections are not opened for the
  // caller.
  walk(answer, each_entry);
}

}  // namespace Pavona
