#pragma once
// What the feed pages and the subscription manager share: the reading of their numeric query
// parameters, the head of a feed that can be the home page, the row of three headings above a
// list, and the data block of the watched-mark script.
#include "server/base/i18n/text_key.hpp"
#include "server/pages/kit/html.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend::Feeds {

// The largest page size a feed takes from its query.
inline constexpr std::int32_t kMaxResults = 1500;

// The query parameter `name` read as a signed 32-bit decimal integer, white space around it
// allowed; nothing when it is absent, holds anything else or leaves 32 bits.
std::optional<std::int32_t> query_int32(Http::Context& ctx, std::string_view name);

// Refuses (Http::Refusal 400 "Arithmetic overflow") a page whose first item, (page - 1) *
// max_results, lies past what a 32-bit offset reaches: a page number beyond the end of any list.
void check_page_reach(std::int32_t page, std::int32_t max_results);

// `value` clamped to 0..kMaxResults.
std::int32_t clamp_results(std::int32_t value);

// The page inside the layout with the head of a feed the visitor may have as home page: the
// description meta element, then the title "<translation of title> - Pavona", or "Pavona"
// alone when the preference `default_home` is exactly `home_name`.
std::string feed_page(Http::Context& ctx, std::string_view locale, std::string_view view_name, I18n::Key title,
                      std::string_view home_name, const Html::Markup& body);

// `div.pure-g.h-box` holding three `div.pure-u-1-3` columns, each an `h3` (the second
// centred, the third right-aligned) holding the given markup.
void write_heading_row(Html::Writer& out, const Html::Markup& left, const Html::Markup& centre,
                       const Html::Markup& right);

// `<a href="...">` around `content`, as markup.
Html::Markup link(std::string_view href, const Html::Markup& content);

// The "watched_data" block ({"csrf_token": the context's form token form-encoded, "" without
// one}) and the watched-mark script that reads it.
void write_watched_widget(Html::Writer& out, Http::Context& ctx);

}  // namespace Pavona::Frontend::Feeds
