/*
 * Writes the two-button bar of paged lists and the JSON block of labels that page scripts read.
 * Both kinds of bar pass a pair of callbacks to one template, which puts the same containers
 * around whatever they write, so a callback that writes nothing leaves its side empty but in
 * place. The forward button is written by the same function whether it stands in a bar or alone.
 */
#include "server/pages/kit/pagination.hpp"

#include "lib/json/builder.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/base/web/url_with_params.hpp"
#include "server/pages/kit/translated.hpp"

namespace Pavona::Frontend::Pagination {
namespace {

using Html::Markup;
using Html::Writer;

void arrow(Writer& out, Html::Literal icon) { out.element("i", {{"class", icon}}, Markup{}); }

void previous_page(Writer& out, std::string_view locale, std::string_view url, I18n::Key key) {
  out.open("a", {{"class", "pure-button pure-button-secondary"}, {"href", url}});
  // The arrow keeps to the outer edge of the button: before the label in left-to-right locales,
  // after it and turned round in right-to-left ones.
  if (is_rtl(locale)) {
    out.markup(translated(locale, key)).raw("&nbsp;&nbsp;");
    arrow(out, "icon ion-ios-arrow-forward");
  } else {
    arrow(out, "icon ion-ios-arrow-back");
    out.raw("&nbsp;&nbsp;").markup(translated(locale, key));
  }
  out.close("a");
}

std::string with_page(std::string_view base_url, std::int64_t page) {
  Web::QueryParams params;
  params.add("page", std::to_string(page));
  return HttpServer::Utils::add_params_to_url(base_url, params).text();
}

// The bar around the two buttons the callers write.
template <class Prev, class Next>
Markup bar(Prev prev, Next next) {
  Writer out;
  out.open("div", {{"class", "h-box"}}).open("div", {{"class", "page-nav-container flexible"}});
  out.open("div", {{"class", "page-prev-container flex-left"}});
  prev(out);
  out.close("div");
  out.open("div", {{"class", "page-next-container flex-right"}});
  next(out);
  out.close("div");
  out.close("div").close("div");
  return out.take();
}

}  // namespace

bool is_rtl(std::string_view locale) { return locale == "ar" || locale == "fa" || locale == "he"; }

Writer& next_page(Writer& out, std::string_view locale, std::string_view url) {
  out.open("a", {{"class", "pure-button pure-button-secondary"}, {"href", url}});
  if (is_rtl(locale)) {
    arrow(out, "icon ion-ios-arrow-back");
    out.raw("&nbsp;&nbsp;").markup(translated(locale, "Next page"));
  } else {
    out.markup(translated(locale, "Next page")).raw("&nbsp;&nbsp;");
    arrow(out, "icon ion-ios-arrow-forward");
  }
  return out.close("a");
}

Markup nav_numeric(std::string_view locale, std::string_view base_url, std::int32_t current_page, bool show_next) {
  // 64-bit: the pages around the largest and smallest 32-bit page numbers still have numbers.
  const std::int64_t page = current_page;
  // The callbacks capture locals by reference, which holds because `bar` calls both before it
  // returns.
  return bar(
      [&](Writer& out) {
        // Page 3 links back to page=2; page 1, zero and negative numbers get no button.
        if (page > 1) previous_page(out, locale, with_page(base_url, page - 1), "Previous page");
      },
      [&](Writer& out) {
        // Page 2147483647 links to page=2147483648 instead of overflowing.
        if (show_next) next_page(out, locale, with_page(base_url, page + 1));
      });
}

Markup nav_ctoken(std::string_view locale, std::string_view base_url, const std::optional<std::string>& ctoken,
                  bool first_page, Web::QueryParams& params) {
  return bar(
      [&](Writer& out) {
        // Only the following page's token is at hand, so the way back leads to the start of the
        // list and not one page back.
        if (!first_page) previous_page(out, locale, base_url, "First page");
      },
      [&](Writer& out) {
        // Returning here also leaves the caller's `params` unchanged.
        if (!ctoken) return;
        params.set("continuation", *ctoken);
        next_page(out, locale, HttpServer::Utils::add_params_to_url(base_url, params).text());
      });
}

}  // namespace Pavona::Frontend::Pagination

namespace Pavona::Frontend {

void write_pagination_data(Html::Writer& out, std::string_view locale) {
  std::string json;
  {
    // The inner block ends the builder and its object before `json` is read below.
    Json::WriteOptions options;
    options.indent = 2;
    Json::Builder builder(json, options);
    auto object = builder.object();
    builder.field("next_page", I18n::translate(locale, "Next page"));
    builder.field("prev_page", I18n::translate(locale, "Previous page"));
    builder.field("is_rtl", Pagination::is_rtl(locale));
  }
  // A plain script element runs as soon as it is parsed, so the data block goes ahead of it.
  out.json_script("pagination-data", json);
  out.element("script", {{"src", "/js/watched_indicator.js"}}, Html::Markup{});
}

}  // namespace Pavona::Frontend
