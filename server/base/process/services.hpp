#pragma once
// The server's services: what the start-up builds once and hands to those who use it, the route
// actions through the request's context (Http::Context::services) and the jobs at their
// registration, in place of process-wide values. Tests build one of their own.
namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Process {

struct Services {
  Pg::Pool* database = nullptr;

  // The database pool; throws std::logic_error for a record without one.
  Pg::Pool& database_pool() const;
};

}  // namespace Pavona::Process
