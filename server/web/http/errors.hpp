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

// A bad command line: "Invalid option: <arg>" or "Missing option: <option>".
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Pavona::Http
