#pragma once
// The signed-in user's subscriptions: the manager page with its exports, the subscribe and
// unsubscribe action of the pages' buttons, and the notification switch.
//
// GET /subscription_manager: the subscribed channels that are stored here, sorted by name,
//   each with an unsubscribe form; with "action_takeout=1", a download instead: "format=json"
//   the account export, any other format the OPML outline (subscription_export.hpp). Without a
//   session the visitor is sent back (the back target, "/" by default).
// POST /subscription_ajax?action=create_subscription_to_channel|remove_subscriptions&c=UCID
//   [&redirect=false][&referer=...] (form: "csrf_token"): subscribes (fetching the channel
//   first, once) or unsubscribes, then sends the browser back, or answers "{}" in JSON mode (a
//   "redirect" other than "true"). No session: back, or 403 {"error":"No such user"}; a
//   cross-site form or refused token: 403/400 as the account frame answers them; another
//   action: 400 {"error":"Unsupported action <action>"} in both modes.
// GET /modify_notifications[?redirect=true][&referer=...]: acknowledges a signed-in caller
//   ("{}", or back with "redirect=true"); changes nothing.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Subscriptions {

Core::Task<std::string> subscription_manager(Http::Context& ctx);
Core::Task<std::string> subscription_ajax(Http::Context& ctx);
Core::Task<std::string> modify_notifications(Http::Context& ctx);

}  // namespace Pavona::Routes::Subscriptions
