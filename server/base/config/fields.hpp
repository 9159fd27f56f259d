#pragma once
// How the configuration's records meet YAML: each record lists its members as Fields, in
// declaration order, and each Field is built from a kind that knows the member's YAML type.
// The reading rules shared by every record live here: plain nulls, aliases, merge keys,
// unknown and repeated keys, required members, and the tries of members of several types.
#include "server/base/config/converters.hpp"
#include "server/base/config/log_level.hpp"
#include "server/base/yaml/core_schema.hpp"
#include "server/base/yaml/document.hpp"
#include "server/base/yaml/emitter.hpp"
#include "server/base/yaml/parse_context.hpp"
#include "server/base/yaml/readers.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Pavona::ConfigSchema {

template <class R>
struct Field {
  std::string_view key;
  // The type as failure lines name it ("Int32", "(String | Nil)", ...).
  std::string type_text;
  bool required = false;
  // Read by a converter: an environment text is read once, and its failure is an error.
  bool converter = false;
  // Reads the value of a present key into the record. A plain null makes a member that
  // admits nil nil and leaves any other member as it is.
  std::function<void(Yaml::ParseContext&, const Yaml::Node&, R&)> read;
  // Replaces the member from an environment text: each type of the member is tried on a
  // fresh parse of the text; false (member unchanged) when none reads it. Converter members
  // throw instead.
  std::function<bool(std::string_view, R&)> read_text;
  // Appends the key and its value to a mapping; nothing for a member holding nil.
  std::function<void(const R&, Yaml::Node&)> write;
};

// Specialised for every record: `kType` (the type's name in messages and anchors) and
// `fields()`.
template <class R>
struct RecordTraits;

// Reads `text` as one YAML document and its first node (an empty plain scalar when there
// is none) with `read`; false when the text or the read fails.
template <class Value, class Read>
bool read_text_with(std::string_view text, Value& out, Read read) {
  try {
    const Yaml::Document document = Yaml::parse(text);
    Yaml::ParseContext ctx;
    out = read(ctx, document.root_or_empty());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

template <class V>
using Alternative = std::function<V(Yaml::ParseContext&, const Yaml::Node&)>;

// The first alternative that reads the node; an alias none of them can resolve fails with
// "Error deserializing alias", any other node with "Couldn't parse <type text>".
template <class V>
V read_union(Yaml::ParseContext& ctx, const Yaml::Node& node, const std::string& type_text,
             const std::vector<Alternative<V>>& alternatives) {
  for (const Alternative<V>& alternative : alternatives) {
    try {
      return alternative(ctx, node);
    } catch (const Yaml::ParseError&) {
    }
  }
  if (node.is_alias()) Yaml::raise(node, "Error deserializing alias");
  Yaml::raise(node, "Couldn't parse " + type_text);
}

// A record from a mapping of its fields (an empty plain scalar counts as an empty mapping).
template <class R>
R read_record(Yaml::ParseContext& ctx, const Yaml::Node& node, std::string_view type,
              const std::vector<Field<R>>& fields) {
  return Yaml::read_anchored<R>(ctx, node, type, [&] {
    R record{};
    std::vector<bool> seen(fields.size(), false);
    if (!Yaml::is_empty_plain(node)) {
      if (!node.is_mapping()) Yaml::raise(node, "Expected mapping, not " + std::string(node.kind_name()));
      for (const Yaml::Pair& pair : Yaml::mapping_pairs(node)) {
        if (!pair.key->is_scalar()) Yaml::raise(*pair.key, "Expected scalar as key for mapping");
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].key != pair.key->value()) continue;
          fields[i].read(ctx, *pair.value, record);
          seen[i] = !Yaml::is_plain_null(*pair.value);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i]) Yaml::raise(node, "Missing YAML attribute: " + std::string(fields[i].key));
    return record;
  });
}

template <class R>
Yaml::Node write_record(const R& record, const std::vector<Field<R>>& fields) {
  Yaml::Node mapping = Yaml::Node::mapping(Yaml::CollectionStyle::Block);
  for (const auto& field : fields) field.write(record, mapping);
  return mapping;
}

inline Yaml::Node plain(std::string text) { return Yaml::Node::scalar(std::move(text), Yaml::ScalarStyle::Plain); }

inline Yaml::Node bool_node(bool value) { return plain(value ? "true" : "false"); }

Yaml::Node float_node(float value);

// ---- kinds: Value, text(), kNilable, kConverter, read, read_text, write, is_nil ----

template <class Derived, class V>
struct SimpleKind {
  using Value = V;
  static constexpr bool kNilable = false;
  static constexpr bool kConverter = false;
  static bool read_text(std::string_view text, Value& out) { return read_text_with(text, out, &Derived::read); }
  static bool is_nil(const Value&) { return false; }
};

struct BoolKind : SimpleKind<BoolKind, bool> {
  static std::string text() { return "Bool"; }
  static bool read(Yaml::ParseContext& ctx, const Yaml::Node& node) { return Yaml::read_bool(ctx, node); }
  static Yaml::Node write(bool value) { return bool_node(value); }
};

struct Int32Kind : SimpleKind<Int32Kind, std::int32_t> {
  static std::string text() { return "Int32"; }
  static std::int32_t read(Yaml::ParseContext& ctx, const Yaml::Node& node) { return Yaml::read_int32(ctx, node); }
  static Yaml::Node write(std::int32_t value) { return plain(std::to_string(value)); }
};

struct Float32Kind : SimpleKind<Float32Kind, float> {
  static std::string text() { return "Float32"; }
  static float read(Yaml::ParseContext& ctx, const Yaml::Node& node) { return Yaml::read_float32(ctx, node); }
  static Yaml::Node write(float value) { return float_node(value); }
};

struct StringKind : SimpleKind<StringKind, std::string> {
  static std::string text() { return "String"; }
  static std::string read(Yaml::ParseContext& ctx, const Yaml::Node& node) { return Yaml::read_string(ctx, node); }
  static Yaml::Node write(const std::string& value) { return Yaml::text_scalar(value); }
};

struct LogLevelKind : SimpleKind<LogLevelKind, Core::LogLevel> {
  static std::string text() { return "LogLevel"; }
  static Core::LogLevel read(Yaml::ParseContext& ctx, const Yaml::Node& node) { return read_log_level(ctx, node); }
  // Quoted where needed: "off" would otherwise read back as a Bool.
  static Yaml::Node write(Core::LogLevel level);
};

template <class R>
struct RecordKind : SimpleKind<RecordKind<R>, R> {
  static std::string text() { return std::string(RecordTraits<R>::kType); }
  static R read(Yaml::ParseContext& ctx, const Yaml::Node& node) {
    return read_record<R>(ctx, node, RecordTraits<R>::kType, RecordTraits<R>::fields());
  }
  static Yaml::Node write(const R& record) { return write_record(record, RecordTraits<R>::fields()); }
};

template <class K>
struct ListKind : SimpleKind<ListKind<K>, std::vector<typename K::Value>> {
  using Value = std::vector<typename K::Value>;
  static std::string text() { return "Array(" + K::text() + ")"; }
  static Value read(Yaml::ParseContext& ctx, const Yaml::Node& node) {
    return Yaml::read_anchored<Value>(ctx, node, text(), [&] {
      if (!node.is_sequence()) Yaml::raise(node, "Expected sequence, not " + std::string(node.kind_name()));
      Value list;
      list.reserve(node.items().size());
      for (const Yaml::Node& item : node.items()) list.push_back(K::read(ctx, item));
      return list;
    });
  }
  // A non-empty list in block style, an empty one as [].
  static Yaml::Node write(const Value& list) {
    Yaml::Node sequence =
        Yaml::Node::sequence(list.empty() ? Yaml::CollectionStyle::Flow : Yaml::CollectionStyle::Block);
    for (const auto& item : list) sequence.push_back(K::write(item));
    return sequence;
  }
};

template <class K>
struct Nilable {
  using Value = std::optional<typename K::Value>;
  static constexpr bool kNilable = true;
  static constexpr bool kConverter = false;
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  static std::string text() { return "(" + K::text() + " | Nil)"; }
#pragma GCC diagnostic pop
  static Value read(Yaml::ParseContext& ctx, const Yaml::Node& node) {
    std::vector<Alternative<Value>> alternatives = {
        [](Yaml::ParseContext& c, const Yaml::Node& n) -> Value { return K::read(c, n); }};
    return read_union<Value>(ctx, node, text(), alternatives);
  }
  static bool read_text(std::string_view text, Value& out) {
    bool nil = false;
    if (read_text_with(text, nil, [](Yaml::ParseContext& c, const Yaml::Node& n) {
          Yaml::read_nil(c, n);
          return true;
        })) {
      out.reset();
      return true;
    }
    typename K::Value value{};
    if (!K::read_text(text, value)) return false;
    out = std::move(value);
    return true;
  }
  static Yaml::Node write(const Value& value) { return K::write(*value); }
  static bool is_nil(const Value& value) { return !value.has_value(); }
};

template <class Converter, class V>
struct ConverterKind {
  using Value = V;
  static constexpr bool kNilable = false;
  static constexpr bool kConverter = true;
  static std::string text() { return "converter"; }
  static Value read(Yaml::ParseContext&, const Yaml::Node& node) { return Converter::from_yaml(node); }
  // No tries and no fallback: a text without a node and every converter failure throw.
  static bool read_text(std::string_view text, Value& out) {
    const Yaml::Document document = Yaml::parse(text);
    if (!document.root()) throw Yaml::ParseError("The text holds no YAML value");
    out = Converter::from_yaml(*document.root());
    return true;
  }
  static Yaml::Node write(const Value& value) { return Converter::to_yaml(value); }
  static bool is_nil(const Value&) { return false; }
};

using TimeSpanKind = ConverterKind<TimeSpanConverter, std::chrono::seconds>;
using UriKind = ConverterKind<URIConverter, Web::Url>;
using FamilyKind = ConverterKind<FamilyConverter, AddressFamily>;
using CookiesKind = ConverterKind<StringToCookies, CookieSet>;

template <class K, class R, class V>
Field<R> field(std::string_view key, V R::*member, bool required = false) {
  Field<R> result;
  result.key = key;
  result.type_text = K::text();
  result.required = required;
  result.converter = K::kConverter;
  result.read = [member](Yaml::ParseContext& ctx, const Yaml::Node& node, R& record) {
    if (Yaml::is_plain_null(node)) {
      if constexpr (K::kNilable) record.*member = V{};
      return;
    }
    record.*member = K::read(ctx, node);
  };
  result.read_text = [member](std::string_view text, R& record) { return K::read_text(text, record.*member); };
  result.write = [key, member](const R& record, Yaml::Node& mapping) {
    if (K::is_nil(record.*member)) return;
    mapping.add(Yaml::text_scalar(std::string(key)), K::write(record.*member));
  };
  return result;
}

}  // namespace Pavona::ConfigSchema
