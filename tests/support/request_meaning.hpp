#pragma once
// What a request to the platform asks for, read from what its words mean rather than from
// the words themselves. Another client asks the same question with client identities,
// `params` encodings and continuation tokens of its own; the server under test words its
// questions its own way too. Two requests that ask for the same page mean the same here:
//
//   browse    the browse id (from `browseId` or from the browse part of a continuation
//             token), the tab its params select (by the tab's name, or by the tab selection a
//             channel token carries), the order that selection names, and the page: the first
//             one, an offset into a playlist, or a page only its own token names;
//   next      the video and the playlist beside it, or the playlist alone; a continuation
//             token of a video's comments names the video, the order, and the first page or a
//             page of its own;
//             a GET of the watch page of a video asks the same as `next` does;
//   search    the text, the filter (type, date, duration, features and order) and the offset,
//             from `query` and `params` or from a search continuation token;
//   resolve_url, player, reel_item_watch: the address or the video.
//
// Tokens are base64url protobuf (tokens in tokens as text); they are read with the codec's
// wire reader, at most kMaxTokenSize characters and kMaxTokenDepth levels deep.
#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TestSupport {

inline constexpr std::size_t kMaxTokenSize = 64 * 1024;
inline constexpr int kMaxTokenDepth = 8;

struct RequestMeaning {
  std::string endpoint;               // the API path the question goes to ("/youtubei/v1/browse", ...)
  std::string subject;                // the browse id, video id, search text or address asked about
  std::string list;                   // the playlist asked with a video, "" for none
  std::string tab;                    // the tab its params select ("videos", "livetab", ...), "" for none
  std::string filter;                 // a search's filter, canonically; "" for none
  std::string page;                   // "" for a first page, "offset N", or "token ..." for a page only
                                      // its own token names (the token's decoded fields, canonically)
  std::optional<std::int64_t> order;  // the order a tab selection names, when it names one
  std::string params;                 // a watch-next's params, canonically: they change what its
                                      // playlist panel lists, but not what it is about
  bool by_token = false;              // asked with a continuation token rather than by id or text
  bool html = false;                  // asked for as the platform's HTML page rather than as API JSON

  // The parts that two requests of the same meaning share: all but the order, the params of
  // a watch-next and the forms.
  std::string key() const;
};

// The meaning of a request as it arrives at a fake (method, request target or full URL, the
// parsed JSON body or null); nothing for a request none of the forms above reads. A token
// that is not a token, or one past the bounds, leaves the request without a meaning.
std::optional<RequestMeaning> request_meaning(std::string_view method, std::string_view url,
                                              const boost::json::value& body);

// Whether an answer recorded for `recorded` answers `asked`: the same key, and the same order
// where both name one.
bool same_question(const RequestMeaning& recorded, const RequestMeaning& asked);

// Whether two continuation tokens sent to the API path `endpoint` ask for the same page,
// however each is written (texts that are no tokens only when they are equal).
bool same_continuation(std::string_view endpoint, const std::string& a, const std::string& b);

}  // namespace TestSupport
