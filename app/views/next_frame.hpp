#pragma once
// Runs code once the next frame of a widget's window has been drawn: window tests wait for such
// trace lines before they look or click.
#include <sigc++/connection.h>

#include <functional>

namespace Gtk {
class Widget;
}

namespace Nimbrel::Views {

// Calls `done` once, after the next frame of `widget`'s surface is drawn (after the surface's
// own paint handler). `connection` holds the wait, replacing any earlier one; `askForFrame`
// asks for a frame, for a surface that has nothing to redraw. Nothing happens while `widget`
// has no frame clock (not realized).
void afterNextFrame(Gtk::Widget& widget, sigc::connection& connection, std::function<void()> done,
                    bool askForFrame = false);

}  // namespace Nimbrel::Views
