#pragma once
// The shared layout of the server's HTML pages, the pieces of it that pages use on their own
// (the search box, the feed menu, the switch-instance link), and the search home page that
// more than one route answers.
//
// A page handler renders its view into a Writer, registering the view's head content with
// set_header_block first, then hands the view's markup to render_layout, which writes the
// whole document around it. The layout reads the request state values "preferences"
// (required), "user", "current_page", "csrf_token" and "search", and the configuration
// (login_enabled, banner, enable_user_notifications, modified_source_code_url).
#include "server/base/i18n/text_key.hpp"
#include "server/pages/kit/html.hpp"
#include "server/pages/kit/translated.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend {

using HeaderWriter = std::function<void(Html::Writer&)>;

// Registers the head content of the view `view_name` for this request only, replacing an
// earlier registration of the same request. The writer runs when render_layout is given
// the same view name; other requests never see it.
void set_header_block(Http::Context& context, std::string_view view_name, HeaderWriter writer);

// The complete page: `content` (the view's markup) inside the layout, with the header block
// of `view_name` in the head. `top_bar_search` off leaves the index link and the search box
// out of the top bar. Throws std::out_of_range when the context holds no "preferences".
std::string render_layout(Http::Context& context, std::string_view locale, std::string_view view_name,
                          const Html::Markup& content, bool top_bar_search = true);
// The same with the view's markup written by `write_content` straight into the page, after
// the head and the top bar, with room for `content_size` bytes of it kept. A view that never
// writes a first-level heading says so (`ViewHeading::None`): the page then gets its hidden
// one without being searched for one.
using ContentWriter = std::function<void(Html::Writer&)>;
enum class ViewHeading { Unknown, None };
std::string render_layout(Http::Context& context, std::string_view locale, std::string_view view_name,
                          std::size_t content_size, const ContentWriter& write_content, bool top_bar_search = true,
                          ViewHeading view_heading = ViewHeading::Unknown);

// The same page in two steps, for a view written in turns of the loop (a long list's cards)
// straight into the page instead of into a buffer of its own that the page then copies:
// open_layout writes the document up to the view, the view writes into the frame's `out`,
// close_layout writes the rest and gives the page. The view's head content is registered
// (set_header_block) before open_layout.
struct PageFrame {
  Html::Writer out;
  std::size_t heading_at = 0;  // where a hidden first-level heading would go
  std::size_t content_at = 0;  // where the view starts
  ViewHeading view_heading = ViewHeading::Unknown;
};
PageFrame open_layout(Http::Context& context, std::string_view locale, std::string_view view_name,
                      std::size_t content_size, bool top_bar_search = true,
                      ViewHeading view_heading = ViewHeading::Unknown);
std::string close_layout(Http::Context& context, std::string_view locale, PageFrame& frame);

// The search form: posts to "/search" when the visitor's preferences keep searches private,
// else gets it; the box holds the request state value "search".
void write_search_box(Html::Writer& out, Http::Context& context, std::string_view locale, bool autofocus);

// The links to the feeds of the preference feed_menu, without "Subscriptions" and
// "Playlists" when nobody is signed in.
void write_feed_menu(Html::Writer& out, Http::Context& context, std::string_view locale);

// The search home page inside the layout, without the top bar's own search box; what "/"
// answers and what the search page shows without a query.
std::string search_homepage(Http::Context& context, std::string_view locale);

// The target of a "switch instance" link: nothing while the instance switcher's address is a
// stand-in (the link is then left out, whatever the preferences say); else "/redirect?referer="
// and the context's "current_page" when the visitor's preferences redirect automatically, or
// the switcher's address followed by the request target as received. Not escaped for markup.
std::optional<std::string> redirect_url(Http::Context& ctx);

}  // namespace Pavona::Frontend
