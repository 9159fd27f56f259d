/*
 * Turns the JSON text of an account export into a PavonaDocument without storing anything. Two
 * degrees of strictness meet here: the plain lists go through strings(), where one wrong element
 * rejects the whole document, while playlist() gives nothing for an unusable element and the
 * reader skips just that one. The size check runs before the parser sees the body.
 */
#include "server/content/transfer/pavona_document.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>

namespace Pavona::Users {

namespace {

namespace json = boost::json;

std::vector<std::string> strings(const json::value& member, std::string_view key) {
  // A present member of another kind throws, null included, so `"subscriptions": null` is an error
  // while leaving the member out is not. An empty array gives an empty list, distinct from the
  // absent optional.
  if (!member.is_array()) throw Json::TypeError(key, json::kind::array, member.kind());
  std::vector<std::string> out;
  out.reserve(member.get_array().size());
  for (const json::value& item : member.get_array()) {
    if (!item.is_string()) throw Json::TypeError(json::kind::string, item.kind());
    out.emplace_back(item.get_string());
  }
  return out;
}

std::optional<ImportedPlaylist> playlist(const json::value& element) {
  const json::object* object = element.if_object();
  if (object == nullptr) return std::nullopt;
  const json::value* title = object->if_contains("title");
  const json::value* description = object->if_contains("description");
  const json::value* privacy = object->if_contains("privacy");
  if (title == nullptr || !title->is_string() || description == nullptr || !description->is_string() ||
      privacy == nullptr || !privacy->is_string())
    return std::nullopt;
  // An unknown privacy name drops the playlist; it does not fall back to the Private default of
  // ImportedPlaylist.
  const std::optional<PlaylistPrivacy> named = parse_playlist_privacy(privacy->get_string());
  if (!named) return std::nullopt;

  ImportedPlaylist out;
  out.title = std::string(title->get_string());
  // Only the two characters go, not the text between them: "a<b>c" becomes "abc".
  std::erase_if(out.title, [](char c) { return c == '<' || c == '>'; });
  out.description = std::string(description->get_string());
  std::erase(out.description, '\r');
  out.privacy = *named;
  if (const json::value* videos = object->if_contains("videos"); videos != nullptr && videos->is_array()) {
    for (const json::value& video : videos->get_array()) {
      if (video.is_string()) {
        out.videos.emplace_back(std::string(video.get_string()));
      } else {
        // The empty place keeps count and positions: `["a", 5, "b"]` gives three places, the
        // middle one empty.
        out.videos.emplace_back(std::nullopt);
      }
    }
  }
  return out;
}

}  // namespace

PavonaDocument read_pavona_document(std::string_view body) {
  if (body.size() > kMaxPavonaDocumentSize)
    throw Json::ParseError("Document longer than " + std::to_string(kMaxPavonaDocumentSize) + " bytes", 1, 1, 0);
  const json::object root = Json::parse_object(body);
  PavonaDocument document;
  if (const json::value* member = root.if_contains("subscriptions"))
    document.subscriptions = strings(*member, "subscriptions");
  if (const json::value* member = root.if_contains("watch_history"))
    document.watch_history = strings(*member, "watch_history");
  // A value of any kind is taken here, even null, which becomes the text "null".
  if (const json::value* member = root.if_contains("preferences")) document.preferences = json::serialize(*member);
  // Unlike the two lists above, a "playlists" that is no array is passed over without an error.
  if (const json::value* member = root.if_contains("playlists"); member != nullptr && member->is_array()) {
    for (const json::value& element : member->get_array()) {
      if (std::optional<ImportedPlaylist> usable = playlist(element)) document.playlists.push_back(std::move(*usable));
    }
  }
  return document;
}

}  // namespace Pavona::Users
