#pragma once
// The route table: method + path pattern -> action. Where several patterns match a path,
// literal text beats a `:param` and a `:param` beats a `*`, at the first place where they
// differ; registration order plays no part. Methods compare exactly as sent. A HEAD request
// without a HEAD route uses the GET route of the same path.
#include "server/core/task.hpp"
#include "server/http/path_pattern.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Pavona::Http {

class Context;

// A route's action. A non-empty returned string is written as the response body; an action
// that answers by itself returns an empty one.
using RouteAction = std::function<Pavona::Core::Task<std::string>(Context&)>;

struct Route {
  std::string method;
  PathPattern pattern;
  RouteAction action;
};

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Throws std::invalid_argument for a path that does not begin with "/", a bad pattern or a
  // second route with the same method and pattern.
  void add(std::string method, std::string path, RouteAction action);

  // The route for the request, or nullptr. `path` is the raw path without the query (empty
  // counts as "/"); the route's parameters, decoded, are appended to `params`.
  const Route* find(std::string_view method, std::string_view path, PathParams& params) const;

  std::size_t size() const;

 private:
  struct Node;
  const Route* search(const Node& node, std::string_view method, std::string_view rest, bool more,
                      PathParams& params) const;

  std::unique_ptr<Node> root_;
  std::vector<std::unique_ptr<Route>> routes_;
};

}  // namespace Pavona::Http
