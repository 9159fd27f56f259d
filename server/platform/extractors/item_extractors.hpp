#pragma once
// The three ways the platform nests the entries of a list in an answer. Each looks into the
// container object that extract_items chose and yields the raw entries, or nothing when the
// answer is not of its kind. They capture no errors: a required member that is missing or a
// value of the wrong kind throws (Json::MissingMember, Json::TypeError).
#include <boost/json/fwd.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace Pavona {

// Pointers into the answer, which must outlive them.
using RawEntries = std::vector<const boost::json::value*>;

// The tab renderer of the tab marked selected. Throws Json::MissingMember ("Index out of
// bounds: 0") when no tab is selected, Json::TypeError when `tabs` is not a list or a
// `selected` is not a boolean.
const boost::json::object& extract_selected_tab(const boost::json::value& tabs);

namespace Extractors {

// twoColumnBrowseResultsRenderer: the selected tab's section list (item sections opened,
// grids and item lists flattened, other sections such as continuation items kept whole), or
// its rich grid; an empty list when the tab has neither.
struct YouTubeTabs {
  static constexpr std::string_view kName = "Extractors::YouTubeTabs";
  static std::optional<RawEntries> process(const boost::json::object& container);
};

// twoColumnSearchResultsRenderer: the contents of every item section of the primary
// contents, and the continuation item beside them. Other section-level entries are not part
// of the result.
struct SearchResults {
  static constexpr std::string_view kName = "Extractors::SearchResults";
  static std::optional<RawEntries> process(const boost::json::object& container);
};

// continuationContents, appendContinuationItemsAction or reloadContinuationItemsCommand
// (the first present): the continuation's entries, possibly none.
struct ContinuationContent {
  static constexpr std::string_view kName = "Extractors::ContinuationContent";
  static std::optional<RawEntries> process(const boost::json::object& container);
  // The entries of a continuation target: continuationItems, gridContinuation/items or
  // richGridContinuation/contents, item sections among them opened as a tab's are; none when
  // it has none of them.
  static RawEntries extract(const boost::json::value& target);
};

}  // namespace Extractors
}  // namespace Pavona
