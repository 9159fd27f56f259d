#pragma once
// The Atom documents the server writes for feed readers: the channel feed, the private
// subscription feed and the feed of a playlist of this server. Each is written by the XML
// writer, indented by two blanks, behind the XML declaration, with the root element
//   <feed xmlns:yt=... xmlns:media=... xmlns=... xml:lang="en-US">
// and links that lead back to this server (`base`, its public address, "" for relative ones).
// Ids are form-encoded wherever they go into an address.
#include "server/base/records/time.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Atom {

inline constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";
inline constexpr std::string_view kPlatformFeedNamespace = "http://www.youtube.com/xml/schemas/2015";
inline constexpr std::string_view kMediaNamespace = "http://search.yahoo.com/mrss/";
// Of the elements that name a playlist of this server ("pv:playlistId").
inline constexpr std::string_view kServerPlaylistNamespace = "https://nimbrel.example/xml/schemas/playlist";

// One video of a feed. The channel feed carries a description and a view count, the private
// feed the time the video was last stored; the others leave them out.
struct VideoEntry {
  std::string id;
  std::string ucid;
  std::string title;
  std::string author;
  Time published;
  std::optional<Time> updated;
  std::optional<std::string> description;
  std::optional<std::int64_t> views;
};

// "2024-03-05T17:45:10+00:00".
std::string atom_time(Time time);

// The watch address of `id`: `base` + "/watch?" + `params` (a form-encoded query, "" for none)
// with its "v" set to the id: an existing "v" keeps its place and loses its other values,
// otherwise "v" comes last.
std::string watch_link(std::string_view base, std::string_view id, std::string_view params);

// A document under construction: the root is open once it is made; add the feed's own
// elements and the entries in their order, then finish.
class FeedDocument {
 public:
  FeedDocument();
  ~FeedDocument();
  FeedDocument(const FeedDocument&) = delete;
  FeedDocument& operator=(const FeedDocument&) = delete;

  void element(std::string_view name, std::string_view text);
  // An element of a namespace the root does not declare ("prefix:name"), declaring it.
  void element(std::string_view name, std::string_view text, std::string_view prefix, std::string_view uri);
  void link(std::string_view rel, std::string_view href);
  void link(std::string_view type, std::string_view rel, std::string_view href);
  // <author><name/>[<uri/>]</author>
  void author(std::string_view name, std::optional<std::string_view> uri);
  // The channel feed's <image>: an empty url, the title and a self link.
  void image(std::string_view title, std::string_view self);
  // One entry in the form its fields ask for, with `watch` as its link.
  void entry(const VideoEntry& video, std::string_view watch, std::string_view base);

  std::string finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The three documents. `self` is the feed's own address, `params` the watch query of its
// links ("" for none).
std::string channel_document(std::string_view ucid, const std::vector<VideoEntry>& entries, std::string_view base,
                             std::string_view self, std::string_view params);
std::string private_document(std::string_view title, const std::vector<VideoEntry>& entries, std::string_view base,
                             std::string_view self, std::string_view params);
struct PlaylistHead {
  std::string id;
  std::string title;
  std::string author;
};
std::string playlist_document(const PlaylistHead& playlist, const std::vector<VideoEntry>& entries,
                              std::string_view base, std::string_view self);

}  // namespace Pavona::Atom
