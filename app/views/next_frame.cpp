/*
 * Hooks a one-shot handler to the frame clock's paint signal, which disconnects itself before it
 * calls `done`.
 */
#include "app/views/next_frame.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/widget.h>

namespace Nimbrel::Views {

void afterNextFrame(Gtk::Widget& widget, sigc::connection& connection, std::function<void()> done, bool askForFrame) {
  connection.disconnect();
  const Glib::RefPtr<Gdk::FrameClock> clock = widget.get_frame_clock();
  if (!clock) return;
  // The slot refers to the caller's `connection`, so that object must stay in place until the wait
  // ends.
  connection = clock->signal_paint().connect(
      [&connection, done = std::move(done)] {
        const std::function<void()> run = done;  // the disconnection may free this slot
        connection.disconnect();
        run();
      },
      true);
  if (askForFrame) clock->request_phase(Gdk::FrameClock::Phase::PAINT);
}

}  // namespace Nimbrel::Views
