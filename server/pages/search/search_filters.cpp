#include "server/pages/search/search_filters.hpp"

#include "server/pages/kit/layout.hpp"

#include <string>

namespace Pavona::Frontend::SearchFilters {
namespace {

using Html::Attr;
using Html::Literal;
using Html::Markup;
using Html::Writer;

struct Option {
  std::string_view member;  // in element ids and translation keys
  std::string_view value;   // what the form sends
  bool checked;
};

void column(Writer& out, std::string_view locale, Literal field, std::string_view id_part,
            std::string_view label_key, std::string_view option_key, bool check_boxes,
            std::initializer_list<Option> options) {
  out.open("div", {{"class", "filter-column"}}).open("fieldset");
  out.open("legend").element("div", {{"class", "filter-name underlined"}}, translated(locale, label_key));
  out.close("legend");
  out.open("div", {{"class", "filter-options"}});
  for (const Option& option : options) {
    std::string id = "filter-";
    id += id_part;
    id += '-';
    id += option.member;
    std::string key{option_key};
    key += option.member;
    out.open("div");
    const Markup type = check_boxes ? Markup{"checkbox"} : Markup{"radio"};
    if (option.checked)
      out.open("input", {{"type", type}, {"name", field}, {"id", id}, {"value", option.value}, Attr::bare("checked")});
    else
      out.open("input", {{"type", type}, {"name", field}, {"id", id}, {"value", option.value}});
    out.element("label", {{"for", id}}, translated(locale, key));
    out.close("div");
  }
  out.close("div");
  out.close("fieldset").close("div");
}

}  // namespace

void generate(Writer& out, const Search::Filters& filters, std::string_view query, std::int32_t page,
              std::string_view locale) {
  using F = Search::Filters;
  const auto date = filters.date;
  const auto type = filters.type;
  const auto duration = filters.duration;
  const auto feature = [&](F::Features flag) { return has_feature(filters.features, flag); };

  out.open("div", {{"id", "filters"}});
  out.open("details", {{"id", "filters-collapse"}});
  out.element("summary", {}, translated(locale, "search_filters_title"));
  out.open("div", {{"id", "filters-box"}});
  out.open("form", {{"action", "/search"}, {"method", "get"}});
  out.open("input", {{"type", "hidden"}, {"name", "q"}, {"value", query}});
  out.open("input", {{"type", "hidden"}, {"name", "page"}, {"value", std::to_string(page)}});
  out.open("div", {{"id", "filters-flex"}});
  column(out, locale, "date", "date", "search_filters_date_label", "search_filters_date_option_", false,
         {{"none", "none", date == F::Date::None},
          {"hour", "hour", date == F::Date::Hour},
          {"today", "today", date == F::Date::Today},
          {"week", "week", date == F::Date::Week},
          {"month", "month", date == F::Date::Month},
          {"year", "year", date == F::Date::Year}});
  column(out, locale, "type", "type", "search_filters_type_label", "search_filters_type_option_", false,
         {{"all", "all", type == F::Type::All},
          {"video", "video", type == F::Type::Video},
          {"channel", "channel", type == F::Type::Channel},
          {"playlist", "playlist", type == F::Type::Playlist},
          {"movie", "movie", type == F::Type::Movie},
          {"show", "show", type == F::Type::Show}});
  column(out, locale, "duration", "duration", "search_filters_duration_label", "search_filters_duration_option_",
         false,
         {{"none", "none", duration == F::Duration::None},
          {"short", "short", duration == F::Duration::Short},
          {"long", "long", duration == F::Duration::Long},
          {"medium", "medium", duration == F::Duration::Medium}});
  column(out, locale, "features", "feature", "search_filters_features_label", "search_filters_features_option_",
         true,
         {{"live", "live", feature(F::Features::Live)},
          {"four_k", "4k", feature(F::Features::FourK)},
          {"hd", "hd", feature(F::Features::HD)},
          {"subtitles", "subtitles", feature(F::Features::Subtitles)},
          {"c_commons", "commons", feature(F::Features::CCommons)},
          {"three_sixty", "360", feature(F::Features::ThreeSixty)},
          {"vr180", "vr180", feature(F::Features::VR180)},
          {"three_d", "3d", feature(F::Features::ThreeD)},
          {"hdr", "hdr", feature(F::Features::HDR)},
          {"location", "location", feature(F::Features::Location)},
          {"purchased", "purchased", feature(F::Features::Purchased)}});
  column(out, locale, "sort", "sort", "search_filters_sort_label", "search_filters_sort_option_", false,
         {{"relevance", "relevance", filters.sort == F::Sort::Relevance},
          {"views", "views", filters.sort == F::Sort::Views}});
  out.close("div");
  out.open("div", {{"id", "filters-apply"}});
  out.element("button", {{"type", "submit"}, {"class", "pure-button pure-button-primary"}},
              translated(locale, "search_filters_apply_button"));
  out.close("div");
  out.close("form").close("div").close("details").close("div");
}

}  // namespace Pavona::Frontend::SearchFilters
