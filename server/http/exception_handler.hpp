#pragma once
// Wraps the rest of the chain. A request that no route answers goes to the status handler
// for 404; an exception that escapes is written as the plain log line "Exception: <what>" and
// goes to the status handler for 500. Neither happens when the response is already closed (or its
// headers are out), nor for requests that match the exclude list: those go out as far as the
// handler wrote them, so an unanswered one is a 200 with an empty body.
#include "server/http/handler.hpp"
#include "server/http/route_list.hpp"

#include <exception>
#include <functional>
#include <map>
#include <string>

namespace Pavona::Http {

// Answers a request with an error status; the returned text is the body. The exception is
// the escaped one for 500, nullptr for 404.
using StatusHandler =
    std::function<Pavona::Core::Task<std::string>(Context&, const std::exception*)>;

class ExceptionHandler : public Handler {
 public:
  ExceptionHandler(std::map<int, StatusHandler> status_handlers, RouteList exclude)
      : status_handlers_(std::move(status_handlers)), exclude_(std::move(exclude)) {}

  Pavona::Core::Task<void> call(Context& ctx) override;

 private:
  Pavona::Core::Task<void> answer(Context& ctx, int status, const std::exception* error);

  std::map<int, StatusHandler> status_handlers_;
  RouteList exclude_;
};

}  // namespace Pavona::Http
