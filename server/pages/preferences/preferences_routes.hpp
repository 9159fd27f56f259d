#pragma once
// The preferences page and its save, the theme switch, and the data-control page with its
// import. They follow the account frame (server/pages/account_frame/account_frame.hpp), the back target
// falling back to "/".
//
// GET "/preferences": every preference in one form, for visitors too; an account also gets
// its default playlist, subscription and data sections, an administrator (an e-mail of
// `admins`, compared exactly) the server-wide settings. An account's form carries its token
// (scope ":preferences").
//
// POST "/preferences": the form read by read_preferences_form (preferences_form.hpp). An
// account's token is checked first and the record stored with the account; a visitor's (after
// the cross-site check) goes into the PREFS cookie. An administrator's save also replaces the
// running configuration at once, as one new record, and writes it back to its file
// (save_config). Then the browser is sent back.
//
// GET "/toggle_theme": "dark" becomes "light", anything else "dark", in the account's stored
// preferences or the visitor's cookie; the back target is not unrolled. "redirect" other than
// "true" answers "{}" as JSON.
//
// GET "/data_control": a visitor is sent back; an account gets the import form with its token
// (scope ":data_control") and the export links.
//
// POST "/data_control": a multipart body of files by kind, its token part first. Each file is
// imported in order and what it stores stays; the next file starts from the account as the
// last one left it. A file of the wrong kind ends the request with 415 and the kind's message.
// A visitor is sent back on the request's head (check_data_control_head), its body unread.
#include "server/base/core/task.hpp"

#include <cstddef>
#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::PreferencesRoute {

Core::Task<std::string> show(Http::Context& ctx);
Core::Task<std::string> update(Http::Context& ctx);
Core::Task<std::string> toggle_theme(Http::Context& ctx);
Core::Task<std::string> data_control(Http::Context& ctx);
Core::Task<std::string> update_data_control(Http::Context& ctx);
// The head check of POST "/data_control" (Http::RequestBody::check_head): a visitor is sent
// back, and an upload without its form token is refused (Frontend::check_upload_token) before
// the rest of its body is read.
Core::Task<void> check_data_control_head(Http::Context& ctx);

}  // namespace Pavona::Routes::PreferencesRoute
