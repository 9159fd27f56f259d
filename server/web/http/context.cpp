/*
 * Looks up a request's route once and remembers the result, and forwards body reads and holds to
 * whatever source the connection set. reset() clears only what belongs to one request; the
 * connection's pointers and the services stay for the next.
 */
#include "server/web/http/context.hpp"

#include "server/web/http/router.hpp"

namespace Pavona::Http {

const Route* Context::route() {
  if (lookup_ == Lookup::Pending) {
    route_ = router_.find(request_.method(), request_.path(), request_.mutable_path_params());
    // Missing differs from Pending so that a request without a route is not looked up again.
    lookup_ = route_ ? Lookup::Found : Lookup::Missing;
  }
  return route_;
}

bool Context::serves(std::string_view method, std::string_view path) const {
  // Takes the parameters found here, so that the request's own stay untouched.
  PathParams unused;
  return router_.find(method, path, unused) != nullptr;
}

Pavona::Core::Task<bool> Context::read_body() {
  if (!body_source_) co_return true;
  const bool read = co_await body_source_->read_body();
  co_return read;
}

Pavona::Core::Task<bool> Context::read_body_start(std::size_t bytes) {
  if (!body_source_) co_return true;
  const bool read = co_await body_source_->read_body_start(bytes);
  co_return read;
}

Pavona::Core::Task<HoldEnd> Context::hold(Pavona::Core::Deadline deadline, HoldKind kind) {
  if (held_requests_ && held_requests_->closed_for_room()) co_return HoldEnd::Closed;
  if (held_requests_) held_requests_->held(kind, true);
  const bool woken = co_await held_.wait(deadline);
  if (held_requests_) held_requests_->held(kind, false);
  // Asked again because the close may come during the wait; it outranks both a wake-up and the
  // deadline.
  if (held_requests_ && held_requests_->closed_for_room()) co_return HoldEnd::Closed;
  co_return woken ? HoldEnd::Woken : HoldEnd::Due;
}

Process::Services& Context::services() const {
  if (!services_) throw std::logic_error("A request context without the server's services");
  return *services_;
}

void Context::reset() {
  lookup_ = Lookup::Pending;
  route_ = nullptr;
  unrouted_ = false;
  state_.reset();
  state_type_ = nullptr;
}

}  // namespace Pavona::Http
