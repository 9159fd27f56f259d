#pragma once
// The shared pieces of the video detail page: the style sheet, the labels and spacers of its
// sections, and the loading placeholders. Internal to the detail page's views.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace Nimbrel::Views {

class SkeletonBlock;

// Installs the detail page's style sheet on the default display, once.
void installDetailStyle();

// Whether the system asks for animations (off when it asks to reduce motion).
bool animationsEnabled();

// A left-aligned label with the style classes `classes`, appended to `box`.
Gtk::Label& addLabel(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes);
// A left-aligned label in the caption style.
Gtk::Label& captionLabel(const std::string& text);
// An empty box that takes a row's spare width, at least `minimum` wide.
Gtk::Box& detailSpacer(int minimum = 0);

// A grey rounded block of the placeholders.
SkeletonBlock& skeletonBlock(int width, int height, int radius);
// The outline of the information section while the record has not arrived.
Gtk::Widget& videoDetailsSkeleton();
// In the information section's place when the record failed: `message` and a button that
// calls `reload`.
Gtk::Box& videoDetailsFailure(const std::string& message, const std::function<void()>& reload);
// The outline of three recommendation rows.
Gtk::Widget& recommendationsSkeleton();

}  // namespace Nimbrel::Views
