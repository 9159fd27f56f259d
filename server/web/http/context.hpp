#pragma once
// What a handler gets for one request: the request, the response, the matched route and a
// store of typed values that handlers pass down the chain (`set<T>(key, v)`, `get<T>(key)`).
// A connection reuses one Context; reset() empties it between requests.
#include "server/base/core/task.hpp"
#include "server/web/http/request.hpp"
#include "server/web/http/response.hpp"

#include <any>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Http {

class Router;
struct Route;

// Where the body of a request comes from once its route is reached: the connection.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads the request's body into it, as far as its route allows. False when the body could
  // not be read; the source then answers the request itself.
  virtual Pavona::Core::Task<bool> read_body() = 0;
};

class Context {
 public:
  Context(Request& request, Response& response, const Router& router)
      : request_(request), response_(response), router_(router) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Request& request() { return request_; }
  Response& response() { return response_; }

  // The route for the request's method and path (looked up once; fills the request's path
  // parameters), or nullptr.
  const Route* route();
  // Whether this server has a route for `method` and `path` (a path without its query).
  bool serves(std::string_view method, std::string_view path) const;

  // Reads the request's body, which the connection leaves unread until the route's action is
  // about to run, so that the handlers before it (authentication above all) decide on the
  // head alone. True at once when there is nothing left to read or no source (a context made
  // by hand holds its body already). False: the body could not be read and the connection
  // answers the request; the action must not run.
  Pavona::Core::Task<bool> read_body();
  void set_body_source(BodySource* source) { body_source_ = source; }

  template <class T>
  void set(std::string_view key, T value) {
    for (auto& [k, v] : values_) {
      if (k == key) {
        v = std::move(value);
        return;
      }
    }
    values_.emplace_back(std::string{key}, std::any{std::move(value)});
  }

  // The value under `key`, or nullptr when there is none or it has another type.
  template <class T>
  T* find(std::string_view key) {
    for (auto& [k, v] : values_)
      if (k == key) return std::any_cast<T>(&v);
    return nullptr;
  }

  // Throws std::out_of_range when `key` holds no value of type T.
  template <class T>
  T& get(std::string_view key) {
    if (T* value = find<T>(key)) return *value;
    throw std::out_of_range("No context value of that type for \"" + std::string{key} + "\"");
  }

  // Set by the route handler when no route answers the request, for the exception handler,
  // which answers it with the status handler for 404. No exception is involved: a missing
  // route is an ordinary outcome.
  void mark_unrouted() { unrouted_ = true; }
  bool unrouted() const { return unrouted_; }

  bool contains(std::string_view key) const {
    for (const auto& [k, v] : values_)
      if (k == key) return true;
    return false;
  }

  void reset();

 private:
  enum class Lookup { Pending, Found, Missing };

  Request& request_;
  Response& response_;
  const Router& router_;
  Lookup lookup_ = Lookup::Pending;
  const Route* route_ = nullptr;
  bool unrouted_ = false;
  BodySource* body_source_ = nullptr;
  std::vector<std::pair<std::string, std::any>> values_;
};

}  // namespace Pavona::Http
