#pragma once
// The parameters of a query string: an ordered list of (name, value) pairs in which a name
// may repeat. Parsing decodes "+" as a blank and "%XX" escapes; serialising form-encodes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Web {

class QueryParams {
 public:
  using Pair = std::pair<std::string, std::string>;

  QueryParams() = default;
  // "a=1&b=x+y&flag" gives (a, 1), (b, "x y"), (flag, ""). Empty pieces are skipped.
  static QueryParams parse(std::string_view query);

  // The first value of `name`.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  void add(std::string name, std::string value);
  // Gives `name` the single value `value`, at the place of its first pair (or at the end).
  void set(std::string_view name, std::string value);
  // Removes the first pair of `name` and returns its value.
  std::optional<std::string> remove(std::string_view name);
  // Removes every pair of `name`; returns how many there were.
  std::size_t remove_all(std::string_view name);

  // "a=1&b=x+y&flag=".
  std::string to_string() const;

  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  auto begin() const { return pairs_.begin(); }
  auto end() const { return pairs_.end(); }
  void clear() { pairs_.clear(); }

  friend bool operator==(const QueryParams&, const QueryParams&) = default;

 private:
  std::vector<Pair> pairs_;
};

}  // namespace Pavona::Web
