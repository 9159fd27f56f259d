#pragma once
// A route action's refusal of a request: the status to answer with and the message to show,
// thrown so that the action reads straight on and the route table's answer of its family
// (server/routing/failure_answers.hpp) writes the page, the JSON error object or the bare
// status. The message is plain text or a key of the translation tables, as the error pages
// and the JSON error objects take it.
#include <stdexcept>
#include <string>
#include <string_view>

namespace Pavona::Http {

class Refusal : public std::runtime_error {
 public:
  Refusal(int status, std::string_view message) : std::runtime_error(std::string{message}), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace Pavona::Http
