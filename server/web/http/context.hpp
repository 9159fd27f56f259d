#pragma once
// What a handler gets for one request: the request, the response, the matched route and the
// request's typed state that handlers pass down the chain (state()). A connection reuses one
// Context; reset() empties it between requests.
#include "server/base/core/event.hpp"
#include "server/base/core/task.hpp"
#include "server/web/http/request.hpp"
#include "server/web/http/response.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace Pavona::Process {
struct Services;
}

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
  // Reads more of the body: until it holds more than it did, at least `bytes` bytes, or all
  // of it; the rest is left for read_body. False as for read_body.
  virtual Pavona::Core::Task<bool> read_body_start(std::size_t bytes) = 0;
};

// Where a request's lasting answer is counted: the connection.
class LastingAnswers {
 public:
  virtual ~LastingAnswers() = default;
  // Counts the request's answer in as lasting until the request ends; false when no more
  // lasting answers may be held.
  virtual bool hold_lasting() = 0;
};

// What a held request is held for (Context::hold): the server gives up the places of held
// requests before those of any others when it makes room, a refusal's first, a turn's last.
enum class HoldKind {
  // A refusal kept back before it is answered, so that its client does not send the next at once.
  Refusal,
  // A request that waits for its turn (in a line, or out a wait it must serve) before its work.
  Turn,
};

// How a hold ended.
enum class HoldEnd {
  Due,     // its deadline came
  Woken,   // Context::wake_hold()
  Closed,  // the connection gave up its place for another: answer now; it closes after this answer
};

// Where a held request is counted: the connection.
class HeldRequests {
 public:
  virtual ~HeldRequests() = default;
  // Marks the request as held for `kind` (or no longer held).
  virtual void held(HoldKind kind, bool holding) = 0;
  // Whether the connection has been told to close to make room for another.
  virtual bool closed_for_room() const = 0;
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
  // Reads more of the start of the body, for a head check (RequestBody::check_head) that needs
  // the body's first field before the rest is worth reading: returns once the request's body()
  // holds more than it did, or at once when it holds `bytes` bytes or all of the body (it then
  // stays as it was). The check calls it until it has what it needs. True at once without a
  // source. False as for read_body: the check ends the request with an empty Http::Halt.
  Pavona::Core::Task<bool> read_body_start(std::size_t bytes);
  void set_body_source(BodySource* source) { body_source_ = source; }

  // Counts the request's answer as one that lasts (an event stream) until the request ends:
  // such answers hold at most a share of the server's connections (Limits::max_connections).
  // False when that share is taken, and the handler refuses the request. True when it is
  // counted already, and for a context without a connection (made by hand).
  bool hold_lasting_answer() { return !lasting_answers_ || lasting_answers_->hold_lasting(); }
  void set_lasting_answers(LastingAnswers* answers) { lasting_answers_ = answers; }

  // Holds the request until `deadline` or wake_hold(), without an answer. Meanwhile its
  // connection is one the server may close to make room for a new client (HoldKind); the hold
  // then ends at once with HoldEnd::Closed, and the connection closes after the answer. A hold
  // costs the server no more of its places than a request it has answered.
  Pavona::Core::Task<HoldEnd> hold(Pavona::Core::Deadline deadline, HoldKind kind);
  // Ends the request's hold, when it is held.
  void wake_hold() { held_.notify_all(); }
  void set_held_requests(HeldRequests* held) { held_requests_ = held; }

  // The request's typed state: the values that the handlers before the route find and that
  // the route's pages read (the program's is Users::RequestState,
  // server/content/users/request_state.hpp). Made empty on first use in each request; a context
  // holds a state of one type, and asking it for another throws std::logic_error.
  template <class State>
  State& state() {
    if (!state_) {
      state_ = std::make_shared<State>();
      state_type_ = &typeid(State);
    } else if (*state_type_ != typeid(State)) {
      throw std::logic_error("The request's state is of another type");
    }
    return *static_cast<State*>(state_.get());
  }

  // The program's services (Process::Services, server/base/process/services.hpp) that the
  // server's settings carry. Throws std::logic_error for a context made without them.
  Process::Services& services() const;
  void set_services(Process::Services* services) { services_ = services; }

  // Set by the route handler when no route answers the request, for the exception handler,
  // which answers it with the status handler for 404. No exception is involved: a missing
  // route is an ordinary outcome.
  void mark_unrouted() { unrouted_ = true; }
  bool unrouted() const { return unrouted_; }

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
  LastingAnswers* lasting_answers_ = nullptr;
  HeldRequests* held_requests_ = nullptr;
  Pavona::Core::Event held_;
  Process::Services* services_ = nullptr;
  std::shared_ptr<void> state_;
  const std::type_info* state_type_ = nullptr;
};

}  // namespace Pavona::Http
