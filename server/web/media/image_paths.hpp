#pragma once
// The upstream side of the image routes: which host subdomain a storyboard path may name and
// how each route's upstream target is built from the request. Every function returns a
// target in origin form that holds no control character, blank or byte outside ASCII, so
// nothing a client sends can end or split the request line.
#include "server/base/web/query_params.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Routes::Images {

// Names tried, in order, for a thumbnail asked for as "maxres.jpg"; each is probed with
// ".jpg" appended.
inline constexpr std::array<std::string_view, 9> kThumbnailFallbacks = {
    "maxres", "maxresdefault", "sddefault", "hqdefault", "mqdefault", "default", "1", "2", "3"};

// The thumbnail name that starts the fallback chain (letter case counts).
inline constexpr std::string_view kFallbackThumbnail = "maxres.jpg";

// Whether `authority` is a subdomain the server's own storyboard URLs name: "i", or "i"
// followed by one decimal digit. Only these get a pool, so the table of pools stays small.
bool is_storyboard_authority(std::string_view authority);

// A decoded path parameter made fit for one segment of an upstream path: bytes that a path
// segment may hold stay as they are, every other byte ("/", "?", "#", "%", blanks, control
// characters, bytes outside ASCII) becomes "%XX"; a segment of dots only has its dots
// escaped, so it cannot climb the upstream path.
std::string path_segment(std::string_view decoded);

// "/sb/<id>/<storyboard>/<index>?" and the query written back in form encoding (blank as
// "+"); the "?" is there even when the query is empty.
std::string storyboard_target(std::string_view id, std::string_view storyboard, std::string_view index,
                              const Web::QueryParams& query);

// "/vi/<id>/<name>".
std::string thumbnail_target(std::string_view id, std::string_view name);

// The avatar host's path for a request path under "/ggpht/" (still percent-encoded, without
// query): the path with its leading "/ggpht" removed. Nothing when the path does not begin
// with "/ggpht/" or holds a byte a request line cannot carry.
std::optional<std::string> ggpht_target(std::string_view request_path);

// A request target relayed as received: nothing when it holds a byte a request line cannot
// carry.
std::optional<std::string> relayed_target(std::string_view request_target);

}  // namespace Pavona::Routes::Images
