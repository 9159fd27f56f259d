#pragma once
// The filter that runs before every route's action. It decides the request's preferences
// (PREFS cookie, else the browser's languages; a signed-in account's own; then the query's
// "dark_mode", "thin_mode" and "hl"), sets the security headers of every answer, finds the
// signed-in account from the SID cookie and makes its CSRF token, and records the current
// page. It writes no body; its results reach the handlers in the request's state
// (Users::RequestState, server/content/users/request_state.hpp):
//
//   preferences          always
//   forwarded_host       the X-Forwarded-Host lines joined, when the request has the header
//   sid, csrf_token      with a valid session
//   user                 with a valid session
//   current_page         outside the media and proxy paths: the path and query, form-encoded
//
// Query overrides are checked: "hl" counts only when it names a locale of the tables, and
// "dark_mode" only as "dark", "light", "true" (dark) or "false" (light); any other value is
// ignored and the preference stays.
//
// Throws std::runtime_error "Cannot use token as SID" for a SID that is an API token ("v1:"),
// Pg::Error when the session's account is missing or a query fails, std::invalid_argument
// when a companion origin would put a control character into a header.
#include "server/base/core/task.hpp"
#include "server/web/pipeline/language_negotiator.hpp"

#include <memory>
#include <string>

namespace Pavona {

struct Config;
class LocaleTables;

namespace Pg {
class Pool;
}
namespace Process {
struct Services;
}

namespace Http {
class Context;
struct Settings;
}  // namespace Http
namespace Users {
class SignedInMemory;
}

namespace Pipeline {

// What the filter reads besides the request; every reference must outlive the filter.
struct RequestFilterInputs {
  const Config& config;
  Pg::Pool& database;
  // Its codes are what browsers' languages and "hl" are matched against.
  const LocaleTables& locales;
  // The origins of the companions that browsers reach directly, joined with blanks.
  std::string companion_origins;
  // The framework's settings: a TLS context there counts as serving HTTPS. Read per request,
  // since the command line may set one after the filter is made.
  const Http::Settings& framework;
  // The signed-in visitors' accounts kept between requests; without it every request with a
  // session reads its account.
  Users::SignedInMemory* signed_in = nullptr;
};

class CommonRequestFilter {
 public:
  explicit CommonRequestFilter(RequestFilterInputs inputs);

  Core::Task<void> operator()(Http::Context& ctx) const;

 private:
  struct State;
  std::shared_ptr<const State> state_;
};

// The filter over the process's values CONFIG() and LOCALE_TABLES, which must be in place, the
// database pool of `services` and the companions' public origins, joined with blanks.
CommonRequestFilter common_request_filter(const Http::Settings& framework, const Process::Services& services,
                                          std::string companion_origins);

}  // namespace Pipeline
}  // namespace Pavona
