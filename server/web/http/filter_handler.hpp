#pragma once
// Runs the before filters, but only for requests that a route answers. Filters registered
// for "ALL" methods run first, then those for the request's method, each group in
// registration order, each only when its path pattern matches the request's path.
#include "server/web/http/handler.hpp"
#include "server/web/http/path_pattern.hpp"

#include <functional>
#include <string>
#include <vector>

namespace Pavona::Http {

using Filter = std::function<Pavona::Core::Task<void>(Context&)>;

class FilterHandler : public Handler {
 public:
  // Throws std::invalid_argument for a bad pattern.
  void add_before(std::string method, std::string pattern, Filter filter);
  bool empty() const { return filters_.empty(); }

  Pavona::Core::Task<void> call(Context& ctx) override;

 private:
  Pavona::Core::Task<void> run_filters(Context& ctx);

  struct Entry {
    std::string method;
    PathPattern pattern;
    Filter filter;
  };
  std::vector<Entry> filters_;
};

}  // namespace Pavona::Http
