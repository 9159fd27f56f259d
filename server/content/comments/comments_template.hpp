#pragma once
// The HTML of a comments document (parse_comments.hpp) or of a community document: one block
// per comment or post (avatar, author and badges, text, attachment, date, permalink, likes,
// creator heart, replies link), then a "Load more" link when the document has a next page.
// Reply and load-more links carry their token in data-continuation for the page script.
//
// Images are never linked at the platform: every image address becomes the server's image
// proxy path "/ggpht" followed by the address's path and query. Every attribute value is
// HTML-escaped, author names too; a link target other than a relative or an http(s) address
// is dropped. `contentHtml` is inserted as it stands: it is HTML the server made, with the
// platform's text escaped.
#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

namespace Pavona::Frontend::Comments {

// The fragment of `document` in `locale`. `thin_mode` leaves the avatar and creator-heart
// images without a source; a comment without "published" shows no date. Throws
// Json::MissingMember / Json::TypeError when a required key (comments, author, authorUrl,
// authorIsChannelOwner, contentHtml, isEdited, likeCount, replies' replyCount, ...) is missing
// or of another kind, std::out_of_range for an image attachment with fewer than two thumbnails.
std::string template_youtube(const boost::json::value& document, std::string_view locale, bool thin_mode);

// The HTML form of a community document (server/content/channels/community_document.hpp):
// {"contentHtml": template_youtube of the document}. Throws what Json::parse and
// template_youtube throw.
std::string community_html_form(std::string_view document, std::string_view locale, bool thin_mode);

// "/ggpht" followed by the path and query of `url`; "" for a url that is not http(s).
std::string proxied_image(std::string_view url);

}  // namespace Pavona::Frontend::Comments
