/*
 * Serves the preferences page, its save, the theme switch and the data import page with its
 * upload. Each action starts by reading the account request, which tells a signed-in user from a
 * visitor. Preferences of a user are written to the database, those of a visitor to a cookie on
 * the response; an administrator's save also replaces the server's configuration. An upload is
 * handled in two steps that must run in order: the head check takes the token and waits for a
 * turn, then the import reads the parts.
 */
#include "server/pages/preferences/preferences_routes.hpp"

#include "server/base/config/config.hpp"
#include "server/base/config/config_save.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/users/cookies.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/users.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/preferences/data_import.hpp"
#include "server/pages/preferences/preferences_form.hpp"
#include "server/pages/preferences/preferences_view.hpp"
#include "server/pages/preferences/upload_turn.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

#include <algorithm>
#include <string>

namespace Pavona::Routes::PreferencesRoute {

namespace {

using Frontend::AccountRequest;

// Administrators are listed in the configuration by the exact email of their account.
bool is_admin(const Config& config, const User& user) {
  return std::find(config.admins.begin(), config.admins.end(), user.email) != config.admins.end();
}

void set_prefs_cookie(Http::Context& ctx, const Preferences& preferences) {
  const std::optional<std::string> domain = Frontend::cookie_domain(ctx);
  // The view points into `domain`, which therefore has to stay alive until the cookie is built.
  const Web::SetCookie cookie = User::Cookies::prefs(domain ? std::optional<std::string_view>(*domain) : std::nullopt,
                                                     preferences, ctx.services().secure_cookies);
  ctx.response().add_header("Set-Cookie", cookie.header_value());
}

// Where a save sends the browser: its back target, which says it was saved when it is the
// preferences page itself.
std::string after_save(const std::string& back) {
  // The fragment is set aside first, since a query added behind "#" would belong to the fragment.
  // "/preferences?a=1#x" becomes "/preferences?a=1&saved=1#x".
  const std::size_t end = back.find('#');
  std::string target = back.substr(0, end);
  const std::size_t query = target.find('?');
  // Without a "?" `query` is npos and substr yields the whole target, so both forms of the path
  // compare equal. A target that already has "saved" is not given a second one.
  if (target.substr(0, query) == "/preferences") {
    if (query == std::string::npos)
      target += "?saved=1";
    else if (!Web::QueryParams::parse(std::string_view(target).substr(query + 1)).get("saved"))
      target += "&saved=1";
  }
  if (end != std::string::npos) target += back.substr(end);
  return target;
}

}  // namespace

Core::Task<std::string> show(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  const Preferences& preferences = Users::preferences_of(ctx);
  std::vector<std::pair<std::string, std::string>> playlists;
  if (request.user)
    playlists = co_await Database::Playlists::select_user_created_playlists(ctx.services().database_pool(),
                                                                            request.user->email);
  // Read after the database call: nothing below suspends, so the administrator test and the view
  // work with the same settings even if another request saves new ones.
  const Config& config = CONFIG();
  const std::string action = Frontend::with_back_target("/preferences", request);
  const std::string token = Frontend::form_token(ctx, request, "preferences");
  // `saved` asks only whether the query field is there, whatever its value; after_save adds it to
  // the redirect.
  Frontend::PreferencesPage page{.locale = request.locale,
                                 .preferences = preferences,
                                 .action = action,
                                 .back = request.back,
                                 .token = token,
                                 .signed_in = request.user != nullptr,
                                 .default_playlist = std::nullopt,
                                 .playlists = std::move(playlists),
                                 .admin_config = nullptr,
                                 .config = config,
                                 .listens_with_tls = ctx.services().listens_with_tls,
                                 .saved = ctx.request().query().get("saved").has_value()};
  // A visitor's page keeps the empty default playlist and the null `admin_config` set above.
  if (request.user) {
    page.default_playlist = request.user->preferences.default_playlist;
    if (is_admin(config, *request.user)) page.admin_config = &config;
  }
  co_return Frontend::titled_page(ctx, request.locale, "user/preferences", "Preferences",
                                  Frontend::preferences_view(page));
}

Core::Task<std::string> update(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  // Comes before any write, so a refused token leaves the account and the configuration untouched.
  // A visitor's save reaches nothing but the cookie of the browser that posted it.
  if (request.user) co_await Frontend::check_form_token(ctx, request);
  const Web::QueryParams fields = Frontend::form_fields(ctx);
  // An administrator's own record is read against the defaults in force before this same post
  // changes them.
  const Preferences preferences = Frontend::read_preferences_form(fields, CONFIG().default_user_preferences);
  const std::string saved = after_save(request.back);
  if (!request.user) {
    set_prefs_cookie(ctx, preferences);
    co_return Http::redirect(ctx, saved);
  }
  const User& user = *request.user;
  co_await Database::Users::update_preferences(ctx.services().database_pool(), preferences, user.email);
  // The administrator's fields are applied to a copy of the current configuration, which then
  // replaces it. There must be no co_await between that read and set_config, or a save finishing
  // in between would be overwritten with older values.
  if (is_admin(CONFIG(), user)) {
    // One assignment on the loop: no request sees half of the new settings.
    set_config(Frontend::read_admin_form(fields, CONFIG()));
    // A copy of its own, because another save may replace the configuration while this one is
    // being written. The new settings are already in force during the wait.
    const Config saved_config = CONFIG();
    co_await save_config_in_background(saved_config);
  }
  co_return Http::redirect(ctx, saved);
}

Core::Task<std::string> toggle_theme(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/", false);
  const Frontend::ReplyMode mode = Frontend::reply_mode(ctx);
  // Works on a copy and changes only the theme. Anything but "dark" turns into "dark", so the
  // empty theme that follows the browser does too, and a second switch gives "light" instead of
  // the empty theme.
  auto toggled = [](Preferences preferences) {
    preferences.dark_mode = preferences.dark_mode == "dark" ? "light" : "dark";
    return preferences;
  };
  if (request.user) {
    const Preferences preferences = toggled(request.user->preferences);
    co_await Database::Users::update_preferences(ctx.services().database_pool(), preferences, request.user->email);
  } else {
    set_prefs_cookie(ctx, toggled(Users::preferences_of(ctx)));
  }
  // A page request goes back to where it came from; other callers get an empty JSON object as
  // their answer.
  if (mode == Frontend::ReplyMode::Page) co_return Http::redirect(ctx, request.back);
  ctx.response().set_content_type("application/json");
  co_return std::string("{}");
}

Core::Task<std::string> data_control(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  // Called for its check alone; the user it returns is not needed here.
  Frontend::signed_in_user(ctx, request);
  const std::string action = Frontend::with_back_target("/data_control", request);
  const std::string token = Frontend::form_token(ctx, request, "data_control");
  co_return Frontend::titled_page(ctx, request.locale, "user/data_control", "Import and Export Data",
                                  Frontend::data_control_view(request.locale, action, token));
}

// The order matters: a request without an account or with a refused token ends before it waits for
// an upload turn. The token is taken from the start of the body, so this has to run before the
// rest is read.
Core::Task<void> check_data_control_head(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  Frontend::signed_in_user(ctx, request);
  co_await Frontend::check_upload_token(ctx, request);
  co_await Frontend::wait_for_upload_turn(ctx);
}

// Reads the account again, as the head check hands nothing over, and leaves the token to that
// check. import_uploads dereferences the request's user without a test, so signed_in_user has to
// come first.
Core::Task<std::string> update_data_control(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  Frontend::signed_in_user(ctx, request);
  co_return co_await Frontend::import_uploads(ctx, request);
}

}  // namespace Pavona::Routes::PreferencesRoute
