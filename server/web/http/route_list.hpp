#pragma once
// A handler's list of (method, path pattern) entries that says which requests it acts on.
// An Only list acts on matching requests; an Exclude list on every request but those.
// Methods compare either exactly as sent or without regard to letter case.
#include "server/web/http/path_pattern.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Http {

class RouteList {
 public:
  enum class Kind { Only, Exclude };
  enum class MethodMatch { Exact, LowerCase };

  RouteList(Kind kind, MethodMatch mode) : kind_(kind), mode_(mode) {}

  // One entry per pattern, in order. Throws std::invalid_argument for a bad pattern.
  void add(std::string_view method, const std::vector<std::string>& patterns);

  // Whether some entry has the method (in this list's mode) and a pattern that matches the
  // path. The path is the target's path without the query; an empty or blank one is "/".
  bool matches(std::string_view method, std::string_view path) const;
  // Whether the handler acts on the request: a match for Only, no match for Exclude.
  bool applies(std::string_view method, std::string_view path) const;

  Kind kind() const { return kind_; }
  MethodMatch mode() const { return mode_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string method;
    PathPattern pattern;
  };

  Kind kind_;
  MethodMatch mode_;
  std::vector<Entry> entries_;
};

}  // namespace Pavona::Http
