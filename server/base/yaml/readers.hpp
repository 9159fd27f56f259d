#pragma once
// Readers of single values from nodes, with the core schema's rules and the messages this
// server reports. Every failure is a ParseError at the node's position.
#include "server/base/yaml/node.hpp"
#include "server/base/yaml/parse_context.hpp"
#include "server/base/yaml/parse_error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Yaml {

// The text between double quotes, with backslash escapes for quotes, backslashes and
// control characters: how messages quote a value.
std::string quoted(std::string_view text);

[[noreturn]] void raise(const Node& node, std::string message);

// An alias yields the value recorded for its anchor as `type` (or fails with "Error
// deserializing alias"); any other node is read by `read` and its value is recorded under
// the node's anchor.
template <class T, class Read>
T read_anchored(ParseContext& ctx, const Node& node, std::string_view type, Read read) {
  if (node.is_alias()) {
    if (const T* value = ctx.recalled<T>(node, type)) return *value;
    raise(node, "Error deserializing alias");
  }
  T value = read();
  ctx.record(node, type, value);
  return value;
}

// A plain scalar in a core-schema true or false form; quoted text is never a Bool.
bool read_bool(ParseContext& ctx, const Node& node);
// A scalar, quoted or not, whose text is an integer within 32 bits.
std::int32_t read_int32(ParseContext& ctx, const Node& node);
// A scalar that the core schema reads as a floating-point number (not an integer), narrowed
// to single precision.
float read_float32(ParseContext& ctx, const Node& node);
// The text of any scalar, whatever it would read as.
std::string read_string(ParseContext& ctx, const Node& node);
// Succeeds only on a null: a plain null form or a scalar tagged !!null.
void read_nil(ParseContext& ctx, const Node& node);

struct Pair {
  const Node* key;
  const Node* value;
};

// The pairs of a mapping with its merge keys applied. A key "<<" not tagged !!str merges the
// mapping it holds, or each mapping of the sequence it holds (aliases followed). Keys written
// in the mapping itself win over merged ones, and an earlier merged mapping wins over a later
// one; the merged pairs come first, then the mapping's own pairs in document order, so a
// reader that lets the last value of a key win applies these rules. A "<<" whose value is
// no mapping stays an ordinary pair. Throws ParseError when merging takes more than a million
// steps (each mapping visited, each pair read and each pair carried up a chain of merges).
std::vector<Pair> mapping_pairs(const Node& mapping);

}  // namespace Pavona::Yaml
