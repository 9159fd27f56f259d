#pragma once
// A link of the request handler chain. A handler either answers by itself, or passes the
// context on with call_next(); code after call_next() runs when the rest of the chain has
// returned. One handler object serves every request, so it keeps no per-request state.
#include "server/core/task.hpp"

#include <string_view>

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

// The logger slot of the chain: a handler that logs requests, and whose write() takes the
// framework's own lines (the ready and shutdown lines, "Exception: ..." lines).
class BaseLogHandler : public Handler {
 public:
  virtual void write(std::string_view text) = 0;
};

// Logs no requests; writes the framework's lines to standard output.
class StdoutLogHandler : public BaseLogHandler {
 public:
  Pavona::Core::Task<void> call(Context& ctx) override { return call_next(ctx); }
  void write(std::string_view text) override;
};

}  // namespace Pavona::Http
