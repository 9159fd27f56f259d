#pragma once
#include "app/views/lumet_icon.hpp"
#include "app/views/toolbar_tooltip_controller.hpp"

#include <gtkmm/button.h>

#include <functional>
#include <string>
#include <vector>

namespace Nimbrel::Views {

// A square toolbar button with an icon, a hover highlight and the shared tooltip, which outlives
// it.
class ToolbarIconButton : public Gtk::Button {
 public:
  ToolbarIconButton(const std::string& icon, ToolbarTooltipController& tooltips);
  ~ToolbarIconButton() override;
  // A changed label shows at once in a tooltip that is showing for this button.
  void setTexts(const std::string& label, const std::string& shortcut);
  // A disabled button is dimmed and ignores clicks but still shows its tooltip.
  void setEnabled(bool enabled);
  // Runs `action` on a click while the button is enabled.
  void onClick(std::function<void()> action);

 private:
  ToolbarTooltipController& tooltips_;
  bool enabled_ = true;
  LumetIcon icon_;
  std::string label_, shortcut_;
  bool hovered_ = false;
  std::vector<sigc::connection> connections_;
};

}  // namespace Nimbrel::Views
