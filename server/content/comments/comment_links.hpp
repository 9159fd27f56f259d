#pragma once
// HTML from outside the server (the forum's comments) made fit for the server's pages.
//
// sanitize_html keeps only text-level markup; fill_links and replace_links then rewrite the
// links that are left. All three read the text with libxml2's HTML parser (recovering from bad
// markup) and write it back with its XML writer, without the XML declaration. An empty text
// comes back empty without parsing.
#include <string>
#include <string_view>

namespace Pavona::Comments {

// The longest HTML text the three passes read; longer input throws std::length_error.
inline constexpr std::size_t kMaxHtmlText = 4 * 1024 * 1024;

// `html` with only its text and these elements kept: p, br, hr, a, b, strong, i, em, s, del,
// strike, u, sup, sub, code, pre, blockquote, ul, ol, li, span, h1 to h6, table, thead, tbody,
// tr, th, td. Other elements give way to their content, except script, style, iframe,
// object, embed, template, noscript, svg, math, head and title, which are dropped with it.
// No attribute is kept but an `a`'s href; a link without a relative or http(s) href gives way
// to its text. Text and the kept href are escaped.
std::string sanitize_html(std::string_view html);

// Links without a host, whose href does not begin with "javascript" and does not end in "#",
// get `scheme` and `host`. The result is the whole document the parser made of the text.
// Throws std::runtime_error "Missing attribute: href" for a link without one.
std::string fill_links(std::string_view html, std::string_view scheme, std::string_view host);

// Per link, the first rule that applies:
//  1. href "#": the link's text read as a time ("1:30", "1m30s"); a time above 0 makes the
//     link seek the player there (href "javascript:void(0)", onclick
//     "player.currentTime(<seconds>)"), otherwise the href becomes its request target;
//  2. a link to the platform's short-link host: "/watch?v=<id>" with the link's query;
//  3. a link without host or to the platform with the path "/redirect": its decoded `q` when
//     that is an http(s) address, else "";
//  4. a link without host or to the platform: its path and query on this server;
//  5. any other link stays.
// The result is the first p directly under the body, else the body.
// Throws std::runtime_error for a link without href, a redirect link without query, or a
// document without body.
std::string replace_links(std::string_view html);

}  // namespace Pavona::Comments
