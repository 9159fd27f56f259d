#include "server/base/config/preference_fields.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using Pavona::PreferenceField;
using Pavona::PreferenceKind;

const PreferenceField* find(std::string_view key) {
  for (const PreferenceField& field : Pavona::preference_fields())
    if (field.key == key) return &field;
  return nullptr;
}

// A form lays out each field by its kind, so the kind must name the member's type.
TEST(PreferenceFields, NameTheKindOfTheirMember) {
  const std::pair<std::string_view, PreferenceKind> cases[] = {
      {"autoplay", PreferenceKind::Bool},       {"volume", PreferenceKind::Int32},
      {"speed", PreferenceKind::Float32},       {"locale", PreferenceKind::Text},
      {"region", PreferenceKind::OptionalText}, {"feed_menu", PreferenceKind::TextList},
  };
  for (const auto& [key, kind] : cases) {
    const PreferenceField* field = find(key);
    ASSERT_NE(field, nullptr) << key;
    EXPECT_EQ(field->kind(), kind) << key;
  }
}

}  // namespace
