/*
 * Prepares a request before its handler runs: it fills the request's Users state and sets the
 * response's security headers. State::run() drives the steps, and their order is the precedence of
 * the preferences: defaults, cookie or browser language first, then the signed-in account's, then
 * the query's. The filter's own State is built once, stays const and is shared by all requests;
 * what belongs to one request goes into Users::state_of(ctx). Accounts and form tokens may be kept
 * between requests in the SignedInMemory.
 */
#include "server/web/pipeline/request_filter.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/web/cookie.hpp"
#include "server/content/database/account_changes.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/signed_in_memory.hpp"
#include "server/content/users/tokens.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/settings.hpp"
#include "server/web/pipeline/form_tokens.hpp"
#include "server/web/pipeline/url_helpers.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Pipeline {

namespace {

// Media, image and relay paths: their answers are no pages, so they need no session and no
// current page.
constexpr std::array<std::string_view, 10> kSkippedPrefixes = {
    "/sb/",           "/vi/",           "/s_p/",           "/yts/",     "/ggpht/",
    "/api/manifest/", "/videoplayback", "/latest_version", "/download", "/companion/"};

// The scopes of the session's form token, in the order they are written.
constexpr std::array<std::string_view, 6> kCsrfScopes = {":authorize_token",   ":playlist_ajax", ":signout",
                                                         ":subscription_ajax", ":token_ajax",    ":watch_ajax"};

// The companion origins go in twice, under connect-src and media-src, since scripts fetch from
// them and players load media from them. Empty origins leave only a blank behind 'self'.
std::string content_security_policy(std::string_view companion_origins, std::string_view frame_ancestors) {
  std::string policy;
  policy.reserve(320 + 2 * companion_origins.size());
  policy += "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; ";
  policy += "img-src 'self' data:; font-src 'self' data:; connect-src 'self' ";
  policy += companion_origins;
  policy += "; manifest-src 'self'; media-src 'self' blob: ";
  policy += companion_origins;
  policy += "; child-src 'self' blob:; frame-src 'self'; frame-ancestors ";
  policy += frame_ancestors;
  return policy;
}

// "media-src" with the platform's media and watch hosts in front of its own sources, at
// every place it occurs.
std::string widened_media_sources(std::string_view policy) {
  std::string with;
  with.append("media-src https://*.").append(Addresses::kPlatformMediaDomain);
  with.append(":443 https://*.").append(Addresses::kPlatformMainDomain).append(":443");
  constexpr std::string_view kDirective = "media-src";
  std::string out;
  out.reserve(policy.size() + with.size());
  std::size_t from = 0;
  // The search goes on in the original policy, behind the name just found, so the "media-src"
  // written into the output is never matched again. The directive's old sources follow the
  // inserted hosts.
  for (std::size_t at; (at = policy.find(kDirective, from)) != std::string_view::npos; from = at + kDirective.size()) {
    out.append(policy.substr(from, at - from));
    out += with;
  }
  out.append(policy.substr(from));
  return out;
}

// A prefix without a closing slash also covers longer names: "/download" matches "/downloads" too.
bool starts_with_any(std::string_view target, const auto& prefixes) {
  for (std::string_view prefix : prefixes)
    if (target.starts_with(prefix)) return true;
  return false;
}

std::optional<std::string> checked_dark_mode(std::string_view value) {
  if (value == "true" || value == "dark") return std::string("dark");
  if (value == "false" || value == "light") return std::string("light");
  return std::nullopt;
}

// The path and query of the request with its "referer" made local, form-encoded as a whole.
std::string current_page(Http::Context& ctx) {
  Http::Request& request = ctx.request();
  std::string page(request.path());
  if (request.target().find('?') != std::string::npos) {
    // Parsed afresh from the query text, so that replacing "referer" here does not touch the
    // request's own query(). get_referer() unrolls nested referers, which keeps the page address
    // from growing with each visit.
    Web::QueryParams params = Web::QueryParams::parse(request.query_string());
    if (params.contains("referer")) params.set("referer", get_referer(ctx, "/", true));
    page += '?';
    page += params.to_string();
  }
  return Percent::form_encode(page);
}

}  // namespace

// Filled by aggregate initialisation in the constructor, so the order of the fields here must
// match the order of the values there.
struct CommonRequestFilter::State {
  const Config& config;
  Pg::Pool& database;
  const LocaleTables& locales;
  std::string companion_origins;
  const Http::Settings& framework;
  Users::SignedInMemory* signed_in;
  LanguageNegotiator negotiator;
  std::vector<std::string> csrf_scopes;
  // The Content-Security-Policy of every page and of the embed pages, written once.
  std::string page_policy;
  std::string embed_policy;

  void choose_preferences(Http::Context& ctx) const;
  void set_security_headers(Http::Context& ctx) const;
  Core::Task<bool> sign_in(Http::Context& ctx, std::string sid) const;
  void apply_query_overrides(Http::Context& ctx) const;

  // Static and given the shared_ptr by value: the coroutine then owns a share of the State and can
  // resume after a wait even if the filter object is gone.
  static Core::Task<void> run(std::shared_ptr<const State> state, Http::Context& ctx);
};

namespace {

// The order of the codes is kept, and it decides which one the negotiator picks when several share
// a primary language.
std::vector<std::string> locale_codes(const LocaleTables& locales) {
  std::vector<std::string> codes;
  for (std::string_view code : locales.codes()) codes.emplace_back(code);
  return codes;
}

}  // namespace

// The companion origins are copied, not moved, because the two policies further down the same list
// still read them. Those policies differ only in who may frame the page.
CommonRequestFilter::CommonRequestFilter(RequestFilterInputs inputs)
    : state_(std::make_shared<const State>(
          State{inputs.config, inputs.database, inputs.locales, inputs.companion_origins, inputs.framework,
                inputs.signed_in, LanguageNegotiator(locale_codes(inputs.locales)),
                std::vector<std::string>(kCsrfScopes.begin(), kCsrfScopes.end()),
                content_security_policy(inputs.companion_origins, "'none'"),
                content_security_policy(inputs.companion_origins, "'self' file: http: https:")})) {}

Core::Task<void> CommonRequestFilter::operator()(Http::Context& ctx) const { return State::run(state_, ctx); }

void CommonRequestFilter::State::choose_preferences(Http::Context& ctx) const {
  const Users::Preferences& defaults = config.default_user_preferences;
  Users::RequestPreferences& chosen = Users::state_of(ctx).preferences;
  chosen.share(defaults);
  // A cookie or header that does not read leaves the defaults: a visitor's broken cookie
  // must not keep them from the site.
  try {
    const Http::Request& request = ctx.request();
    // A PREFS cookie settles the choice alone: Accept-Language is read only when there is no
    // cookie, not when the cookie fails to parse.
    if (std::optional<std::string_view> prefs = Web::cookie_value(request.headers(), "PREFS")) {
      chosen = Users::Preferences::from_stored_json(Percent::form_decode(*prefs), defaults);
      return;
    }
    if (std::optional<std::string> languages = request.headers().joined("Accept-Language")) {
      std::optional<std::string> locale = negotiator.best(*languages);
      // The preferences stay shared with the defaults unless the locale really differs.
      if (locale && *locale != defaults.locale) chosen.edit()->locale = std::move(*locale);
    }
  } catch (const std::exception&) {
    chosen.share(defaults);
  }
}

void CommonRequestFilter::State::set_security_headers(Http::Context& ctx) const {
  Http::Response& response = ctx.response();
  response.set_trusted_header("X-XSS-Protection", "1; mode=block");
  response.set_trusted_header("X-Content-Type-Options", "nosniff");
  const bool embed = ctx.request().target().starts_with("/embed");
  response.set_header("Content-Security-Policy", embed ? embed_policy : page_policy);
  response.set_trusted_header("Referrer-Policy", "same-origin");
  response.set_trusted_header("Permissions-Policy", "interest-cohort=()");
  // Strict-Transport-Security needs both HTTPS, by a TLS context or the https_only setting, and
  // the hsts setting; an unset option counts as false.
  const bool https = framework.tls != nullptr || config.https_only.value_or(false);
  if (https && config.hsts.value_or(false))
    response.set_trusted_header("Strict-Transport-Security", "max-age=31536000; includeSubDomains; preload");
}

// Finds the account of a session, in the memory if there is one and else in the database, and
// writes it to the request's state with a form token. An unknown session returns false before any
// state is written, so the request goes on signed out.
Core::Task<bool> CommonRequestFilter::State::sign_in(Http::Context& ctx, std::string sid) const {
  if (sid.starts_with(Users::kTokenSessionPrefix)) throw std::runtime_error("Cannot use token as SID");
  Users::SignedInMemory* memory = signed_in;
  const Core::Deadline now = Core::Clock::now();
  Users::SignedInMemory::Account account;
  if (memory) account = memory->session(sid, now);
  if (!account.user) {
    // Noted before the read: a change while it runs leaves what it read unkept.
    account.noted = Database::AccountChanges::now();
    std::optional<User> found = co_await Database::Users::select_by_session(database, sid);
    if (!found) co_return false;
    account.user = std::make_shared<const User>(std::move(*found));
    if (memory) memory->keep_session(sid, account, now);
  }
  // The session's token of this second, made by its first request in it.
  const std::int64_t second = current_second();
  const std::string* kept_token = memory ? memory->form_token(sid, second) : nullptr;
  // One token carries all the scopes in csrf_scopes, so it serves each of those forms. Within the
  // same second the kept token is copied instead of signing a new one.
  std::string csrf_token =
      kept_token ? *kept_token
                 : Users::generate_response(form_token_session(sid), csrf_scopes, config.hmac_key, kFormTokenLifetime);
  if (memory && !kept_token) memory->keep_form_token(sid, second, csrf_token);
  Users::RequestState& state = Users::state_of(ctx);
  // The account outlives the request, and so do its preferences.
  state.preferences.share(account.user->preferences);
  // Has to follow the line that reads the account's preferences, since the pointer is given away
  // here. The sid likewise moves only after its last use above.
  state.user.share(std::move(account.user), account.noted);
  state.sid = std::move(sid);
  state.csrf_token = std::move(csrf_token);
  co_return true;
}

// Runs after sign_in(), which replaces the preferences as a whole; run earlier, the overrides
// would be lost for a signed-in visitor.
void CommonRequestFilter::State::apply_query_overrides(Http::Context& ctx) const {
  // Copies the preferences only for a query that changes them.
  Web::QueryParams& query = ctx.request().query();
  if (std::optional<std::string_view> dark_mode = query.get("dark_mode")) {
    if (std::optional<std::string> checked = checked_dark_mode(*dark_mode);
        checked && *checked != Users::preferences_of(ctx).dark_mode)
      Users::changed_preferences_of(ctx).dark_mode = std::move(*checked);
  }
  // Only the exact text "true" counts, and it can only switch the mode on: "thin_mode=false"
  // changes nothing.
  if (query.get("thin_mode") == std::optional<std::string_view>("true") && !Users::preferences_of(ctx).thin_mode)
    Users::changed_preferences_of(ctx).thin_mode = true;
  // Looked up in the tables as sent, without the negotiator's fallback to a primary language.
  if (std::optional<std::string_view> hl = query.get("hl")) {
    if (locales.find(*hl) && *hl != Users::preferences_of(ctx).locale)
      Users::changed_preferences_of(ctx).locale = std::string(*hl);
  }
}

Core::Task<void> CommonRequestFilter::State::run(std::shared_ptr<const State> state, Http::Context& ctx) {
  Http::Request& request = ctx.request();
  state->choose_preferences(ctx);
  state->set_security_headers(ctx);
  Users::state_of(ctx).forwarded_host = request.headers().joined("X-Forwarded-Host");
  // These paths still get the preferences and security headers set above, but their SID cookie is
  // not looked at and their policy is not widened.
  if (starts_with_any(request.target(), kSkippedPrefixes)) co_return;

  if (std::optional<std::string_view> sid = Web::cookie_value(request.headers(), "SID")) {
    std::string session(*sid);
    // The result is not needed: an unknown session continues with the preferences chosen before.
    // An exception from sign_in() does end the request's filter.
    co_await state->sign_in(ctx, std::move(session));
  }
  state->apply_query_overrides(ctx);

  const Users::Preferences& preferences = Users::preferences_of(ctx);
  // Read after sign_in(), as the account may bring its own value. The policy to widen is the one
  // set_security_headers() put on the response, page or embed.
  if (state->config.disabled("local") || !preferences.local) {
    Http::Response& response = ctx.response();
    const std::string policy = widened_media_sources(response.header("Content-Security-Policy").value_or(""));
    response.set_header("Content-Security-Policy", policy);
  }
  Users::state_of(ctx).current_page = current_page(ctx);
}

CommonRequestFilter common_request_filter(const Http::Settings& framework, const Process::Services& services,
                                          std::string companion_origins) {
  return CommonRequestFilter(RequestFilterInputs{CONFIG(), services.database_pool(), LOCALE_TABLES,
                                                 std::move(companion_origins), framework, services.signed_in});
}

}  // namespace Pavona::Pipeline
