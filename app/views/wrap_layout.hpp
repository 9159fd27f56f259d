#pragma once
// A row whose children sit side by side at their natural widths, wrapping onto more lines
// where the row is too narrow for them in one: the detail page's actions and counts.
namespace Gtk {
class Box;
}

namespace Nimbrel::Views {

// A vertically centred row with `spacing` between its children; its lines start at its end
// when `alignEnd`.
Gtk::Box& wrappingRow(int spacing, bool alignEnd);

}  // namespace Nimbrel::Views
