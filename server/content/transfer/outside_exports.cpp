/*
 * Pulls channel ids, video ids and user names out of export files in OPML, JSON, CSV and
 * line-based JSON. Each reader takes the whole body, collects the ids that pass a shape check and
 * returns them in a new list, sharing no state with other calls. Bad input is treated in two ways:
 * a wrong structure throws, mostly through the small JSON accessors or the CSV header check, while
 * an entry whose id has the wrong shape is skipped. Repeated ids stay in the result.
 */
#include "server/content/transfer/outside_exports.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/xml/document.hpp"
#include "server/content/transfer/csv_reader.hpp"
#include "server/content/videos/video_id.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Pavona::Users::Import {

namespace {

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The first "UC" followed by 22 id characters in `text`.
std::string find_channel_id(std::string_view text) {
  // The search resumes one character after a failed "UC", so a real id inside the rejected stretch
  // is still found: in "UC/UC" plus 22 id characters, the candidate at 0 fails on the "/" and the
  // one at 3 passes. Near the end of the text substr returns fewer than 24 characters, which
  // is_channel_id refuses.
  for (std::size_t at = text.find("UC"); at != std::string_view::npos; at = text.find("UC", at + 1)) {
    const std::string_view candidate = text.substr(at, 24);
    if (is_channel_id(candidate)) return std::string(candidate);
  }
  return {};
}

// `name` serves only the error message; nothing is looked up here. The reference points into
// `value`, so the parsed document must outlive it, as with the other accessors below.
const boost::json::object& object_of(const boost::json::value& value, std::string_view name) {
  const boost::json::object* object = value.if_object();
  if (!object) throw Json::TypeError(name, boost::json::kind::object, value.kind());
  return *object;
}

// When `value` is no object, the error carries the name of the member that was sought, not that of
// its holder.
const boost::json::value& member(const boost::json::value& value, std::string_view name) {
  const boost::json::value* found = object_of(value, name).if_contains(name);
  if (!found) throw Json::MissingMember(name);
  return *found;
}

std::string_view text_of(const boost::json::value& value, std::string_view name) {
  const boost::json::string* text = value.if_string();
  if (!text) throw Json::TypeError(name, boost::json::kind::string, value.kind());
  return *text;
}

const boost::json::array& array_of(const boost::json::value& value, std::string_view name) {
  const boost::json::array* array = value.if_array();
  if (!array) throw Json::TypeError(name, boost::json::kind::array, value.kind());
  return *array;
}

// Drops blank lines at both ends, so that the first row the CSV reader returns is the header;
// breaks between rows stay.
std::string_view without_line_breaks(std::string_view text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Compared as unsigned, since where char is signed the UTF-8 bytes from 0x80 up would be negative,
// count as below 0x20 and get translated headers refused.
bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

// Refuses a CSV file whose first row is no header row of the platform's exports: text cells,
// the first naming the id column ("Channel Id", "Playlist Id", "Video Id", or a translation of
// them, which keeps "ID"). Binary data or a file of another kind has none.
void check_header_row(const std::vector<CsvRow>& rows) {
  // Also guards the front().front() access below.
  if (rows.empty() || rows.front().empty()) throw std::invalid_argument("a CSV file without its header row");
  for (const std::string& cell : rows.front()) {
    if (std::any_of(cell.begin(), cell.end(), is_control))
      throw std::invalid_argument("a CSV header row that is no text");
  }
  const std::string_view cell = trimmed(rows.front().front());
  // A first row of data: an id itself.
  if (is_channel_id(cell) || Videos::is_video_id(cell))
    throw std::invalid_argument("a CSV file without its header row");
  // Lower-cased so that "Id" and "ID" both match; tolower works byte by byte here, which is enough
  // to find the ASCII letters "id".
  std::string first(cell);
  std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
  if (first.find("id") == std::string::npos || first.size() > 64)
    throw std::invalid_argument("a CSV file whose first row names no id column");
}

void add_channel(std::vector<std::string>& ids, std::string_view id) {
  if (is_channel_id(id)) ids.emplace_back(id);
}

}  // namespace

bool is_channel_id(std::string_view id) {
  return id.size() == 24 && id.starts_with("UC") && std::all_of(id.begin(), id.end(), is_id_char);
}

std::vector<std::string> opml_channel_ids(std::string_view body) {
  const Xml::Document document = Xml::Document::parse_xml(body);
  std::vector<std::string> ids;
  for (const Xml::Node& node : document.xpath_nodes("//outline[@type='rss']")) {
    // An outline without "xmlUrl" is searched as empty text, yields no id and is skipped.
    std::string id = find_channel_id(node.attribute("xmlUrl").value_or(""));
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

std::vector<std::string> json_channel_ids(std::string_view body) {
  const boost::json::value document = Json::parse(body);
  std::vector<std::string> ids;
  for (const boost::json::value& entry : array_of(document, "subscriptions")) {
    // A missing member or one of the wrong type ends the whole read with an exception; only a
    // string that is no channel id is passed over.
    const boost::json::value& id = member(member(member(entry, "snippet"), "resourceId"), "channelId");
    add_channel(ids, text_of(id, "channelId"));
  }
  return ids;
}

std::vector<std::string> csv_channel_ids(std::string_view body) {
  // The extra row is the header, which leaves room for kMaxCsvSubscriptions rows of data.
  const std::vector<CsvRow> rows = read_csv(without_line_breaks(body), kMaxCsvSubscriptions + 1);
  check_header_row(rows);
  std::vector<std::string> ids;
  for (std::size_t row = 1; row < rows.size(); ++row) {
    if (!rows[row].empty()) add_channel(ids, trimmed(rows[row].front()));
  }
  return ids;
}

std::vector<std::string> playlist_csv_video_ids(std::string_view body, std::size_t max_rows) {
  const std::size_t line_break = body.find('\n');
  // Refuses a body without a line break, one that starts with it, and one with nothing after it:
  // "a\n" has its break at 1 and size 2, so 1 + 1 >= 2 throws.
  if (line_break == std::string_view::npos || line_break == 0 || line_break + 1 >= body.size())
    throw std::invalid_argument("a playlist file needs a header line and a line of videos");
  // The header is read only to refuse a file that is no export of a playlist.
  check_header_row(read_csv(without_line_breaks(body.substr(0, line_break)), 1));
  std::vector<std::string> ids;
  // The lines after the header are parsed on their own, so `max_rows` counts no header.
  for (const CsvRow& row : read_csv(without_line_breaks(body.substr(line_break + 1)), max_rows)) {
    if (row.empty() || row.front() == "Video Id") continue;
    const std::string_view id = trimmed(row.front());
    if (Videos::is_video_id(id)) ids.emplace_back(id);
  }
  return ids;
}

std::vector<std::string> watch_history_video_ids(std::string_view body) {
  const boost::json::value document = Json::parse(body);
  std::vector<std::string> ids;
  for (const boost::json::value& entry : array_of(document, "watch history")) {
    const boost::json::value* url = object_of(entry, "titleUrl").if_contains("titleUrl");
    if (!url) continue;
    const std::string_view text = text_of(*url, "titleUrl");
    // The candidate is everything after the last "?v=" (3 characters), so any further URL
    // parameters would be part of it and go through the id check too.
    const std::size_t marker = text.rfind("?v=");
    if (marker == std::string_view::npos) continue;
    const std::string_view id = text.substr(marker + 3);
    if (Videos::is_video_id(id)) ids.emplace_back(id);
  }
  // Puts the oldest entry first, because the history merge appends the list and keeps its end when
  // it has to shorten it.
  std::reverse(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> freetube_channel_ids(std::string_view body) {
  // Matches only JSON written without a blank after the colon; other spacing leaves `matched`
  // false and leads to the line-by-line parse below.
  constexpr std::string_view kMarker = "\"channelId\":\"";
  std::vector<std::string> ids;
  bool matched = false;
  for (std::size_t at = body.find(kMarker); at != std::string_view::npos; at = body.find(kMarker, at + 1)) {
    // 24 id characters plus the closing quote: a longer value has another character in 25th place
    // and is skipped, as is one cut off by the end of the body.
    const std::string_view candidate = body.substr(at + kMarker.size(), 25);
    if (candidate.size() != 25 || candidate.back() != '"') continue;
    const std::string_view id = candidate.substr(0, 24);
    if (!std::all_of(id.begin(), id.end(), is_id_char)) continue;
    // Set before the "UC" check in add_channel, so 24 id characters with another start still rule
    // out the fallback, even if the result stays empty.
    matched = true;
    add_channel(ids, id);
  }
  if (matched) return ids;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = trimmed(body.substr(at, end - at));
    // For a last line without a break, `end` is the body's size, so this moves past it and ends
    // the loop.
    at = end + 1;
    if (line.empty()) continue;
    const boost::json::value document = Json::parse(line);
    const boost::json::value* subscriptions = object_of(document, "subscriptions").if_contains("subscriptions");
    if (!subscriptions) continue;
    for (const boost::json::value& entry : array_of(*subscriptions, "subscriptions"))
      add_channel(ids, text_of(member(entry, "id"), "id"));
  }
  return ids;
}

NewPipeSubscriptions newpipe_subscriptions(std::string_view body) {
  const boost::json::value document = Json::parse(body);
  NewPipeSubscriptions found;
  for (const boost::json::value& entry : array_of(member(document, "subscriptions"), "subscriptions")) {
    const std::string_view url = text_of(member(entry, "url"), "url");
    const std::size_t channel = url.find("/channel/");
    if (channel != std::string_view::npos) {
      // 9 is the length of "/channel/". With just 24 characters to search, find_channel_id can
      // match only directly after it; a link that fails this still gets the "/user/" test below.
      std::string id = find_channel_id(url.substr(channel + 9, 24));
      if (!id.empty()) {
        found.channel_ids.push_back(std::move(id));
        continue;
      }
    }
    const std::size_t user = url.find("/user/");
    // 6 is the length of "/user/"; a link that ends there has no name and is dropped. Otherwise
    // the rest of the URL is taken unchecked as the name.
    if (user != std::string_view::npos && user + 6 < url.size()) found.user_names.emplace_back(url.substr(user + 6));
  }
  return found;
}

}  // namespace Pavona::Users::Import
