/*
 * Makes one managed label and hands it to the box, which then owns it.
 */
#include "app/views/native_label.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace Nimbrel::Views {

Gtk::Label& nativeLabel(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes, int lines) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  // With 0 or fewer lines nothing wraps until the caller turns wrapping on.
  l->set_wrap(lines > 1);
  l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  if (lines > 0) {
    l->set_lines(lines);
    l->set_ellipsize(Pango::EllipsizeMode::END);
  }
  for (const char* c : classes) l->add_css_class(c);
  box.append(*l);
  return *l;
}

}  // namespace Nimbrel::Views
