/*
 * Turns the numeric query parameters of a feed into checked numbers and builds the markup that
 * frames its list. A page size read by query_int32 goes through clamp_results, and
 * check_page_reach then tests page and size together before an offset is computed from them. The
 * writing helpers append to the caller's Writer, while feed_page registers the head and renders
 * the layout around a finished body.
 */
#include "server/pages/feeds/feed_parts.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <algorithm>
#include <limits>

namespace Pavona::Frontend::Feeds {

using Html::Markup;
using Html::Writer;

std::optional<std::int32_t> query_int32(Http::Context& ctx, std::string_view name) {
  const std::optional<std::string_view> text = ctx.request().query().get(name);
  if (!text) return std::nullopt;
  try {
    // An unreadable number is treated like an absent one, so callers settle both with a single
    // default.
    return to_int32(*text);
  } catch (const InvalidNumber&) {
    return std::nullopt;
  }
}

void check_page_reach(std::int32_t page, std::int32_t max_results) {
  // Widened before the subtraction and the product, so neither can overflow here. With 1500 per
  // page, page 1431656 starts at 2147482500 and passes; the next starts at 2147484000 and is
  // refused.
  const std::int64_t first = (static_cast<std::int64_t>(page) - 1) * max_results;
  if (first < std::numeric_limits<std::int32_t>::min() || first > std::numeric_limits<std::int32_t>::max())
    throw Http::Refusal(400, ArithmeticOverflow().what());
}

std::int32_t clamp_results(std::int32_t value) { return std::clamp(value, 0, kMaxResults); }

std::string feed_page(Http::Context& ctx, std::string_view locale, std::string_view view_name, I18n::Key title,
                      std::string_view home_name, const Markup& body) {
  const auto& preferences = Users::preferences_of(ctx);
  const bool is_home = preferences.default_home && *preferences.default_home == home_name;
  Markup description = translated(locale, "An alternative front-end to YouTube");
  std::string heading = is_home ? std::string("Pavona") : translated(locale, title).str() + " - Pavona";
  set_header_block(ctx, view_name, [description = std::move(description), heading = std::move(heading)](Writer& out) {
    out.open("meta", {{"name", "description"}, {"content", description}});
    // The translated title was turned into markup when `heading` was built, so escaping it again
    // would garble its entities.
    out.element("title", {}, Markup::trusted(heading));
  });
  return render_layout(ctx, locale, view_name, body);
}

void write_heading_row(Writer& out, const Markup& left, const Markup& centre, const Markup& right) {
  out.open("div", {{"class", "pure-g h-box"}});
  out.open("div", {{"class", "pure-u-1-3"}}).element("h3", {}, left).close("div");
  out.open("div", {{"class", "pure-u-1-3"}}).element("h3", {{"style", "text-align:center"}}, centre).close("div");
  out.open("div", {{"class", "pure-u-1-3"}}).element("h3", {{"style", "text-align:right"}}, right).close("div");
  out.close("div");
}

Markup link(std::string_view href, const Markup& content) {
  Writer out;
  out.element("a", {{"href", href}}, content);
  return out.take();
}

void write_watched_widget(Writer& out, Http::Context& ctx) {
  const std::string* token = Users::found(Users::state_of(ctx).csrf_token);
  // The JSON is put together by hand, which works because form-encoded text holds no quotes,
  // backslashes or control characters.
  std::string json = "{\n  \"csrf_token\": \"";
  if (token) Percent::append_form_encoded(json, *token);
  json += "\"\n}";
  out.json_script("watched_data", json);
  out.element("script", {{"src", "/js/watched_widget.js?v=" + ASSET_VERSION}}, Markup{});
}

}  // namespace Pavona::Frontend::Feeds
