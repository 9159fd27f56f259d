#pragma once
// The search page's filter form: a collapsed box of radio buttons (upload date, type,
// duration, sort) and check boxes (features) that submits a plain GET to "/search" with the
// separate filter parameters the search query reads back. The options matching `filters` are
// checked; the search text and the page travel in hidden fields (the text escaped).
#include "server/content/search/filters.hpp"
#include "server/pages/kit/html.hpp"

#include <cstdint>
#include <string_view>

namespace Pavona::Frontend::SearchFilters {

void generate(Html::Writer& out, const Search::Filters& filters, std::string_view query, std::int32_t page,
              std::string_view locale);

}  // namespace Pavona::Frontend::SearchFilters
