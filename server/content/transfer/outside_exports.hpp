#pragma once
// Readers of the export files other services write, for the data-control import: the
// platform's subscription list (OPML, JSON or CSV), playlist (CSV) and watch history (JSON),
// FreeTube's subscription database and NewPipe's subscription export. Each returns the ids
// it finds in file order; an entry whose id is no channel id (or, for videos, no video id)
// is skipped. They keep nothing and ask nobody.
//
// Errors: Xml::ParseError for OPML that is no XML, Json::ParseError and Json::TypeError for
// JSON of another shape, CsvError (csv_reader.hpp) for broken quoting, and
// std::invalid_argument for a playlist file without a header line and a data line, and for a
// CSV file whose first row is no header row (one of text cells, the first naming the id
// column: "Channel Id", "Playlist Id", "Video Id" or a translation that keeps "ID").
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Users::Import {

// "UC" and 22 ASCII letters, digits, "_" or "-".
bool is_channel_id(std::string_view id);

// At most this many rows of a CSV subscription list are read.
inline constexpr std::size_t kMaxCsvSubscriptions = 1200;

// Every `outline` element with type "rss", at any depth: the channel id in its "xmlUrl".
std::vector<std::string> opml_channel_ids(std::string_view body);
// An array of objects, each with "snippet" → "resourceId" → "channelId" (a string).
std::vector<std::string> json_channel_ids(std::string_view body);
// A header row, then the channel id in the first column of each row (blanks trimmed).
std::vector<std::string> csv_channel_ids(std::string_view body);

// A header line, then one video per line in the first column; a "Video Id" cell is skipped.
// At most `max_rows` rows are read.
std::vector<std::string> playlist_csv_video_ids(std::string_view body, std::size_t max_rows);

// An array of objects; of each with a "titleUrl" string ending in "?v=<id>", the id. In the
// reverse of file order: the platform lists the latest first.
std::vector<std::string> watch_history_video_ids(std::string_view body);

// The ids of every "channelId":"<24 characters>" in the text; without any, the text read as
// one JSON object per line, each "subscriptions" array contributing its elements' "id".
std::vector<std::string> freetube_channel_ids(std::string_view body);

// NewPipe's subscription export: channel links give their ids, user links the user names to
// resolve on the platform; other links nothing.
struct NewPipeSubscriptions {
  std::vector<std::string> channel_ids;
  std::vector<std::string> user_names;
};
NewPipeSubscriptions newpipe_subscriptions(std::string_view body);

}  // namespace Pavona::Users::Import
