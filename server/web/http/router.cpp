#include "server/web/http/router.hpp"

#include "lib/percent/percent.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Pavona::Http {

// A tree of pattern segments. At each node the children are tried in the order of
// precedence: the literal segment equal to the path's segment, then the parameters and globs
// with the longest literal prefix first (a parameter before a glob with the same prefix).
// Depth-first search in that order finds the route that wins at the first differing place;
// a node whose route lacks the method lets the search go on to the next candidate.
struct Router::Node {
  struct Wild {
    PathPattern::Kind kind;
    std::string prefix;
    std::unique_ptr<Node> child;  // the parameter's subtree; a glob ends here
  };
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> literals;
  std::vector<Wild> wilds;
  std::vector<const Route*> routes;  // routes ending at this node (or at this glob)

  const Route* route_for(std::string_view method) const {
    for (const Route* r : routes)
      if (r->method == method) return r;
    return nullptr;
  }
};

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;

std::size_t Router::size() const { return routes_.size(); }

void Router::add(std::string method, std::string path, RouteAction action, RequestBody body,
                 FailureAnswer answer_failure) {
  auto route = std::make_unique<Route>(
      Route{std::move(method), PathPattern{std::move(path)}, std::move(action), body, answer_failure});
  Node* node = root_.get();
  for (const PathPattern::Segment& seg : route->pattern.segments()) {
    if (seg.kind == PathPattern::Kind::Literal) {
      auto it = std::find_if(node->literals.begin(), node->literals.end(),
                             [&](const auto& l) { return l.first == seg.text; });
      if (it == node->literals.end()) {
        node->literals.emplace_back(seg.text, std::make_unique<Node>());
        it = std::prev(node->literals.end());
      }
      node = it->second.get();
      continue;
    }
    auto it = std::find_if(node->wilds.begin(), node->wilds.end(),
                           [&](const Node::Wild& w) { return w.kind == seg.kind && w.prefix == seg.text; });
    if (it == node->wilds.end()) {
      node->wilds.push_back({seg.kind, seg.text, std::make_unique<Node>()});
      std::stable_sort(node->wilds.begin(), node->wilds.end(), [](const Node::Wild& a, const Node::Wild& b) {
        if (a.prefix.size() != b.prefix.size()) return a.prefix.size() > b.prefix.size();
        return a.kind == PathPattern::Kind::Param && b.kind == PathPattern::Kind::Glob;
      });
      it = std::find_if(node->wilds.begin(), node->wilds.end(),
                        [&](const Node::Wild& w) { return w.kind == seg.kind && w.prefix == seg.text; });
    }
    node = it->child.get();
  }
  for (const Route* existing : node->routes) {
    if (existing->method == route->method && existing->pattern.text() == route->pattern.text())
      throw std::invalid_argument("Route registered twice: " + route->method + " " + route->pattern.text());
  }
  node->routes.push_back(route.get());
  routes_.push_back(std::move(route));
}

const Route* Router::find(std::string_view method, std::string_view path, PathParams& params) const {
  if (path.empty()) path = "/";
  if (path.front() != '/') return nullptr;
  const std::size_t first = params.size();
  const Route* route = search(*root_, method, path.substr(1), true, params);
  if (!route && method == "HEAD") route = search(*root_, "GET", path.substr(1), true, params);
  if (!route) {
    params.resize(first);
    return nullptr;
  }
  // The tree shares parameter nodes between routes; the names are the found route's own.
  std::size_t i = first;
  for (const PathPattern::Segment& seg : route->pattern.segments())
    if (seg.kind == PathPattern::Kind::Param) params[i++].first = seg.name;
  return route;
}

const Route* Router::search(const Node& node, std::string_view method, std::string_view rest, bool more,
                            PathParams& params) const {
  if (!more) return node.route_for(method);
  const std::size_t slash = rest.find('/');
  const std::string_view piece = rest.substr(0, slash);
  const bool more_after = slash != std::string_view::npos;
  const std::string_view rest_after = more_after ? rest.substr(slash + 1) : std::string_view{};

  for (const auto& [text, child] : node.literals) {
    if (text != piece) continue;
    if (const Route* r = search(*child, method, rest_after, more_after, params)) return r;
    break;
  }
  for (const Node::Wild& wild : node.wilds) {
    if (wild.kind == PathPattern::Kind::Glob) {
      if (!rest.starts_with(wild.prefix)) continue;
      if (const Route* r = wild.child->route_for(method)) return r;
      continue;
    }
    if (piece.size() <= wild.prefix.size() || !piece.starts_with(wild.prefix)) continue;
    const std::size_t mark = params.size();
    params.emplace_back(std::string{}, Percent::decode(piece.substr(wild.prefix.size())));
    if (const Route* r = search(*wild.child, method, rest_after, more_after, params)) return r;
    params.resize(mark);
  }
  return nullptr;
}

}  // namespace Pavona::Http
