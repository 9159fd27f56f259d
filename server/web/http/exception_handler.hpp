#pragma once
// Wraps the rest of the chain and turns its two failures into answers:
// - a request that no route answers (the route handler marks it unrouted; nothing is thrown)
//   goes to the status handler for 404;
// - an exception that escapes is written as the plain log line "Exception: <what>" and goes
//   to the status handler for 500; one that says the process or the system is out of file
//   descriptors (a std::system_error or boost::system::system_error of EMFILE or ENFILE) to
//   the one for 503 instead, with "Retry-After: 5", and so does one the program's `unavailable`
//   check names (a service the server needs that is out of reach).
// Requests that match the exclude list get the excluded status handlers instead, when one is
// set for the status; without one they go out as the chain left them (an unanswered one is a
// 200 with an empty body). An excluded 500 or 503 is given only to an untouched answer: no
// body byte written, headers not sent.
//
// No status handler runs once the response is closed or its headers are out. An exception
// that escapes after the headers went out, while the body is still open, abandons the
// response: the connection ends without completing the body.
#include "server/web/http/handler.hpp"
#include "server/web/http/route_list.hpp"

#include <exception>
#include <functional>
#include <map>
#include <string>

namespace Pavona::Http {

// Answers a request with an error status; the returned text is the body. The exception is
// the escaped one for 500 and 503, nullptr for 404.
using StatusHandler = std::function<Pavona::Core::Task<std::string>(Context&, const std::exception*)>;
// Whether an escaped exception says that something the server needs is out of reach for now.
using UnavailableCheck = std::function<bool(const std::exception&)>;

class ExceptionHandler : public Handler {
 public:
  ExceptionHandler(std::map<int, StatusHandler> status_handlers, RouteList exclude,
                   std::map<int, StatusHandler> excluded_handlers = {}, UnavailableCheck unavailable = {})
      : status_handlers_(std::move(status_handlers)),
        exclude_(std::move(exclude)),
        excluded_handlers_(std::move(excluded_handlers)),
        unavailable_(std::move(unavailable)) {}

  Pavona::Core::Task<void> call(Context& ctx) override;

 private:
  Pavona::Core::Task<void> failed(Context& ctx, std::exception_ptr escaped);
  Pavona::Core::Task<void> answer(Context& ctx, int status, const std::exception* error);
  Pavona::Core::Task<void> answer_with(Context& ctx, const StatusHandler* handler, int status,
                                       const std::exception* error);
  const StatusHandler* excluded_handler(int status) const;

  std::map<int, StatusHandler> status_handlers_;
  RouteList exclude_;
  std::map<int, StatusHandler> excluded_handlers_;
  UnavailableCheck unavailable_;
};

}  // namespace Pavona::Http
