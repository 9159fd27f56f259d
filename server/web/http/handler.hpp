#pragma once
// A link of the request handler chain. A handler either answers by itself, or passes the
// context on with call_next(); code after call_next() runs when the rest of the chain has
// returned. One handler object serves every request, so it keeps no per-request state.
#include "server/base/core/task.hpp"

namespace Pavona::Http {

class Context;

class Handler {
 public:
  virtual ~Handler() = default;
  virtual Pavona::Core::Task<void> call(Context& ctx) = 0;

  // Runs the rest of the chain (nothing when this handler is the last).
  Pavona::Core::Task<void> call_next(Context& ctx);

  void set_next(Handler* next) { next_ = next; }
  Handler* next() const { return next_; }

 private:
  Handler* next_ = nullptr;
};

}  // namespace Pavona::Http
