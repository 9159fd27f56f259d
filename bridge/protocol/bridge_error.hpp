#pragma once
// The one error of the browser bridge's protocol: a request that breaks a rule, or input of
// the wrong size. It carries no text for the user; every caller treats it like any other
// failure of a request.
#include <stdexcept>

namespace Orvel::Bridge {

class BridgeError : public std::runtime_error {
 public:
  enum class Code { invalidRequest };

  static BridgeError invalidRequest() { return BridgeError(Code::invalidRequest); }

  Code code() const { return code_; }

 private:
  explicit BridgeError(Code code) : std::runtime_error("invalid request"), code_(code) {}
  Code code_;
};

}  // namespace Orvel::Bridge
