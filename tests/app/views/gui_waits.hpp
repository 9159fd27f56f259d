#pragma once
// What the in-process window tests wait on: the main loop turned until something holds, a
// moment for the window to draw, and a plain picture to put into the image cache.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <string>

namespace NimbrelTest {

inline void iterateUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

// Lets the window draw what it has for a moment.
inline void settle(int milliseconds = 1500) {
  bool done = false;
  g_timeout_add(
      static_cast<guint>(milliseconds),
      [](gpointer d) {
        *static_cast<bool*>(d) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  iterateUntil([&] { return done; });
}

// A PNG of one colour (0xRRGGBBAA), 320 by 180 unless sized.
inline std::string solidPng(guint32 colour, int width = 320, int height = 180) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, colour);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

}  // namespace NimbrelTest
