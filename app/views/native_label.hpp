#pragma once
// The labels of the native pages' texts.
#include <initializer_list>
#include <string>

namespace Gtk {
class Box;
class Label;
}  // namespace Gtk

namespace Nimbrel::Views {

// A left-aligned label with the style classes `classes`, appended to `box`: wrapped and cut
// with an ellipsis after `lines` lines, or never cut when `lines` is 0 or less.
Gtk::Label& nativeLabel(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes,
                        int lines = 1);

}  // namespace Nimbrel::Views
