#pragma once
// The errors that the framework raises to handlers and to the program.
#include <stdexcept>
#include <string>

namespace Pavona::Http {

// A write to a response output that can no longer reach the client. The message is
// "Closed stream" for an output that was closed (or whose client went away).
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A change to the status or the headers after they went out to the client.
class HeadersSentError : public std::logic_error {
 public:
  HeadersSentError() : std::logic_error("Headers already sent") {}
};

// No route answers the request's method and path. The exception handler turns it into the
// status handler for 404.
class RouteNotFound : public std::runtime_error {
 public:
  RouteNotFound(const std::string& method, const std::string& path)
      : std::runtime_error("Requested path: '" + method + ":" + path + "' was not found.") {}
};

// A bad command line: "Invalid option: <arg>" or "Missing option: <option>".
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Pavona::Http
