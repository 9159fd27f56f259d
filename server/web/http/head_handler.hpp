#pragma once
// Answers HEAD requests: the body that the rest of the chain writes is discarded and only
// counted; at close "Content-Length" becomes that count, unless the header is present or the
// status is 1xx, 204 or 304. The request's method stays HEAD.
#include "server/web/http/handler.hpp"
#include "server/web/http/output.hpp"

#include <cstdint>

namespace Pavona::Http {

class Response;

class HeadSink : public OutputFilter {
 public:
  HeadSink(Output& next, Response& response) : OutputFilter(next), response_(response) {}

  void write(std::string_view bytes) override;
  Pavona::Core::Task<void> close() override;
  std::uint64_t count() const { return count_; }

 private:
  Response& response_;
  std::uint64_t count_ = 0;
};

class HeadHandler : public Handler {
 public:
  Pavona::Core::Task<void> call(Context& ctx) override;
};

}  // namespace Pavona::Http
