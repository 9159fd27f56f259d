#pragma once
// A request to the video platform as the recordings and the fakes see it, and the key fields a
// fake platform chooses a recorded answer by.
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace TestSupport {

// What a fake platform chooses an answer by: the path, then the first of the body's
// `continuation`, `videoId` (with `playlistId`), `browseId` (with `params`), `query`, `url`
// and `playlistId`, else a GET's or HEAD's query string (of the suggestion service's
// "/complete/search", only its "q").
struct PlatformRequestKey {
  std::string path;
  std::string field;  // "continuation", "videoId", ..., "query string", or "" for none
  std::string value;  // the field's value; two values are joined with "\n"

  bool operator==(const PlatformRequestKey&) const = default;
};

struct PlatformRequest {
  std::string method;
  std::string url;
  boost::json::value body;  // null for a request without a JSON body

  std::string host() const;
  std::string path() const;   // "/youtubei/v1/browse"
  std::string query() const;  // the text after "?", "" when none
  // The text of a body member, "" when there is none or it is no string.
  std::string body_text(std::string_view member) const;
  // Whether the body has the member, whatever its value.
  bool body_has(std::string_view member) const;
  PlatformRequestKey key() const;
};

// The key of a request as it arrives at a fake: method, request target or full URL, and the
// parsed JSON body (null for none).
PlatformRequestKey platform_request_key(std::string_view method, std::string_view url, const boost::json::value& body);

}  // namespace TestSupport
