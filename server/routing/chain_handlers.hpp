#pragma once
// The route-filtered handlers of the chain that only add headers or refuse a request. Each
// acts on the requests its route list (route_filters.hpp) selects and passes every request on
// otherwise.
#include "server/web/http/handler.hpp"
#include "server/web/http/route_list.hpp"

namespace Pavona::Routing {

// Sets "Access-Control-Allow-Origin: *" on the requests of its list, and answers one whose
// percent-decoded path holds a NUL byte itself: 400 with {"error":"Invalid parameters."}.
class APIHandler : public Http::Handler {
 public:
  explicit APIHandler(Http::RouteList only) : only_(std::move(only)) {}
  Core::Task<void> call(Http::Context& ctx) override;

 private:
  Http::RouteList only_;
};

// With `disabled`, answers the requests of its list 403 with the JSON object
// {"error":"This API endpoint has been disabled by the administrator."} and ends the chain.
class DisableAbusableAPIHandler : public Http::Handler {
 public:
  DisableAbusableAPIHandler(Http::RouteList only, bool disabled) : only_(std::move(only)), disabled_(disabled) {}
  Core::Task<void> call(Http::Context& ctx) override;

 private:
  Core::Task<void> refuse(Http::Context& ctx);

  Http::RouteList only_;
  bool disabled_;
};

// Sets "X-Frame-Options: sameorigin" on every request its list does not exclude.
class DenyFrame : public Http::Handler {
 public:
  explicit DenyFrame(Http::RouteList exclude) : exclude_(std::move(exclude)) {}
  Core::Task<void> call(Http::Context& ctx) override;

 private:
  Http::RouteList exclude_;
};

}  // namespace Pavona::Routing
