#pragma once
// First in the chain: every answer carries a "Date" header, "Content-Type" "text/html" unless
// something set another type, and "X-Powered-By" when that switch is on.
#include "server/web/http/handler.hpp"

#include <string>

namespace Pavona::Http {

class InitHandler : public Handler {
 public:
  InitHandler(bool powered_by, std::string powered_by_value)
      : powered_by_(powered_by), powered_by_value_(std::move(powered_by_value)) {}
  Pavona::Core::Task<void> call(Context& ctx) override;

 private:
  bool powered_by_;
  std::string powered_by_value_;
};

}  // namespace Pavona::Http
