/*
 * Formats a colour as CSS text; the hex form carries no opacity, so it serves alpha 1 and up.
 */
#include "app/settings/lumet_theme.hpp"

#include <cstdio>

namespace Nimbrel {

std::string Rgba::css() const {
  char text[48];
  if (alpha >= 1) {
    std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
  } else {
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%g)", red, green, blue, alpha);
  }
  return text;
}

}  // namespace Nimbrel
