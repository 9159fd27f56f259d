#pragma once
// The signal the host sends on the user's session bus after placing a request in the inbox:
// object path /app/orvel/nimbrel/browser, interface "app.orvel.nimbrel.browser", member
// "request" (together the notification name "app.orvel.nimbrel.browser.request"), no
// arguments, no destination.
#include <string_view>

namespace Orvel::Bridge::RequestNotification {

inline constexpr std::string_view objectPath = "/app/orvel/nimbrel/browser";
inline constexpr std::string_view interfaceName = "app.orvel.nimbrel.browser";
inline constexpr std::string_view memberName = "request";

// Sends the signal on the bus named by $DBUS_SESSION_BUS_ADDRESS, or at $XDG_RUNTIME_DIR/bus.
// Without a session bus, or when the bus does not take the signal within two seconds, it
// does nothing: nothing depends on the signal. Never starts a bus of its own.
void post();

}  // namespace Orvel::Bridge::RequestNotification
