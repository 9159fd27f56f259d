/*
 * Builds the YAML field list of Preferences at run time from the preference table, so the keys are
 * not listed a second time. RecordTraits<P>::fields() picks the rows that have a YAML place, sorts
 * them by it and passes each to yaml_field, which turns the type of the member pointer into the
 * kind that reads and writes the value.
 */
#include "server/base/config/record_fields.hpp"

#include "server/base/config/preference_fields.hpp"

#include <algorithm>
#include <type_traits>

namespace Pavona::ConfigSchema {
namespace {

using P = Preferences;

// A text in an optional member that the configuration never makes absent: a null leaves the
// default, and the type is named as a plain String.
struct PresentTextKind : SimpleKind<PresentTextKind, std::optional<std::string>> {
  static std::string text() { return StringKind::text(); }
  static Value read(Yaml::ParseContext& ctx, const Yaml::Node& node) { return StringKind::read(ctx, node); }
  // Dereferences without a test, so the value must be present; is_nil tells whether it is.
  static Yaml::Node write(const Value& value) { return StringKind::write(*value); }
  static bool is_nil(const Value& value) { return !value.has_value(); }
};

// Left without a body, so a preference of a type not listed below fails to compile. Optional texts
// are not listed because their kind depends on the row, not on the type alone.
template <class V>
struct KindOf;
template <>
struct KindOf<bool> : std::type_identity<BoolKind> {};
template <>
struct KindOf<std::int32_t> : std::type_identity<Int32Kind> {};
template <>
struct KindOf<float> : std::type_identity<Float32Kind> {};
template <>
struct KindOf<std::string> : std::type_identity<StringKind> {};
template <>
struct KindOf<std::vector<std::string>> : std::type_identity<ListKind<StringKind>> {};

Field<P> yaml_field(const PreferenceField& preference) {
  return std::visit(
      [&](auto member) -> Field<P> {
        using V = std::remove_cvref_t<decltype(std::declval<P&>().*member)>;
        if constexpr (std::is_same_v<V, std::optional<std::string>>) {
          // The flag is known only at run time, hence a plain `if`: `default_home` gets the
          // nilable kind, `region` the one that keeps its default on null.
          if (preference.yaml.null_is_absent) return field<Nilable<StringKind>>(preference.key, member);
          return field<PresentTextKind>(preference.key, member);
        } else {
          return field<typename KindOf<V>::type>(preference.key, member);
        }
      },
      preference.member);
}

}  // namespace

const std::vector<Field<P>>& RecordTraits<P>::fields() {
  static const std::vector<Field<P>> kFields = [] {
    std::vector<const PreferenceField*> keyed;
    for (const PreferenceField& preference : preference_fields())
      if (preference.yaml.place >= 0) keyed.push_back(&preference);
    // The sort is not stable, so places must be unique for the order to be fixed. Place 21 moves
    // `automatic_instance_redirect` between `feed_menu` (20) and `region` (22).
    std::ranges::sort(keyed, {}, [](const PreferenceField* f) { return f->yaml.place; });
    std::vector<Field<P>> fields;
    fields.reserve(keyed.size());
    for (const PreferenceField* preference : keyed) fields.push_back(yaml_field(*preference));
    return fields;
  }();
  return kFields;
}

}  // namespace Pavona::ConfigSchema
