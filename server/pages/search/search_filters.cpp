/*
 * Writes the search filter form as HTML into a writer the caller owns, after whatever that writer
 * already holds. generate opens the nested containers and the form, calls column once per filter
 * group with each option already marked as checked or not, and closes everything in reverse order.
 * column knows nothing about filters: it turns a field name, an id part and a list of options into
 * a fieldset of labelled inputs. Neither function keeps state, so the form depends on the
 * arguments and the translations.
 */
#include "server/pages/search/search_filters.hpp"

#include "server/pages/layout/layout.hpp"

#include <string>

namespace Pavona::Frontend::SearchFilters {
namespace {

using Html::Attr;
using Html::Literal;
using Html::Markup;
using Html::Writer;

// Member and value are separate because they can differ: "four_k" stands in the id while "4k" is
// submitted. Changing a value changes what the server receives, changing a member only the ids.
struct Option {
  std::string_view member;  // in element ids
  std::string_view value;   // what the form sends
  I18n::Key label;
  // Worked out by the caller from the current filters, so column needs no filter types.
  bool checked;
};

// The field is the submitted name shared by all inputs of the column, which is what makes radio
// buttons exclude each other. id_part only goes into the ids, so the two may differ.
void column(Writer& out, std::string_view locale, Literal field, std::string_view id_part, I18n::Key label,
            bool check_boxes, std::initializer_list<Option> options) {
  out.open("div", {{"class", "filter-column"}}).open("fieldset");
  out.open("legend").element("div", {{"class", "filter-name underlined"}}, translated(locale, label));
  out.close("legend");
  out.open("div", {{"class", "filter-options"}});
  for (const Option& option : options) {
    // This id must match the label's "for" below and be unique in the page. An id_part of
    // "feature" and a member of "four_k" give "filter-feature-four_k".
    std::string id = "filter-";
    id += id_part;
    id += '-';
    id += option.member;
    out.open("div");
    const Markup type = check_boxes ? Markup{"checkbox"} : Markup{"radio"};
    // The mere presence of "checked" ticks an input, whatever its value, so the other case has to
    // leave the attribute out. An input is a void element in HTML and gets no closing tag.
    if (option.checked)
      out.open("input", {{"type", type}, {"name", field}, {"id", id}, {"value", option.value}, Attr::bare("checked")});
    else
      out.open("input", {{"type", type}, {"name", field}, {"id", id}, {"value", option.value}});
    out.element("label", {{"for", id}}, translated(locale, option.label));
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
  // Several features can be on at once, so each box tests its own flag where the radio groups
  // compare for equality.
  const auto feature = [&](F::Features flag) { return has_feature(filters.features, flag); };

  out.open("div", {{"id", "filters"}});
  out.open("details", {{"id", "filters-collapse"}});
  out.element("summary", {}, translated(locale, "search_filters_title"));
  out.open("div", {{"id", "filters-box"}});
  // A GET form replaces the query of its address with its own fields, so whatever must survive a
  // submit needs an input in here.
  out.open("form", {{"action", "/search"}, {"method", "get"}});
  out.open("input", {{"type", "hidden"}, {"name", "q"}, {"value", query}});
  out.open("input", {{"type", "hidden"}, {"name", "page"}, {"value", std::to_string(page)}});
  out.open("div", {{"id", "filters-flex"}});
  // "none" is an option of its own because a ticked radio button cannot be unticked, only replaced
  // by another one.
  column(out, locale, "date", "date", "search_filters_date_label", false,
         {{"none", "none", "search_filters_date_option_none", date == F::Date::None},
          {"hour", "hour", "search_filters_date_option_hour", date == F::Date::Hour},
          {"today", "today", "search_filters_date_option_today", date == F::Date::Today},
          {"week", "week", "search_filters_date_option_week", date == F::Date::Week},
          {"month", "month", "search_filters_date_option_month", date == F::Date::Month},
          {"year", "year", "search_filters_date_option_year", date == F::Date::Year}});
  column(out, locale, "type", "type", "search_filters_type_label", false,
         {{"all", "all", "search_filters_type_option_all", type == F::Type::All},
          {"video", "video", "search_filters_type_option_video", type == F::Type::Video},
          {"channel", "channel", "search_filters_type_option_channel", type == F::Type::Channel},
          {"playlist", "playlist", "search_filters_type_option_playlist", type == F::Type::Playlist},
          {"movie", "movie", "search_filters_type_option_movie", type == F::Type::Movie},
          {"show", "show", "search_filters_type_option_show", type == F::Type::Show}});
  column(out, locale, "duration", "duration", "search_filters_duration_label", false,
         {{"none", "none", "search_filters_duration_option_none", duration == F::Duration::None},
          {"short", "short", "search_filters_duration_option_short", duration == F::Duration::Short},
          {"long", "long", "search_filters_duration_option_long", duration == F::Duration::Long},
          {"medium", "medium", "search_filters_duration_option_medium", duration == F::Duration::Medium}});
  // The one column of check boxes. Each ticked box sends its own "features" entry, and with no box
  // ticked the browser sends no "features" at all.
  column(out, locale, "features", "feature", "search_filters_features_label", true,
         {{"live", "live", "search_filters_features_option_live", feature(F::Features::Live)},
          {"four_k", "4k", "search_filters_features_option_four_k", feature(F::Features::FourK)},
          {"hd", "hd", "search_filters_features_option_hd", feature(F::Features::HD)},
          {"subtitles", "subtitles", "search_filters_features_option_subtitles", feature(F::Features::Subtitles)},
          {"c_commons", "commons", "search_filters_features_option_c_commons", feature(F::Features::CCommons)},
          {"three_sixty", "360", "search_filters_features_option_three_sixty", feature(F::Features::ThreeSixty)},
          {"vr180", "vr180", "search_filters_features_option_vr180", feature(F::Features::VR180)},
          {"three_d", "3d", "search_filters_features_option_three_d", feature(F::Features::ThreeD)},
          {"hdr", "hdr", "search_filters_features_option_hdr", feature(F::Features::HDR)},
          {"location", "location", "search_filters_features_option_location", feature(F::Features::Location)},
          {"purchased", "purchased", "search_filters_features_option_purchased", feature(F::Features::Purchased)}});
  column(out, locale, "sort", "sort", "search_filters_sort_label", false,
         {{"relevance", "relevance", "search_filters_sort_option_relevance", filters.sort == F::Sort::Relevance},
          {"views", "views", "search_filters_sort_option_views", filters.sort == F::Sort::Views}});
  // Ends "filters-flex", so the button below is outside the columns but still inside the form.
  out.close("div");
  out.open("div", {{"id", "filters-apply"}});
  out.element("button", {{"type", "submit"}, {"class", "pure-button pure-button-primary"}},
              translated(locale, "search_filters_apply_button"));
  out.close("div");
  // Innermost first: the form, "filters-box", the details element and "filters".
  out.close("form").close("div").close("details").close("div");
}

}  // namespace Pavona::Frontend::SearchFilters
