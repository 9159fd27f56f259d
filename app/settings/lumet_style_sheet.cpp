#include "app/settings/lumet_style_sheet.hpp"

#include "app/settings/window_chrome.hpp"
#include "app/settings/lumet_theme.hpp"

#include <cctype>

namespace Nimbrel {

namespace {

// "LumetSkeletonHighlight" → "lumet_skeleton_highlight".
std::string colorName(std::string_view name) {
  std::string out;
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

// The rules, the same for both appearances; only the colours above them differ.
constexpr std::string_view kRules = R"css(
.native-card { border-radius: 14px; padding: 10px; }
.native-card:hover { background-color: alpha(@lumet_tint, 0.7); }
.native-image { background-color: @lumet_placeholder; border-radius: 8px; border: 1px solid @lumet_line; }
.native-avatar { background-color: @lumet_placeholder; border-radius: 9999px; border: 1px solid @lumet_line; }
.native-card-title { font-size: 14px; font-weight: 500; color: @lumet_text; }
.native-page-title { font-size: 26px; font-weight: 600; letter-spacing: -0.4px; }
.native-section-title { font-size: 20px; font-weight: 600; }
.native-section-heading { font-size: 15px; font-weight: 600; }
.native-badge { background-color: alpha(black, 0.84); color: white; font-size: 10px; font-weight: 500;
  border-radius: 4px; padding: 3px 5px; font-feature-settings: "tnum"; }
.native-filter { background-color: @lumet_recessed; border-radius: 12px; padding: 8px 12px; }
gridview.native-grid, gridview.native-grid > child { background: transparent; }
window.lumet-window { background-color: @lumet_chrome; color: @lumet_text; }
headerbar.lumet-chrome {
  background: @lumet_chrome; color: @lumet_text; box-shadow: none; border-bottom: none;
  min-height: 38px;
}
headerbar.lumet-chrome:backdrop { background: @lumet_chrome; }
.lumet-canvas { background-color: @lumet_canvas; color: @lumet_text; }
.lumet-sidebar { background-color: @lumet_sidebar; color: @lumet_text; }
.lumet-subtle { color: @lumet_subtle; }
.lumet-caption { color: @lumet_subtle; font-size: 12px; }
.lumet-title { font-size: 20px; font-weight: 600; letter-spacing: -0.2px; }
.lumet-icon { color: inherit; }

button.lumet-button {
  font-size: 13px; font-weight: 500; min-height: 36px; padding: 0 12px; border-radius: 10px;
  border: 1px solid transparent; box-shadow: none; background: transparent; color: @lumet_text;
  transition: transform 120ms ease-out, background-color 120ms ease-out;
}
button.lumet-button.row { padding: 0 8px; }
button.lumet-button.secondary { background: @lumet_base; border-color: @lumet_line; }
button.lumet-button.secondary:hover, button.lumet-button.ghost:hover,
button.lumet-button.row:hover, button.lumet-button.secondary:active,
button.lumet-button.ghost:active, button.lumet-button.row:active { background: @lumet_tint; }
button.lumet-button.primary { background: @lumet_brand; color: @lumet_body_on_dark; }
button.lumet-button.primary:hover { background: alpha(@lumet_brand, 0.9); }
button.lumet-button.primary:active { background: alpha(@lumet_brand, 0.8); }
button.lumet-button:active { transform: scale(0.96); }
button.lumet-button:disabled { transform: none; }
button.lumet-button.secondary:disabled { background: @lumet_base; color: @lumet_text; }
button.lumet-button.primary:disabled { background: @lumet_brand; color: @lumet_body_on_dark; }
button.lumet-button.ghost:disabled, button.lumet-button.row:disabled {
  background: transparent; color: @lumet_text;
}
button.lumet-button.dim-when-disabled:disabled { opacity: 0.45; }

entry.lumet-input {
  background: @lumet_base; color: @lumet_text; border: 1px solid @lumet_line; border-radius: 8px;
  min-height: 38px; padding: 0 12px; box-shadow: none; outline: none;
}

.settings-category {
  min-height: 40px; padding: 0 12px; border-radius: 8px; background: transparent;
  border: none; box-shadow: none; color: @lumet_text; font-size: 13px; font-weight: 400;
}
.settings-category:hover, .settings-category.selected { background: @lumet_tint; }
.settings-category.selected { font-weight: 600; }
.settings-group-title { font-size: 12px; font-weight: 500; color: @lumet_subtle; }
.settings-group-footer { font-size: 12px; color: @lumet_subtle; margin-top: 4px; }
.settings-row { min-height: 48px; padding: 13px 0; }
.settings-row-title { font-size: 13px; font-weight: 500; }
.settings-row-detail { font-size: 12px; color: @lumet_subtle; }
.settings-segmented { padding: 3px; border-radius: 8px; background: @settings_track; }
.settings-segment {
  min-width: 76px; min-height: 26px; padding: 0 10px; border-radius: 6px; border: none;
  box-shadow: none; background: transparent; color: @lumet_subtle; font-size: 13px;
  font-weight: 400;
}
.settings-segment:hover { background: @settings_segment_hover; }
.settings-segment.selected, .settings-segment.selected:hover {
  background: @settings_segment_selected; color: @lumet_text; font-weight: 500;
}
button.settings-quiet, button.settings-primary {
  min-height: 30px; padding: 0 10px; border-radius: 6px; border: none; box-shadow: none;
  font-size: 13px; font-weight: 500;
}
button.settings-quiet { background: @settings_quiet; color: @lumet_text; }
button.settings-quiet:hover, button.settings-quiet:active { background: @settings_quiet_highlight; }
button.settings-primary { background: @lumet_brand; color: @lumet_body_on_dark; }
button.settings-primary:hover, button.settings-primary:active { background: alpha(@lumet_brand, 0.84); }
button.settings-quiet:disabled { background: @settings_quiet; opacity: 0.4; }
button.settings-primary:disabled { background: @lumet_brand; opacity: 0.4; }
)css";

}  // namespace

std::string lumetStyleSheet(bool dark) {
  std::string css;
  for (const AdaptiveColor* color : LumetTheme::allAdaptive)
    define(css, colorName(color->name), color->resolve(dark));
  define(css, "lumet_ink", LumetTheme::ink);
  define(css, "lumet_body_on_dark", LumetTheme::bodyOnDark);
  define(css, "lumet_surface_black", LumetTheme::surfaceBlack);
  define(css, "lumet_brand", LumetTheme::brand);
  define(css, "lumet_chrome", StandardWindowChrome::chromeBackground(dark));
  // The settings controls' own fills: white over the dark canvas, black over the light one.
  const Rgba white = Rgba::hex(0xFFFFFF), black = Rgba::hex(0x000000);
  auto over = [&](double darkAlpha, double lightAlpha) {
    Rgba color = dark ? white : black;
    color.alpha = dark ? darkAlpha : lightAlpha;
    return color;
  };
  define(css, "settings_track", over(0.06, 0.05));
  define(css, "settings_segment_hover", over(0.05, 0.04));
  define(css, "settings_segment_selected", dark ? over(0.14, 0) : LumetTheme::canvas.light);
  define(css, "settings_quiet", over(0.06, 0.045));
  define(css, "settings_quiet_highlight", over(0.12, 0.08));
  css += kRules;
  return css;
}

}  // namespace Nimbrel
