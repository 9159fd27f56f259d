#pragma once
// One page of the platform's comments (of a video, of a reply thread or of a community post)
// as the server's comments document:
//
//   {["commentCount":n,] "videoId"|"postId":id, "comments":[comment...], ["continuation":token]}
//
// written compactly. Comments come in two shapes and both are read: comment view models whose
// data lives in the answer's entity records ("frameworkUpdates" mutations), and comment
// renderers that carry it inline. A comment's "replies" holds {"replyCount","continuation"}
// for its reply thread; a page of replies writes none.
#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

namespace Pavona::Comments {

// The document of `answer` for `id` (a video id, or a post id with `is_post`). With
// `format` "html" the result is {"contentHtml": the comments template's HTML of the
// document, "commentCount": its count or 0} instead. A page without comment items gives
// {"comments":[]} (format "json") or {"contentHtml":"","commentCount":0}.
// Throws NotFoundException "Comments not found." for an answer that is no comment page;
// Json::MissingMember / Json::TypeError for a comment of another shape; the template's errors
// for "html". A comment whose time cannot be read has no "published" and "publishedText", and
// a like label without digits counts no likes.
std::string parse_youtube(std::string_view id, const boost::json::object& answer, std::string_view format,
                          std::string_view locale, bool thin_mode, bool is_post);

}  // namespace Pavona::Comments
