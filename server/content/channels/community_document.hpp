#pragma once
// A channel's community posts as the server hands them to clients: one compact JSON document
//
//   {"authorId": ucid, ["singlePost": true,] "comments": [post...], ["continuation": cursor]}
//
// built from the raw items of the platform's posts tab (or of one post's page), and the
// community cursors of community_cursor.hpp in place of the platform's continuation tokens.
#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

namespace Pavona {

// The document of `items` (an array of the page's raw items, in page order). `ucid` is
// written as "authorId" and marks the posts of the channel's owner. With `is_single_post`
// the document carries "singlePost" and never a top-level "continuation". `locale` names the
// tables of "publishedText"; `public_base`, the server's public address, begins the thumbnail
// URLs of an attached video or playlist ("" for bare paths). A post whose time cannot be read has no "published" and
// "publishedText".
//
// A reply entry point with a readable count but no continuation token gets no "replies"
// (there is no cursor to give). Like labels are read with their magnitude letter: "1.2K"
// likes are 1200.
//
// Throws std::out_of_range for an empty item list; NotFoundException ("This channel does not
// exist.") or InfoException (any other text) when the first item is a platform message;
// Json::MissingMember / Json::TypeError for a post of another shape; ArithmeticOverflow for an
// image height beyond 32 bits; the errors of
// extract_channel_community_cursor (community_cursor.hpp) for a token that is no platform token.
std::string extract_channel_community(const boost::json::array& items, std::string_view ucid, std::string_view locale,
                                      std::string_view public_base, bool is_single_post = false);

}  // namespace Pavona
