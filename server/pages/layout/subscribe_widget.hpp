#pragma once
// The control to follow or stop following a channel. Nobody signed in: a link to "/login"
// that returns to the current page. A signed-in user (request state value "user"): a form posting
// to "/subscription_ajax" that subscribes, or unsubscribes when the user's subscriptions hold
// `ucid` (exact comparison), followed by the "subscribe_data" JSON block and the widget's
// script. The forms return to the request state value "current_page" and carry "csrf_token".
//
// `author` and `sub_count_text` are plain texts; the widget escapes them.
#include "server/pages/kit/html.hpp"

#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend {

void write_subscribe_widget(Html::Writer& out, Http::Context& context, std::string_view locale, std::string_view ucid,
                            std::string_view author, std::string_view sub_count_text);

}  // namespace Pavona::Frontend
