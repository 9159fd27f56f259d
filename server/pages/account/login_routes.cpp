#include "server/pages/account/login_routes.hpp"

#include "server/base/config/config.hpp"
#include "server/base/core/time.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/cookie.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/account_forms.hpp"
#include "server/content/users/accounts.hpp"
#include "server/content/users/captcha.hpp"
#include "server/content/users/captcha_pictures.hpp"
#include "server/content/users/cookies.hpp"
#include "server/content/users/create_user.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/secure_random.hpp"
#include "server/content/users/sign_in_throttle.hpp"
#include "server/content/users/user_id.hpp"
#include "server/content/users/users.hpp"
#include "server/pages/account/login_view.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/pipeline/language_negotiator.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Pavona::Routes::Login {

namespace {

using Frontend::AccountRequest;

constexpr std::string_view kFallback = "/feed/subscriptions";

std::string form_action(const AccountRequest& request) {
  return Frontend::with_back_target("/login", request) + "&type=pavona";
}

// The new session's cookie, and the visitor's PREFS cookie expired: a signed-in account's
// preferences are its own.
std::string signed_in(Http::Context& ctx, const AccountRequest& request, const std::string& sid) {
  const std::optional<std::string> domain = Frontend::cookie_domain(ctx);
  const Web::SetCookie cookie = User::Cookies::sid(domain ? std::optional<std::string_view>(*domain) : std::nullopt,
                                                   sid, ctx.services().secure_cookies);
  ctx.response().add_header("Set-Cookie", cookie.header_value());
  Frontend::expire_request_cookie(ctx, "PREFS");
  return Http::redirect(ctx, request.back);
}

// Asks the client to come back after `wait`, in whole seconds, at least one.
void retry_after(Http::Context& ctx, Core::Duration wait) {
  const auto seconds = std::max<std::chrono::seconds::rep>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
  ctx.response().set_header("Retry-After", std::to_string(seconds));
}

// Answers an attempt that the throttle refused 429, with when to come back. Held first, on a
// timer rather than a sleep, so that a guesser's connection waits rather than sending its next
// guess at once, while the loop serves every other request; the hold gives up its connection's
// place to a new client first when the server is full.
Core::Task<std::string> refuse_held(Http::Context& ctx, const std::string& email) {
  Users::SignInThrottle& throttle = ctx.services().throttle();
  const Core::Deadline until = Core::Clock::now() + throttle.park_for(email, Core::Clock::now());
  co_await ctx.hold(until, Http::HoldKind::Refusal);
  retry_after(ctx, throttle.busy_for(email, Core::Clock::now()));
  throw Http::Refusal(429, "sign_in_busy");
}

// The longest an attempt waits in its account's line for its turn.
constexpr auto kLineWait = Users::kAccountLine * (Users::kThrottleBound + std::chrono::seconds(2));

enum class Turn { Come, LineFull, GaveUp };

// Waits for the attempt's turn on its account and then out the throttle's wait. GaveUp when the
// line was too slow or the server closed the connection to make room.
Core::Task<Turn> wait_for_turn(Http::Context& ctx, Users::SignInThrottle::Attempt& attempt) {
  if (!attempt.line_up([&ctx] { ctx.wake_hold(); })) co_return Turn::LineFull;
  const Core::Deadline give_up = Core::Clock::now() + kLineWait;
  std::optional<Core::Duration> wait;
  while (!(wait = attempt.take_turn(Core::Clock::now()))) {
    if (co_await ctx.hold(give_up, Http::HoldKind::Turn) != Http::HoldEnd::Woken) co_return Turn::GaveUp;
  }
  const Core::Deadline checked_at = Core::Clock::now() + *wait;
  while (Core::Clock::now() < checked_at) {
    if (co_await ctx.hold(checked_at, Http::HoldKind::Turn) == Http::HoldEnd::Closed) co_return Turn::GaveUp;
  }
  co_return Turn::Come;
}

// Checks `password` for the account of `email` (none: an unknown one, which no password opens)
// in the attempt's turn; a wrong one answers as an unknown account does, in text and time.
Core::Task<std::string> sign_in(Http::Context& ctx, const AccountRequest& request, const std::string& email,
                                const std::optional<User>& account, std::string password,
                                Users::SignInThrottle::Attempt& attempt) {
  const Turn turn = co_await wait_for_turn(ctx, attempt);
  if (turn == Turn::LineFull) co_return co_await refuse_held(ctx, email);
  // Having waited already, it is answered at once.
  if (turn == Turn::GaveUp) {
    retry_after(ctx, ctx.services().throttle().busy_for(email, Core::Clock::now()));
    throw Http::Refusal(429, "sign_in_busy");
  }
  const std::optional<std::string> none;
  const bool matches = co_await Users::account_password_matches(password, account ? account->password : none);
  if (!matches) co_return Frontend::refusal_page(ctx, request, 401, "Wrong username or password");
  const std::string address(Users::peer_host(ctx.request().remote_address()));
  ctx.services().throttle().succeeded(email, address, Core::Clock::now());
  const std::string sid = Users::secure_random_token();
  co_await Database::SessionIDs::insert(ctx.services().database_pool(), sid, account->email);
  co_return signed_in(ctx, request, sid);
}

// The captcha form with a new question for the account of `email` and `password`.
Core::Task<std::string> captcha_page(Http::Context& ctx, const AccountRequest& request, const std::string& email,
                                     const std::string& password) {
  Users::Captcha::Image image = co_await Users::Captcha::generate_image(
      ctx.services().database_pool(), ctx.services().hmac_key, ctx.services().pictures(),
      std::string(Users::peer_host(ctx.request().remote_address())));
  const Frontend::CaptchaQuestion question{email, password, std::move(image.question), std::move(image.tokens.front())};
  Frontend::forbid_storing(ctx);
  co_return Frontend::titled_page(ctx, request.locale, Frontend::kLoginView, "Log in",
                                  Frontend::login_view(request.locale, form_action(request), &question));
}

// Whether `check` refused the answer (a wrong, used or expired one); other failures pass on.
Core::Task<bool> answer_refused(Core::Task<void> check) {
  try {
    co_await std::move(check);
  } catch (const InfoException&) {
    co_return true;
  }
  co_return false;
}

// The captcha form for a new account, or nothing once the answer is right; a refused answer
// is the error page "Erroneous CAPTCHA". Ends the action when the form lacks what the check
// needs.
Core::Task<std::optional<std::string>> captcha(Http::Context& ctx, const AccountRequest& request,
                                               const Users::LoginForm& form, const std::string& email,
                                               const std::string& password) {
  if (!form.answer) co_return co_await captcha_page(ctx, request, email, password);
  std::optional<std::string> token;
  if (!form.tokens.empty()) token = form.tokens.front();
  const bool token_given = token.has_value();
  // Without a token the check's own message says what is missing.
  auto refusal = [&ctx](const std::exception& error) { return Frontend::error_template_helper(ctx, 400, error); };
  Core::Task<void> check = Users::Captcha::check_answer(ctx.services().database_pool(), *form.answer, std::move(token),
                                                        ctx.services().hmac_key);
  if (!token_given) {
    co_await Http::or_halt(std::move(check), refusal);
    co_return std::nullopt;
  }
  if (!co_await Http::or_halt(answer_refused(std::move(check)), refusal)) co_return std::nullopt;
  co_return Frontend::refusal_page(ctx, request, 400, "Erroneous CAPTCHA");
}

// The defaults in the browser's language, or the visitor's own when a PREFS cookie holds them.
Users::Preferences new_account_preferences(Http::Context& ctx, Users::Preferences preferences) {
  const Web::Headers& headers = ctx.request().headers();
  if (Web::cookie_value(headers, "PREFS")) return Users::preferences_of(ctx);
  if (std::optional<std::string> languages = headers.joined("Accept-Language")) {
    static const Pipeline::LanguageNegotiator negotiator = [] {
      std::vector<std::string> codes;
      for (std::string_view code : LOCALE_TABLES.codes()) codes.emplace_back(code);
      return Pipeline::LanguageNegotiator(std::move(codes));
    }();
    if (std::optional<std::string> locale = negotiator.best(*languages)) preferences.locale = std::move(*locale);
  }
  return preferences;
}

Core::Task<std::string> register_new_account(Http::Context& ctx, const AccountRequest& request,
                                             const Users::LoginForm& form, std::string email, std::string password) {
  const Config& config = CONFIG();
  if (password.size() > Users::kPasswordSize)
    co_return Frontend::refusal_page(ctx, request, 400, "Password cannot be longer than 55 characters");
  if (config.captcha_enabled) {
    std::optional<std::string> question = co_await captcha(ctx, request, form, email, password);
    if (question) co_return std::move(*question);
  }
  // Bounded per address with the captcha or without: each account costs a password's hashing.
  ctx.services().pictures().registration(std::string(Users::peer_host(ctx.request().remote_address())),
                                         Core::Clock::now());
  std::string sid = Users::secure_random_token();
  std::pair<User, std::string> made =
      co_await Users::create_user(std::move(sid), std::move(email), std::move(password));
  made.first.preferences = new_account_preferences(ctx, std::move(made.first.preferences));
  co_await Users::register_account(ctx.services().database_pool(), made.first, made.second);
  co_return signed_in(ctx, request, made.second);
}

}  // namespace

Core::Task<std::string> login_page(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, kFallback);
  if (request.user) co_return Http::redirect(ctx, request.back);
  if (!CONFIG().login_enabled)
    co_return Frontend::refusal_page(ctx, request, 400, "Login has been disabled by administrator.");
  co_return Frontend::titled_page(ctx, request.locale, Frontend::kLoginView, "Log in",
                                  Frontend::login_view(request.locale, form_action(request)));
}

Core::Task<std::string> login(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, kFallback);
  if (!CONFIG().login_enabled)
    co_return Frontend::refusal_page(ctx, request, 403, "Login has been disabled by administrator.");
  const Users::LoginForm form = Users::read_login_form(ctx.request().body());
  const std::optional<std::string_view> type = ctx.request().query().get("type");
  if (type && *type != "pavona") co_return Http::redirect(ctx, request.back);
  if (!form.email || form.email->empty())
    co_return Frontend::refusal_page(ctx, request, 401, "User ID is a required field");
  if (!form.password || form.password->empty())
    co_return Frontend::refusal_page(ctx, request, 401, "Password is a required field");
  std::optional<std::string> email = Users::normalized_user_id(*form.email);
  if (!email || !Users::is_usable_account_text(*form.password))
    co_return Frontend::refusal_page(ctx, request, 400, "login_invalid_characters");

  // One attempt at a time on an account from an address: a guesser's other connections are
  // held and refused before anything asks the database.
  const std::string address(Users::peer_host(ctx.request().remote_address()));
  std::optional<Users::SignInThrottle::Attempt> attempt = ctx.services().throttle().start(*email, address);
  if (!attempt) co_return co_await refuse_held(ctx, *email);
  const std::optional<User> account = co_await Database::Users::select(ctx.services().database_pool(), *email);
  // Where no account can be made, an unknown one is a wrong password.
  if (account || !CONFIG().registration_enabled) {
    std::string page = co_await sign_in(ctx, request, *email, account, *form.password, *attempt);
    co_return page;
  }
  attempt.reset();
  // Questions and new accounts from one address are bounded: past them the address is told
  // when its window ends.
  std::optional<Core::Duration> refused;
  try {
    std::string page = co_await register_new_account(ctx, request, form, std::move(*email), *form.password);
    co_return page;
  } catch (const Users::Captcha::TooManyFromAddress& too_many) {
    refused = too_many.retry_after();
  }
  retry_after(ctx, *refused);
  throw Http::Refusal(429, "captcha_too_many");
}

Core::Task<std::string> signout(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  Frontend::signed_in_user(ctx, request);
  co_await Frontend::check_form_token(ctx, request);
  co_await Database::SessionIDs::delete_(ctx.services().database_pool(), *request.sid);
  Frontend::expire_request_cookies(ctx);
  co_return Http::redirect(ctx, request.back);
}

}  // namespace Pavona::Routes::Login
