/*
 * Serves the forms, and takes their submissions, for changing the password, deleting the account
 * and clearing the watch history. The GET handlers share account_page() and differ only in the
 * AccountPage and view they pass. The POST handlers keep a fixed order: read the request, require
 * a signed-in user, check the form token, and only then change data and redirect to the back
 * target. A refused password change answers with a message page instead.
 */
#include "server/pages/account/account_routes.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/process/services.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/account_forms.hpp"
#include "server/content/users/accounts.hpp"
#include "server/content/users/password.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user_id.hpp"
#include "server/content/users/users.hpp"
#include "server/pages/account/account_views.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/kit/translated.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

#include <algorithm>
#include <functional>

namespace Pavona::Routes::Account {

namespace {

using Frontend::AccountRequest;

// What tells the three pages apart.
struct AccountPage {
  std::string_view route;  // without "/": the path and the form token's scope
  std::string_view view;
  I18n::Key title;
};

constexpr AccountPage kChangePassword{"change_password", "user/change_password", "Change password"};
constexpr AccountPage kDelete{"delete_account", "user/delete_account", "Delete account"};
constexpr AccountPage kClearHistory{"clear_watch_history", "user/clear_watch_history", "Clear watch history"};

// The back target travels with the form's address, because the POST handler reads the request
// afresh and redirects to the target it finds there.
std::string action_of(const AccountPage& page, const AccountRequest& request) {
  return Frontend::with_back_target("/" + std::string(page.route), request);
}

// The message page of a refused password change, with a link back to the form.
std::string refused_change(Http::Context& ctx, const AccountRequest& request, int status, I18n::Key message) {
  Html::Writer out;
  out.element("p", {}, Frontend::translated(request.locale, message));
  out.open("p").element("a", {{"href", action_of(kChangePassword, request)}},
                        Frontend::translated(request.locale, kChangePassword.title));
  out.close("p");
  return Frontend::error_template_helper(ctx, status, out.take());
}

// GET: the page's view for the signed-in account, else a redirect to the back target.
template <class View>
std::string account_page(Http::Context& ctx, const AccountPage& page, View view) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  // Called for its check alone: a visitor who is not signed in does not get past it, so the views
  // below may dereference request.user.
  Frontend::signed_in_user(ctx, request);
  const std::string token = Frontend::form_token(ctx, request, page.route);
  return Frontend::titled_page(ctx, request.locale, page.view, page.title,
                               view(request, action_of(page, request), token));
}

}  // namespace

Core::Task<std::string> get_change_password(Http::Context& ctx) {
  co_return account_page(ctx, kChangePassword,
                         [](const AccountRequest& request, std::string_view action, std::string_view token) {
                           return Frontend::change_password_view(request.locale, request.user->email, action, token);
                         });
}

// Needs no account data beyond the sign-in check; the view gets the back target on its own as well
// as inside the action.
Core::Task<std::string> get_delete(Http::Context& ctx) {
  co_return account_page(ctx, kDelete,
                         [](const AccountRequest& request, std::string_view action, std::string_view token) {
                           return Frontend::confirmation_view(request.locale, {"Delete account?", kDelete.route},
                                                              action, request.back, token);
                         });
}

Core::Task<std::string> get_clear_history(Http::Context& ctx) {
  co_return account_page(
      ctx, kClearHistory, [](const AccountRequest& request, std::string_view action, std::string_view token) {
        return Frontend::confirmation_view(request.locale, {"Clear watch history?", kClearHistory.route}, action,
                                           request.back, token);
      });
}

// The checks on the form come before the comparison with the stored password, and nothing is
// written until all of them have passed. A missing, empty or wrong password answers 401; new
// passwords that differ, are too long or hold unusable text answer 400.
Core::Task<std::string> post_change_password(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  const User& user = Frontend::signed_in_user(ctx, request);
  co_await Frontend::check_form_token(ctx, request);
  const Users::PasswordChangeForm form = Users::read_password_change_form(ctx.request().body());
  if (!form.password || form.password->empty())
    co_return refused_change(ctx, request, 401, "Password is a required field");
  const std::vector<std::string>& fresh = form.new_passwords;
  // The new password must arrive at least twice. adjacent_find with not_equal_to looks for the
  // first neighbouring pair that differs, so reaching the end means all entries are equal; "a",
  // "a", "b" is refused at its second pair. The size test also guarantees that front() below has
  // an element.
  if (fresh.size() < 2 || std::adjacent_find(fresh.begin(), fresh.end(), std::not_equal_to<>()) != fresh.end())
    co_return refused_change(ctx, request, 400, "New passwords must match");
  const std::string& password = fresh.front();
  if (password.empty()) co_return refused_change(ctx, request, 401, "Password cannot be empty");
  // size() counts bytes, so a letter that takes two bytes in UTF-8 counts twice towards the limit.
  if (password.size() > Users::kPasswordSize)
    co_return refused_change(ctx, request, 400, "Password cannot be longer than 55 characters");
  if (!Users::is_usable_account_text(password)) co_return refused_change(ctx, request, 400, "login_invalid_characters");
  const bool matches = co_await Users::account_password_matches(*form.password, user.password);
  if (!matches) co_return refused_change(ctx, request, 401, "Incorrect password");

  // Captures a copy of the password, so the queued work does not refer to this coroutine's
  // variables.
  auto hash = [password] { return Users::hash_password(password); };
  // bcrypt is slow by design, so the hashing goes through the password queue and this handler
  // stays suspended until the result is there.
  const std::string bcrypt_text = co_await Users::password_queue().run(std::move(hash));
  Pg::Pool& db = ctx.services().database_pool();
  // The new hash is stored before the other sessions are removed. In the opposite order, someone
  // could sign in with the old password between the two steps and keep that session.
  co_await Database::Users::update_password(db, bcrypt_text, user.email);
  // Whoever signed in with the old password is signed out; this browser stays.
  co_await Database::SessionIDs::delete_others(db, user.email, request.sid.value_or(""));
  co_return Http::redirect(ctx, request.back);
}

// Gives the same message as the length check in post_change_password(), but with status 413. It
// neither reads the form nor checks the sign-in or the token, and it changes no data.
std::string change_password_too_large(Http::Context& ctx) {
  // Without the request's preferences no page can be written: the status's own words.
  if (!Users::found(Users::state_of(ctx).preferences)) return {};
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  return refused_change(ctx, request, 413, "Password cannot be longer than 55 characters");
}

Core::Task<std::string> post_delete(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  const User& user = Frontend::signed_in_user(ctx, request);
  co_await Frontend::check_form_token(ctx, request);
  co_await Users::delete_account(ctx.services().database_pool(), user.email);
  // Comes after the deletion, so if that throws, the browser's cookies have not been expired.
  Frontend::expire_request_cookies(ctx);
  co_return Http::redirect(ctx, request.back);
}

// Unlike post_delete(), this leaves the cookies alone, so the browser stays signed in after the
// redirect.
Core::Task<std::string> post_clear_history(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  const User& user = Frontend::signed_in_user(ctx, request);
  co_await Frontend::check_form_token(ctx, request);
  co_await Database::Users::clear_watch_history(ctx.services().database_pool(), user.email);
  co_return Http::redirect(ctx, request.back);
}

}  // namespace Pavona::Routes::Account
