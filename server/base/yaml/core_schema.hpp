#pragma once
// How the YAML core schema reads scalars, in the forms this server accepts: null is empty,
// "~", "null", "Null" or "NULL"; true and false also take the yes/no/on/off forms in three
// letter cases; integers may carry a sign, "_" separators and a 0x, 0o or 0b prefix;
// floats are decimal or exponent forms and .inf, -.inf, .nan; timestamps are dates with an
// optional time. Quoted and block scalars are always text unless an explicit tag says more.
#include "server/base/yaml/node.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Pavona::Yaml {

enum class ScalarKind { Null, Bool, Int, Float, Timestamp, String };

// What a plain, untagged scalar with this text reads as.
ScalarKind classify_plain(std::string_view text);

// What a scalar node reads as, honouring its style and an explicit core-schema tag.
ScalarKind classify(const Node& scalar);

// A plain, untagged scalar whose text is a null form (the empty text included).
bool is_plain_null(const Node& node);

// An empty plain scalar without a tag: an empty document, or a key followed by nothing.
bool is_empty_plain(const Node& node);

std::optional<bool> parse_bool(std::string_view text);
// An integer text; nothing when the text is no integer or exceeds 64 bits.
std::optional<std::int64_t> parse_int(std::string_view text);
std::optional<double> parse_float(std::string_view text);

}  // namespace Pavona::Yaml
