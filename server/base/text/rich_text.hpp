#pragma once
// The platform's formatted text (descriptions, comments, community posts: text objects whose
// `runs` carry styles, links and emoji) as the HTML fragment the server's pages show, with
// links to the platform rewritten into links to the server.
//
// Everything that comes from the platform is escaped where it is written: run texts, link
// targets, the decoded target of a redirect link, emoji labels, image addresses and sizes.
// Only relative, http and https targets become links; a link to anything else (javascript:,
// data:, ...) is written as its plain text without an anchor.
#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

namespace Pavona {

// HTML of a text object: an escaped `simpleText` (without one trailing U+FEFF, line breaks
// kept), else the HTML of its `runs` with every line break written "<br>", else "".
// `video_id` names the video on whose page the text is shown ("" for none): links into that
// video jump to their time instead of reloading the page.
// Throws Json::TypeError, Json::MissingMember or ArithmeticOverflow for text of another
// shape (see content_to_comment_html).
std::string parse_content(const boost::json::value& text_object, std::string_view video_id = {});

// HTML of a list of runs, joined, every U+FEFF removed. Per run, from the inside out: the
// escaped `text`, made a link by `navigationEndpoint`, then wrapped in <b>, <s>, <i> when the
// run has `bold`, `strikethrough`, `italics` (present is enough, whatever the value). A
// custom emoji replaces the piece by an <img> of the server's image proxy (/ggpht), or by
// nothing when it has no image. An empty run object adds nothing.
// Throws Json::TypeError / Json::MissingMember for a run that is no object, a `text` that is
// no string, a used emoji image without a first thumbnail with `url`, `width` and `height`.
std::string content_to_comment_html(const boost::json::array& runs, std::string_view video_id);

// An anchor around `text` (already HTML) for a link endpoint, or `text` unchanged when the
// endpoint is of no known kind or its target is not safe to write:
//   urlEndpoint/url         short links become /watch?v=<id>; platform URLs become the same
//                           path on the server ("/redirect" links go to their decoded `q`);
//                           other URLs stay as they are;
//   watchEndpoint           /watch?v=<videoId>[&t=<startTimeSeconds>]; a link into
//                           `video_id` carries data-onclick="jump_to_time" and its time;
//   webCommandMetadata/url  the platform path as given.
std::string parse_link_endpoint(const boost::json::value& endpoint, std::string_view text, std::string_view video_id);

// Without a leading "http://" or "https://", and cut to 50 characters followed by "…" when
// longer.
std::string shorten_link_text(std::string_view text);

}  // namespace Pavona
