#pragma once
// The account export document read back: one JSON object with the optional members
// "subscriptions", "watch_history", "preferences" and "playlists"; unknown members are
// ignored.
#include "server/base/records/playlist_privacy.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Users {

struct ImportedPlaylist {
  std::string title;        // "<" and ">" removed
  std::string description;  // carriage returns removed
  PlaylistPrivacy privacy = PlaylistPrivacy::Private;
  // The "videos" member when it is an array: its strings, nothing in the place of any other
  // value (the place still counts toward the length limit).
  std::vector<std::optional<std::string>> videos;
};

struct PavonaDocument {
  std::optional<std::vector<std::string>> subscriptions;
  std::optional<std::vector<std::string>> watch_history;
  // The member's JSON text, for Preferences::from_json.
  std::optional<std::string> preferences;
  // The usable elements of "playlists" (title, description and privacy all texts, the
  // privacy a PlaylistPrivacy name), in order; an absent or non-array member gives none.
  std::vector<ImportedPlaylist> playlists;
};

// Longest document read_pavona_document takes.
inline constexpr std::size_t kMaxPavonaDocumentSize = 16 * 1024 * 1024;

// Reads the whole document before anything is stored, so that a document of the wrong shape
// changes nothing. Throws Json::ParseError for text that is not one JSON value or is longer
// than kMaxPavonaDocumentSize, Json::TypeError for a top level that is not an object or a
// "subscriptions" or "watch_history" that is not an array of strings.
PavonaDocument read_pavona_document(std::string_view body);

}  // namespace Pavona::Users
