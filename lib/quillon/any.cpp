/*
 * Holds one decoded value in a variant and gives checked access to it. The typed getters go
 * through get_as, while the two lookups test for a map themselves; either way a wrong kind throws
 * a TypeError that names the kind held. cast_json walks nested maps recursively and builds the
 * JSON tree that from_json takes.
 */
#include "lib/quillon/any.hpp"

#include "lib/quillon/error.hpp"

#include <boost/json/value.hpp>

namespace Quillon {

namespace {

// The branch is picked at compile time. A type added to Any::Value needs a line here too, or the
// function would run off its end without a name.
template <class T>
constexpr std::string_view kind_name_of() {
  if constexpr (std::is_same_v<T, TaggedMap>) return "Hash";
  if constexpr (std::is_same_v<T, std::int64_t>) return "Int64";
  if constexpr (std::is_same_v<T, double>) return "Float64";
  if constexpr (std::is_same_v<T, std::string>) return "String";
  if constexpr (std::is_same_v<T, Bytes>) return "Bytes";
}

// V is deduced with its constness, so the same body gives a const reference for a const Any and a
// mutable one otherwise. The reference points into the variant and lasts only until the value is
// replaced or destroyed.
template <class T, class V>
auto& get_as(V& value) {
  auto* held = std::get_if<T>(&value);
  if (held == nullptr) {
    std::string_view actual =
        std::visit([](const auto& v) { return kind_name_of<std::decay_t<decltype(v)>>(); }, value);
    throw TypeError("Expected " + std::string(kind_name_of<T>()) + ", not " + std::string(actual));
  }
  return *held;
}

}  // namespace

// The variant starts with its first alternative, TaggedMap, so the order of the types in Value is
// what makes a default Any an empty map.
Any::Any() = default;
Any::Any(TaggedMap map) : value_(std::move(map)) {}
Any::Any(double number) : value_(number) {}
Any::Any(std::string text) : value_(std::move(text)) {}
Any::Any(std::string_view text) : value_(std::string(text)) {}
// A string literal converts equally well to std::string and std::string_view; this exact match
// keeps such a call from being ambiguous. The pointer must not be null.
Any::Any(const char* text) : value_(std::string(text)) {}
Any::Any(Bytes bytes) : value_(std::move(bytes)) {}

const Any& Any::operator[](std::string_view key) const {
  const auto* map = std::get_if<TaggedMap>(&value_);
  if (map == nullptr) {
    throw TypeError("Expected Hash for #[](key : String), not " + std::string(kind_name()));
  }
  return map->at(key);
}

const Any* Any::find(std::string_view key) const {
  const auto* map = std::get_if<TaggedMap>(&value_);
  if (map == nullptr) {
    throw TypeError("Expected Hash for #[]?(key : String), not " + std::string(kind_name()));
  }
  return map->find(key);
}

// as_const selects the const overload; without it this function would call itself forever. The
// object is not const here, so removing the const from the result is allowed.
Any* Any::find(std::string_view key) { return const_cast<Any*>(std::as_const(*this).find(key)); }

bool Any::is_map() const { return std::holds_alternative<TaggedMap>(value_); }
bool Any::is_int64() const { return std::holds_alternative<std::int64_t>(value_); }
bool Any::is_double() const { return std::holds_alternative<double>(value_); }
bool Any::is_string() const { return std::holds_alternative<std::string>(value_); }
bool Any::is_bytes() const { return std::holds_alternative<Bytes>(value_); }

const TaggedMap& Any::as_map() const { return get_as<TaggedMap>(value_); }
TaggedMap& Any::as_map() { return get_as<TaggedMap>(value_); }
std::int64_t Any::as_int64() const { return get_as<std::int64_t>(value_); }
double Any::as_double() const { return get_as<double>(value_); }
const std::string& Any::as_string() const { return get_as<std::string>(value_); }
const Bytes& Any::as_bytes() const { return get_as<Bytes>(value_); }

std::string_view Any::kind_name() const {
  return std::visit([](const auto& v) { return kind_name_of<std::decay_t<decltype(v)>>(); }, value_);
}

boost::json::value Any::cast_json(const Any& value) {
  struct Cast {
    boost::json::value operator()(const TaggedMap& map) const {
      boost::json::object out;
      out.reserve(map.size());
      // Members are added in map order, which is the order from_json writes them in. emplace
      // leaves an existing member alone, so of two equal keys the first would stay.
      for (const auto& [key, item] : map) out.emplace(key, cast_json(item));
      return out;
    }
    boost::json::value operator()(std::int64_t number) const { return number; }
    boost::json::value operator()(double number) const { return number; }
    boost::json::value operator()(const std::string& text) const { return boost::json::string(text); }
    boost::json::value operator()(const Bytes& bytes) const {
      boost::json::array out;
      out.reserve(bytes.size());
      // Each byte becomes a JSON integer from 0 to 255, the range from_json accepts for an element
      // of "bytes".
      for (std::uint8_t byte : bytes) out.emplace_back(static_cast<std::int64_t>(byte));
      return out;
    }
  };
  return std::visit(Cast{}, value.value_);
}

}  // namespace Quillon
