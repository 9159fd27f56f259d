// libFuzzer target for what the server reads of the comment forum: its JSON records (first byte
// even) and the HTML of its comments through the sanitiser and both link passes (first byte
// odd). Reading ends with records or with the reader's errors; the sanitiser's output never
// holds a script element or an event attribute; the link passes end or fail with their errors.
#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/content/comments/comment_links.hpp"
#include "server/content/comments/reddit_records.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Every tag of sanitised HTML is one of the kept elements, and its only attribute an href.
bool well_formed(std::string_view html) {
  static const std::string_view kept[] = {"p",     "br",     "hr",    "a",   "b",   "strong", "i",   "em",         "s",
                                          "del",   "strike", "u",     "sup", "sub", "code",   "pre", "blockquote", "ul",
                                          "ol",    "li",     "span",  "h1",  "h2",  "h3",     "h4",  "h5",         "h6",
                                          "table", "thead",  "tbody", "tr",  "th",  "td"};
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    std::size_t end = at + 1;
    if (end < html.size() && html[end] == '/') ++end;
    const std::size_t name_end = html.find_first_of(" />", end);
    if (name_end == std::string_view::npos) return false;
    const std::string_view name = html.substr(end, name_end - end);
    bool known = false;
    for (std::string_view k : kept) known |= name == k;
    if (!known) return false;
    if (html[name_end] == ' ' && !html.substr(name_end).starts_with(" href=\"") &&
        !html.substr(name_end).starts_with(" />"))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    try {
      const boost::json::value parsed = Json::parse(text);
      const std::vector<Pavona::Comments::RedditThing> things =
          parsed.is_array() ? Pavona::Comments::read_reddit_things(parsed)
                            : std::vector<Pavona::Comments::RedditThing>{Pavona::Comments::read_reddit_thing(parsed)};
      std::string out;
      Json::Builder json(out);
      {
        auto list = json.array();
        for (const auto& thing : things) Pavona::Comments::write_json(json, thing);
      }
      Json::parse(out);
    } catch (const Json::Error&) {
    } catch (const Pavona::Comments::RedditReadError&) {
    }
    return 0;
  }
  const std::string clean = Pavona::Comments::sanitize_html(text);
  if (!well_formed(clean)) std::abort();
  try {
    const std::string filled = Pavona::Comments::fill_links(clean, "https", "www.reddit.com");
    Pavona::Comments::replace_links(filled);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
