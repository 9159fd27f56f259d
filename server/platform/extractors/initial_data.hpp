#pragma once
// The renderer JSON that the platform's HTML pages carry in the script variable
// ytInitialData, for answers the API does not give.
#include <boost/json/fwd.hpp>

#include <string_view>

namespace Pavona::Helpers {

// The object assigned to `window["ytInitialData"]` or declared `var ytInitialData` in the
// page: from the first "{" after the "=" to the first "}" that is directly followed by
// ";</script>", with no invalid UTF-8 between them; the first assignment that has one counts.
// An empty object when the page has no such assignment. Takes time in proportion to the
// page's length. Throws Json::ParseError when the text cut out is not JSON.
boost::json::object extract_initial_data(std::string_view page);

}  // namespace Pavona::Helpers
