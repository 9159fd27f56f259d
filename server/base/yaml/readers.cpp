/*
 * Reads single values out of nodes and flattens the merge keys of mappings. The readers that go
 * through read_anchored leave aliases to it, so their lambdas see other nodes only and raise an
 * error naming the expected type. read_nil does not use the context, so it records nothing for an
 * anchor. Merging handles pointers to nodes rather than copies, so the resulting pairs are valid
 * only while the tree lives.
 */
#include "server/base/yaml/readers.hpp"

#include "server/base/yaml/core_schema.hpp"

#include <cstdio>
#include <limits>
#include <set>
#include <utility>

namespace Pavona::Yaml {
namespace {

// Caps total work rather than depth, because merges multiply: in a chain of ten mappings where
// each merges the previous one twice, reading the last visits 1023 mappings.
constexpr std::size_t kMergeBudget = 1'000'000;

std::string not_what(std::string_view expected, const Node& node) {
  std::string message = "Expected " + std::string(expected) + ", not ";
  if (node.is_scalar()) return message + quoted(node.value());
  return message + std::string(node.kind_name());
}

bool is_merge_key(const Node& key) { return key.is_scalar() && key.value() == "<<" && key.tag() != kStrTag; }

// Null for an alias without a target, so callers test the result before using it.
const Node* followed(const Node& node) { return node.is_alias() ? node.target() : &node; }

class Merger {
 public:
  std::vector<Pair> pairs_of(const Node& mapping) {
    std::vector<Pair> own;
    std::vector<Pair> merged;
    // A visit costs even when it yields nothing: a list of merges of empty mappings is
    // work too.
    spend(1);
    for (std::size_t i = 0; i < mapping.pair_count(); ++i) {
      spend(1);
      const Node& key = mapping.key(i);
      const Node& value = mapping.value(i);
      if (is_merge_key(key) && merge(value, merged)) continue;
      own.push_back({&key, &value});
    }
    if (merged.empty()) return own;
    std::set<std::string_view> seen;
    // Seeding the set with the mapping's own keys drops merged pairs of the same name: own {a: 1}
    // with merged {a: 2, b: 3} gives b: 3, then a: 1.
    for (const Pair& pair : own)
      if (pair.key->is_scalar()) seen.insert(pair.key->value());
    std::vector<Pair> result;
    for (const Pair& pair : merged) {
      // A failed insert means an own or earlier merged pair has the key. Only scalar keys are
      // compared, by text alone; pairs with other keys are kept.
      if (pair.key->is_scalar() && !seen.insert(pair.key->value()).second) continue;
      result.push_back(pair);
    }
    result.insert(result.end(), own.begin(), own.end());
    return result;
  }

 private:
  // Appends the pairs that `value` merges in; false when it merges nothing.
  bool merge(const Node& value, std::vector<Pair>& merged) {
    const Node* source = followed(value);
    if (source && source->is_mapping()) {
      take(pairs_of(*source), merged);
      return true;
    }
    if (!value.is_sequence()) return false;
    for (const Node& item : value.items()) {
      spend(1);
      const Node* each = followed(item);
      if (!each || !each->is_mapping()) continue;
      take(pairs_of(*each), merged);
    }
    // True even when no item was a mapping, so the "<<" pair then vanishes from the result.
    return true;
  }

  // Copying the pairs of a merged mapping up a chain of merges costs per pair and level.
  void take(const std::vector<Pair>& pairs, std::vector<Pair>& merged) {
    spend(pairs.size());
    merged.insert(merged.end(), pairs.begin(), pairs.end());
  }

  void spend(std::size_t units) {
    // Compared before subtracting, because the budget is unsigned and would wrap around.
    if (units > budget_) throw ParseError("Merge keys expand to too many pairs");
    budget_ -= units;
  }

  std::size_t budget_ = kMergeBudget;
};

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void raise(const Node& node, std::string message) { throw ParseError(std::move(message), node.start()); }

bool read_bool(ParseContext& ctx, const Node& node) {
  return read_anchored<bool>(ctx, node, "Bool", [&] {
    if (node.is_scalar() && classify(node) == ScalarKind::Bool) {
      if (auto value = parse_bool(node.value())) return *value;
    }
    raise(node, not_what("Bool", node));
  });
}

std::int32_t read_int32(ParseContext& ctx, const Node& node) {
  return read_anchored<std::int32_t>(ctx, node, "Int32", [&] {
    if (node.is_scalar()) {
      auto value = parse_int(node.value());
      // The range is tested before the cast, so 2147483648 is refused instead of being narrowed to
      // another number.
      if (value && *value >= std::numeric_limits<std::int32_t>::min() &&
          *value <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(*value);
    }
    raise(node, not_what("Int32", node));
  });
}

float read_float32(ParseContext& ctx, const Node& node) {
  return read_anchored<float>(ctx, node, "Float32", [&] {
    if (node.is_scalar() && classify(node) == ScalarKind::Float) {
      if (auto value = parse_float(node.value())) return static_cast<float>(*value);
    }
    raise(node, not_what("Float32", node));
  });
}

std::string read_string(ParseContext& ctx, const Node& node) {
  return read_anchored<std::string>(ctx, node, "String", [&] {
    // Nothing is classified here, so a plain 12 or true is returned as its text.
    if (!node.is_scalar()) raise(node, not_what("String", node));
    return node.value();
  });
}

void read_nil(ParseContext&, const Node& node) {
  if (is_plain_null(node)) return;
  if (node.is_scalar() && node.tag() == kNullTag) return;
  raise(node, not_what("Nil", node));
}

std::vector<Pair> mapping_pairs(const Node& mapping) {
  Merger merger;
  return merger.pairs_of(mapping);
}

}  // namespace Pavona::Yaml
