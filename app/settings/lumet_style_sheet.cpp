/*
 * Writes the palette as "@define-color" lines for one appearance. The adaptive colours come first,
 * resolved for `dark` and named by colorName, followed by the fixed colours, the window chrome and
 * the fills of the settings controls, which are computed here.
 */
#include "app/settings/lumet_style_sheet.hpp"

#include "app/settings/lumet_theme.hpp"
#include "app/settings/window_chrome.hpp"

#include <cctype>

namespace Nimbrel {

namespace {

// "LumetSkeletonHighlight" → "lumet_skeleton_highlight".
std::string colorName(std::string_view name) {
  std::string out;
  // An underscore goes before each capital but a leading one, so two capitals in a row are split:
  // "AB" becomes "a_b".
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (i > 0) out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

void define(std::string& css, std::string_view name, const Rgba& color) {
  css += "@define-color ";
  css += name;
  css += ' ';
  css += color.css();
  css += ";\n";
}

}  // namespace

std::string lumetColorDefinitions(bool dark) {
  std::string css;
  for (const AdaptiveColor* color : LumetTheme::allAdaptive) define(css, colorName(color->name), color->resolve(dark));
  define(css, "lumet_ink", LumetTheme::ink);
  define(css, "lumet_body_on_dark", LumetTheme::bodyOnDark);
  define(css, "lumet_surface_black", LumetTheme::surfaceBlack);
  define(css, "lumet_brand", LumetTheme::brand);
  define(css, "lumet_chrome", StandardWindowChrome::chromeBackground(dark));
  // The settings controls' own fills: white over the dark canvas, black over the light one.
  const Rgba white = Rgba::hex(0xFFFFFF), black = Rgba::hex(0x000000);
  // settings_track, for example, is rgba(255,255,255,0.06) in dark and rgba(0,0,0,0.05) in light.
  auto over = [&](double darkAlpha, double lightAlpha) {
    Rgba color = dark ? white : black;
    color.alpha = dark ? darkAlpha : lightAlpha;
    return color;
  };
  define(css, "settings_track", over(0.06, 0.05));
  define(css, "settings_segment_hover", over(0.05, 0.04));
  // In light the selected segment is the opaque canvas colour, so the 0 passed as light alpha is
  // not used.
  define(css, "settings_segment_selected", dark ? over(0.14, 0) : LumetTheme::canvas.light);
  define(css, "settings_quiet", over(0.06, 0.045));
  define(css, "settings_quiet_highlight", over(0.12, 0.08));
  // The title bar's materials, which a window sets for the appearance it follows.
  define(css, "lumet_chrome_light", StandardWindowChrome::chromeBackground(false));
  // Both are written whatever `dark` is, unlike lumet_chrome above.
  define(css, "lumet_chrome_dark", StandardWindowChrome::chromeBackground(true));
  return css;
}

}  // namespace Nimbrel
