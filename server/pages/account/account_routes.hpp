#pragma once
// The account's own maintenance: changing the password, deleting the account and clearing the
// watch history, each a GET page with a confirmation form and the POST action it sends. They
// follow the account frame (server/pages/account_frame/account_frame.hpp): the back target falls back to
// "/", a visitor without a session is redirected to it, and each form carries its token (scope
// ":change_password", ":delete_account" or ":clear_watch_history") and the back target on.
//
// POST "/change_password" (form: "password", "new_password[N]", "csrf_token"), in this order:
// a cross-site form 403; a refused token 400; no current password 401 "Password is a required
// field"; fewer than two new passwords or two that differ 400 "New passwords must match"; an
// empty one 401 "Password cannot be empty"; one over 55 bytes 400 "Password cannot be longer
// than 55 characters"; one that is not UTF-8 or holds NUL 400; a current password whose first
// 55 bytes do not match 401 "Incorrect password". Each refusal is the message page with a link
// back to the form. Then the new bcrypt text is stored and the browser sent back; every session
// stays signed in.
//
// POST "/delete_account": the account, its sessions and its feed view go in one transaction,
// every cookie the request carried is expired, and the browser is sent back.
//
// POST "/clear_watch_history": the watch history is emptied; nothing else changes.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Account {

Core::Task<std::string> get_change_password(Http::Context& ctx);
Core::Task<std::string> post_change_password(Http::Context& ctx);
// The 413 answer to a change-password form longer than any form the page sends: the message
// page of a password too long, with the link back to the form. Never throws.
std::string change_password_too_large(Http::Context& ctx);
Core::Task<std::string> get_delete(Http::Context& ctx);
Core::Task<std::string> post_delete(Http::Context& ctx);
Core::Task<std::string> get_clear_history(Http::Context& ctx);
Core::Task<std::string> post_clear_history(Http::Context& ctx);

}  // namespace Pavona::Routes::Account
