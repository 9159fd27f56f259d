#pragma once
// What the web view tests share: turning the main loop until something holds, and a script's
// value in a web view as text.
#include <chrono>
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace NimbrelTest {

// Turns the main loop until `done` or `limit` has passed; answers `done()`.
bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The value of `script` in the view's page as text ("error: ..." when it throws).
std::string evaluateIn(WebKitWebView* view, const std::string& script);

}  // namespace NimbrelTest
