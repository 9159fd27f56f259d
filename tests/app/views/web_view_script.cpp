/*
 * Lets a test wait in line for GTK and WebKit: one function turns the main loop until a condition
 * holds or time runs out, and the other uses it to make WebKit's asynchronous script evaluation
 * return its result as text.
 */
#include "tests/app/views/web_view_script.hpp"

#include <webkit/webkit.h>

namespace NimbrelTest {

bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // FALSE keeps the call from blocking when no event is pending, so the deadline is still
    // checked; the short sleep spares the processor.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  // Asked once more, so a condition met in the last pass counts even when the time is up.
  return done();
}

std::string evaluateIn(WebKitWebView* view, const std::string& script) {
  struct Result {
    bool done = false;
    std::string text;
  } result;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* object, GAsyncResult* async, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), async, &error);
        if (value) {
          // The text and the value both belong to the caller, so each is released after the copy.
          gchar* text = jsc_value_to_string(value);
          r->text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          r->text = std::string("error: ") + (error ? error->message : "");
          g_clear_error(&error);
        }
        r->done = true;
      },
      &result);
  iterateUntil([&] { return result.done; });
  return result.text;
}

}  // namespace NimbrelTest
