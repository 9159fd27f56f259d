#pragma once
// The server's own plain description text in the runs form of the platform's text objects,
// so that it can be written by the same code as the platform's formatted text.
#include <boost/json/fwd.hpp>

#include <string_view>

namespace Pavona {

// {"runs": [...]}: per line, a text run holding the line with every URL ("http://" or
// "https://" up to the next blank) cut out into a link run
// {"text": url, "navigationEndpoint": {"urlEndpoint": {"url": url}}}; every line, the last
// included, ends with a newline in its last run. An empty text is one empty line.
boost::json::object text_to_parsed_content(std::string_view text);

}  // namespace Pavona
