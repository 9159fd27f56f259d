#pragma once
// The type names of tagged-map keys and the wire type each is written with.
#include "lib/quillon/any.hpp"

#include <array>
#include <string_view>

namespace Quillon {

struct TypeName {
  std::string_view name;
  Any::Tag wire_type;
};

inline constexpr std::array<TypeName, 9> TAGGED_MAP_WIRE_TYPES = {{
    {"varint", Any::Tag::VarInt},
    {"float32", Any::Tag::Bit32},
    {"int32", Any::Tag::Bit32},
    {"float64", Any::Tag::Bit64},
    {"int64", Any::Tag::Bit64},
    {"string", Any::Tag::LengthDelimited},
    {"embedded", Any::Tag::LengthDelimited},
    {"base64", Any::Tag::LengthDelimited},
    {"bytes", Any::Tag::LengthDelimited},
}};

// The entry of TAGGED_MAP_WIRE_TYPES for `name`, or nullptr.
constexpr const TypeName* find_type_name(std::string_view name) {
  for (const TypeName& type : TAGGED_MAP_WIRE_TYPES) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

}  // namespace Quillon
