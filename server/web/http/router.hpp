#pragma once
// The route table: method + path pattern -> action. Where several patterns match a path,
// literal text beats a `:param` and a `:param` beats a `*`, at the first place where they
// differ; registration order plays no part. Methods compare exactly as sent. A HEAD request
// without a HEAD route uses the GET route of the same path.
#include "server/base/core/task.hpp"
#include "server/web/http/path_pattern.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {

class Context;

// A route's action. A non-empty returned string is written as the response body; an action
// that answers by itself returns an empty one. An action may also end with Http::Halt
// (halt.hpp), whose body is written in the same way.
using RouteAction = std::function<Pavona::Core::Task<std::string>(Context&)>;

// A route's answer to a failure of its action: the body to write (the answer sets the status
// and the headers), or nothing for a failure it leaves to the handlers around the route (the
// exception handler). It answers inside the catch block, so it must not suspend.
using FailureAnswer = std::optional<std::string> (*)(Context&, const std::exception&);

// What a route reads of a request's body. The connection reads the body just before the
// action runs, once the handlers before it have let the request through on its head alone, at
// most `limit` bytes; a longer one, declared or sent, is answered 413 there (so the handlers
// before the route have learnt what they learn of any request, its language among it) and the
// connection closed. A request that a handler answers before its route leaves its body unread,
// and so does a route that reads none: the connection is closed after the answer when a body
// was sent. Requests that match no route read none.
struct RequestBody {
  static constexpr std::uint64_t kDefaultLimit = 64 * 1024;
  // A check of the request's head run before its body is read, as the action's first step:
  // it ends the request with Http::Halt (or a failure, answered as the action's) when the body
  // is not worth reading.
  using HeadCheck = Pavona::Core::Task<void> (*)(Context&);
  // The text of the 413 answer to a longer body, given the request as the handlers before the
  // route left it; it must not throw.
  using TooLargeText = std::string (*)(Context&);

  bool read = true;
  std::uint64_t limit = kDefaultLimit;
  TooLargeText too_large = nullptr;  // none: the status's own words
  HeadCheck check_head = nullptr;
  std::string_view too_large_type = "text/plain";  // the content type of too_large's text

  static constexpr RequestBody none() { return {false, 0}; }
  static constexpr RequestBody up_to(std::uint64_t bytes, TooLargeText too_large = nullptr) {
    return {true, bytes, too_large};
  }
  // A body of the default limit whose 413 answer is the page `too_large` writes.
  static constexpr RequestBody refused_as_page(TooLargeText too_large) {
    return {true, kDefaultLimit, too_large, nullptr, "text/html"};
  }
};

struct Route {
  std::string method;
  PathPattern pattern;
  RouteAction action;
  RequestBody body;
  FailureAnswer answer_failure = nullptr;  // none: every failure passes on
};

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Throws std::invalid_argument for a path that does not begin with "/", a bad pattern or a
  // second route with the same method and pattern.
  void add(std::string method, std::string path, RouteAction action, RequestBody body = {},
           FailureAnswer answer_failure = nullptr);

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
