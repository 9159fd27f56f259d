#pragma once
// The HTTP/1.1 server framework: settings, the route table, before filters, status handlers,
// the program's handlers, and the run that reads the command line, assembles the handler
// chain, binds and serves until a signal.
//
// The chain, in the order a request meets it: the initial handler (Date, default
// Content-Type), the request logger when one is set, the HEAD handler, the exception
// handler, the program's handlers in the order they were added, the filter handler and the
// route handler. The framework's own lines (ready, shutdown, "Exception: ...") are plain
// lines of the log seam (server/base/core/log.hpp).
#include "server/base/core/task.hpp"
#include "server/web/http/exception_handler.hpp"
#include "server/web/http/filter_handler.hpp"
#include "server/web/http/route_list.hpp"
#include "server/web/http/router.hpp"
#include "server/web/http/settings.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Pavona::Http {

class Handler;
class OptionParser;

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Settings& settings() { return settings_; }
  Router& router() { return *router_; }

  // Routes, each with what it reads of a request body (by default up to
  // RequestBody::kDefaultLimit); a path that does not begin with "/" throws
  // std::invalid_argument.
  // `answer_failure` answers the failures of the action that it takes on (Route::answer_failure).
  void route(std::string method, std::string path, RouteAction action, RequestBody body = {},
             FailureAnswer answer_failure = nullptr);
  void get(std::string path, RouteAction action, RequestBody body = {}) {
    route("GET", std::move(path), std::move(action), body);
  }
  void post(std::string path, RouteAction action, RequestBody body = {}) {
    route("POST", std::move(path), std::move(action), body);
  }

  // A filter run before the route's action, for requests that match a route; `method` "ALL"
  // stands for every method.
  void before(std::string method, std::string path, Filter filter);
  void before_all(std::string path, Filter filter) { before("ALL", std::move(path), std::move(filter)); }

  // The answer for 404 (no route) and 500 (an escaped exception).
  void error(int status, StatusHandler handler);
  // The same for requests on the exception handler's exclude list (exception_handler.hpp).
  void excluded_error(int status, StatusHandler handler);
  // Which escaped exceptions the exception handler answers 503 (exception_handler.hpp).
  void unavailable_when(UnavailableCheck check) { unavailable_ = std::move(check); }
  // Appends one of the program's handlers to the chain.
  void add_handler(std::shared_ptr<Handler> handler);
  // Requests that the exception handler leaves as the handler left them (lower-case methods).
  RouteList& exception_exclude() { return exception_exclude_; }

  // Registers the framework's options (-b, -p, -s, --ssl-key-file, --ssl-cert-file, -h) and
  // then the program's (Settings::extra_options).
  void register_options(OptionParser& parser);
  // Reads the command line into the settings. -h writes the help to standard output and
  // ends the process with status 0; -s makes the TLS context once all options are read.
  // Throws OptionError, std::invalid_argument for a bad port, std::runtime_error for TLS.
  void parse_command_line(const std::vector<std::string>& args);

  // Builds the handler chain (once; later calls do nothing).
  void assemble();
  // Adds a listener; for Settings::before_bind. Throws std::runtime_error (see listen()).
  void bind_tcp(const std::string& host, int port);
  void bind_unix(const std::string& path, const std::string& permissions);
  // Runs before_bind, then binds the UNIX socket of Settings::socket_binding, or else (when
  // no listener was added) TCP on host_binding:port, with TLS when a context is held. Starts
  // accepting and returns the listeners' addresses ("http://127.0.0.1:3000").
  std::vector<std::string> listen();
  std::vector<std::string> addresses() const;
  // The first TCP listener's port (0 when there is none).
  int port() const;

  // The whole run: command line, chain, then in env "test" only the line
  // "[test] <app> is running in test mode. Server not listening"; otherwise trap SIGINT,
  // SIGHUP and SIGTERM, bind, write "[<env>] <app> is ready to lead at <addresses>" and
  // serve until a signal (or stop()), after which "<app> is going to take a rest!" is written
  // (when the shutdown message is on) and every listener is closed.
  Pavona::Core::Task<void> run(std::vector<std::string> args);

  // Closes the listeners, lets open connections end after their current request, and makes
  // run() return.
  void stop();

 private:
  struct Running;

  Settings settings_;
  std::shared_ptr<Router> router_;
  std::shared_ptr<FilterHandler> filters_;
  std::map<int, StatusHandler> status_handlers_;
  std::map<int, StatusHandler> excluded_handlers_;
  UnavailableCheck unavailable_;
  std::vector<std::shared_ptr<Handler>> custom_handlers_;
  RouteList exception_exclude_{RouteList::Kind::Exclude, RouteList::MethodMatch::LowerCase};
  std::unique_ptr<Running> running_;
  bool ssl_requested_ = false;
  std::string ssl_key_file_;
  std::string ssl_cert_file_;
};

}  // namespace Pavona::Http
