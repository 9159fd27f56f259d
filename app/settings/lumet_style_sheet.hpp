#pragma once
// The palette of lumet_theme.hpp for one appearance as GTK's named colours (@lumet_canvas,
// @lumet_text, ..., the settings controls' fills and the title bar's two materials), one
// "@define-color" line each. The native theme's rules that use them are the views' resource
// theme.css, loaded after these lines.
#include <string>

namespace Nimbrel {

std::string lumetColorDefinitions(bool dark);

}  // namespace Nimbrel
