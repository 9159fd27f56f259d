/*
 * Writes a channel tab as an HTML page: head, channel header, grid of entries and page links. Both
 * renderers let page_before_grid do what comes before the grid, and differ in writing the grid at
 * one go or in slices. The address values are made first, as head, header and navigation all draw
 * on them, and the frame that is opened has to be closed last to yield the text.
 */
#include "server/pages/channels/channel_view.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/i18n/local_count.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/replace.hpp"
#include "server/base/web/url.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/layout/subscribe_widget.hpp"
#include "server/web/http/context.hpp"

#include <cstddef>

namespace Pavona::Frontend::ChannelPage {
namespace {

using Html::Markup;
using Html::Writer;

// One constant names the view for the head block and for open_layout, so the two cannot drift
// apart.
constexpr std::string_view kView = "views/channel";

// The label of a sort key; a key the tabs never offer shows as its text.
Markup sort_label(std::string_view locale, std::string_view option) {
  if (option == "newest") return translated(locale, "newest");
  if (option == "oldest") return translated(locale, "oldest");
  if (option == "popular") return translated(locale, "popular");
  if (option == "last") return translated(locale, "last");
  return translated_or_text(locale, option);
}

// Drops scheme and host and keeps path and query, so that the browser fetches the image from this
// server: the path "/a/b=s88" becomes "/ggpht/a/b=s88".
std::string proxied(std::string_view url) { return "/ggpht" + Web::Url::split(url).request_target(); }

void write_banner(Writer& out, const AboutChannel& channel) {
  if (!channel.banner) return;
  const std::string banner = replace_all(*channel.banner, "=w1060-", "=w1280-");
  out.open("div", {{"class", "h-box"}});
  out.open("img", {{"style", "width:100%"}, {"src", proxied(banner)}, {"alt", ""}});
  out.close("div");
  out.open("div", {{"class", "h-box"}}).open("hr").close("div");
}

void write_title_row(Writer& out, Http::Context& context, std::string_view locale, const AboutChannel& channel) {
  out.open("div", {{"class", "pure-g h-box flexible title"}});
  out.open("div", {{"class", "pure-u-1-2 flex-left flexible"}}).open("div", {{"class", "channel-profile"}});
  out.open("img", {{"src", proxied(channel.author_thumbnail)}, {"alt", ""}});
  out.open("div", {{"class", "channel-name-pronouns"}});
  // The "auto" direction lets the browser choose it from the name itself, so a right-to-left name
  // reads correctly on a left-to-right page.
  out.element("span", {{"class", "channel-name"}, {"dir", "auto"}}, channel.author);
  if (channel.verified) {
    out.raw("&nbsp;").element("i", {{"class", "icon ion ion-md-checkmark-circle"}}, Markup{});
  }
  if (channel.pronouns) {
    out.open("br").element("span", {{"class", "channel-pronouns"}, {"dir", "auto"}}, *channel.pronouns);
  }
  // Closes the name column, the profile and the left half; the title row itself stays open for the
  // buttons.
  out.close("div").close("div").close("div");

  out.open("div", {{"class", "pure-u-1-2 flex-right flexible button-container"}});
  out.open("div", {{"class", "pure-u"}});
  write_subscribe_widget(out, context, locale, channel.ucid, channel.author,
                         I18n::local_short_count(locale, channel.subscriber_count));
  out.close("div");
  out.open("div", {{"class", "pure-u"}});
  out.open("a", {{"class", "pure-button pure-button-secondary"},
                 {"dir", "auto"},
                 {"href", "/feed/channel/" + Percent::encode(channel.ucid, Percent::kUnreserved)}});
  out.element("i", {{"class", "icon ion-logo-rss"}}, Markup{}).raw("&nbsp;");
  out.markup(translated(locale, "generic_button_rss"));
  out.close("a").close("div");
  out.close("div");
  out.close("div");
}

void write_links_row(Writer& out, std::string_view locale, const AboutChannel& channel, const HeaderValues& values) {
  out.open("div", {{"class", "pure-g h-box"}});
  out.open("div", {{"class", "pure-u-1-2"}});
  out.open("div", {{"class", "pure-u-1 pure-md-1-3"}});
  out.element("a", {{"href", values.platform_url}}, translated(locale, "View channel on YouTube"));
  out.close("div");
  if (values.switch_instance_url) {
    out.open("div", {{"class", "pure-u-1 pure-md-1-3"}});
    out.element("a", {{"href", *values.switch_instance_url}}, translated(locale, "Switch Pavona Instance"));
    out.close("div");
  }
  out.markup(generate_tabs_links(locale, channel, values.selected));
  out.close("div");

  out.open("div", {{"class", "pure-u-1-2"}}).open("div", {{"class", "pure-g"}, {"style", "text-align:end"}});
  // An empty list still leaves the right half in place, only without cells, so the row keeps its
  // two columns.
  for (const std::string& option : values.sort_options) {
    out.open("div", {{"class", "pure-u-1 pure-md-1-3"}});
    // A current_sort without a value equals no option, so they all become links.
    if (values.current_sort == option) {
      out.element("b", {}, sort_label(locale, option));
    } else {
      // Carries the new order alone: the continuation token of the present list is left out, so
      // the link starts at the first page. relative_url has no query of its own, which is why "?"
      // fits.
      out.element("a", {{"href", values.relative_url + "?sort_by=" + Percent::form_encode(option)}},
                  sort_label(locale, option));
    }
    out.close("div");
  }
  out.close("div").close("div");
  out.close("div");
}

// The head of a tab page; `ucid`, `name`, `description`, `avatar_path` and the public address
// are copies, as the layout runs the block after the view has returned.
void register_head(Http::Context& context, const AboutChannel& channel, TabsAvailable selected,
                   std::string platform_url) {
  const std::string ucid = Percent::encode(channel.ucid, Percent::kUnreserved);
  Frontend::set_header_block(
      context, kView,
      [selected, ucid, platform_url = std::move(platform_url), name = channel.author, description = channel.description,
       avatar = proxied(channel.author_thumbnail), base = context.services().public_base_url](Writer& out) {
        // Description, preview data and feed link belong to the main tab alone; the other tabs get
        // just the script, the platform link and the title.
        if (selected == TabsAvailable::Videos) {
          const std::string url = base + "/channel/" + ucid;
          // The avatar is a path on this server, and readers of the preview data need a full
          // address, so the public base goes in front.
          const std::string image = base + avatar;
          out.open("meta", {{"name", "description"}, {"content", description}});
          out.open("meta", {{"property", "og:site_name"}, {"content", "Pavona"}});
          out.open("meta", {{"property", "og:url"}, {"content", url}});
          out.open("meta", {{"property", "og:title"}, {"content", name}});
          out.open("meta", {{"property", "og:image"}, {"content", image}});
          out.open("meta", {{"property", "og:description"}, {"content", description}});
          out.open("meta", {{"name", "twitter:card"}, {"content", "summary"}});
          out.open("meta", {{"name", "twitter:url"}, {"content", url}});
          out.open("meta", {{"name", "twitter:title"}, {"content", name}});
          out.open("meta", {{"name", "twitter:description"}, {"content", description}});
          out.open("meta", {{"name", "twitter:image"}, {"content", image}});
          out.open("link", {{"rel", "alternate"},
                            {"type", "application/rss+xml"},
                            {"title", "RSS"},
                            {"href", "/feed/channel/" + ucid}});
        }
        out.element("script", {{"src", "/js/pagination.js?v=" + Frontend::ASSET_VERSION}}, Markup{});
        out.open("link", {{"rel", "alternate"}, {"href", platform_url}});
        out.element("title", {}, name + " - Pavona");
      });
}

}  // namespace

// Leaves the sort fields at their defaults; a caller with a sort row sets them afterwards, as
// page_before_grid does.
HeaderValues header_values(Http::Context& context, std::string_view ucid, TabsAvailable selected) {
  HeaderValues values;
  values.selected = selected;
  // Posts points at the main page: for "UCx" the address is "/channel/UCx" and not
  // "/channel/UCx/posts". The platform link below is built from the same path.
  values.relative_url = tab_url(ucid, selected == TabsAvailable::Posts ? TabsAvailable::Videos : selected);
  values.platform_url = std::string{Addresses::kPlatformWebOrigin} + values.relative_url;
  values.switch_instance_url = redirect_url(context);
  return values;
}

void write_channel_header(Writer& out, Http::Context& context, std::string_view locale, const AboutChannel& channel,
                          const HeaderValues& values) {
  Writer header(4096);
  write_banner(header, channel);
  write_title_row(header, context, locale, channel);
  header.open("div", {{"class", "h-box"}}).open("div", {{"id", "descriptionWrapper"}}).open("p");
  // Written without escaping, so description_html has to be finished markup; "pre-wrap" keeps its
  // line breaks visible.
  header.element("span", {{"style", "white-space:pre-wrap"}, {"dir", "auto"}},
                 Markup::trusted(channel.description_html));
  header.close("p").close("div").close("div");
  write_links_row(header, locale, channel, values);
  out.markup(header.take());
}

namespace {

// A tab's page up to its grid of entries, written straight into the page around it, and what
// the grid is written with.
struct PageBeforeGrid {
  // Stays open from page_before_grid on; close_layout must get this same frame to finish the page.
  PageFrame frame;
  Markup navigation;
  CardOptions options;
};

// Holds what the two renderers have in common, so that a change here reaches both. The page's sort
// fields are copied into the header values before the header is written; without them the sort
// links would be missing.
PageBeforeGrid page_before_grid(Http::Context& context, std::string_view locale, const AboutChannel& channel,
                                const TabPage& page) {
  HeaderValues values = header_values(context, channel.ucid, page.selected);
  values.sort_options = page.sort_options;
  values.current_sort = page.current_sort;
  register_head(context, channel, page.selected, values.platform_url);

  // The channel's header and its grid of cards.
  const std::size_t cards = std::visit([](const auto& entries) { return entries.size(); }, page.entries);
  // The room asked for grows with the list: 30 entries make 16384 plus 30 times kCardRoom, an
  // empty list 16384.
  PageBeforeGrid before{open_layout(context, locale, kView, std::size_t{16} * 1024 + cards * kCardRoom), {}, {}};
  write_channel_header(before.frame.out, context, locale, channel, values);
  before.frame.out.open("div", {{"class", "h-box"}}).open("hr").close("div");
  // The test of page.continuation is true when the request brought no token, that is, on the first
  // page.
  before.navigation = Pagination::nav_ctoken(locale, values.relative_url, page.next_continuation, !page.continuation,
                                             context.request().query());
  before.options = card_options(context, locale);
  return before;
}

}  // namespace

std::string render_channel_page(Http::Context& context, std::string_view locale, const AboutChannel& channel,
                                const TabPage& page) {
  PageBeforeGrid before = page_before_grid(context, locale, channel, page);
  // The lambda is instantiated for each alternative of page.entries, so a new entry type has to
  // work with both grid writers and have a size().
  std::visit(
      [&](const auto& entries) { write_item_grid(before.frame.out, before.options, entries, before.navigation); },
      page.entries);
  return close_layout(context, locale, before.frame);
}

// Suspends between its steps, so context, channel, page and the text behind locale must live until
// the task is done.
Core::Task<std::string> render_channel_page_in_turns(Http::Context& context, std::string_view locale,
                                                     const AboutChannel& channel, const TabPage& page) {
  PageBeforeGrid before = page_before_grid(context, locale, channel, page);
  // The header, the grid a slice of cards at a time, and the page around them in turns of
  // their own.
  co_await Core::next_turn();
  co_await std::visit(
      [&](const auto& entries) {
        // Hands back the grid's task and is no coroutine itself, so nothing of the lambda is
        // needed after the call; before and page.entries stay alive until the grid is written.
        return write_item_grid_in_turns(before.frame.out, before.options, entries, before.navigation);
      },
      page.entries);
  co_await Core::next_turn();
  co_return close_layout(context, locale, before.frame);
}

}  // namespace Pavona::Frontend::ChannelPage
