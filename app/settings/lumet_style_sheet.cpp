#include "app/settings/lumet_style_sheet.hpp"

#include "app/settings/lumet_theme.hpp"
#include "app/settings/window_chrome.hpp"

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

.toolbar-icon-button {
  min-width: 32px; min-height: 32px; padding: 2px; margin: 2px; border-radius: 8px; border: none;
  box-shadow: none; background: transparent; color: @lumet_text;
  transition: transform 120ms ease-out, background-color 100ms ease-out;
}
.toolbar-icon-button:hover { background: @lumet_tint; }
.toolbar-icon-button:active { transform: scale(0.96); }
.toolbar-icon-button.disabled, .toolbar-icon-button.disabled:hover { background: transparent; opacity: 0.42; }
.toolbar-icon-button.disabled:active { transform: none; }
.unread-dot { min-width: 8px; min-height: 8px; border-radius: 4px; background: @lumet_brand; }
.toolbar-search {
  min-height: 34px; padding: 0 13px; border-radius: 18px; background: @lumet_sidebar;
  border: 1px solid @lumet_line;
}
.toolbar-search.focused { border-color: @lumet_focus; }
.toolbar-search entry, .toolbar-search text {
  background: transparent; border: none; box-shadow: none; outline: none; min-height: 30px;
  padding: 0; font-size: 13px; color: @lumet_text;
}
popover.toolbar-tooltip > contents {
  background: alpha(@lumet_ink, 0.96); color: @lumet_body_on_dark; border-radius: 8px;
  padding: 6px 9px; box-shadow: none;
}
popover.toolbar-tooltip, popover.notifications-panel { background: transparent; box-shadow: none; }
.toolbar-tooltip-label { font-size: 11px; font-weight: 500; color: @lumet_body_on_dark; }
.toolbar-tooltip-key {
  font-size: 9px; font-weight: 500; min-width: 16px; min-height: 16px; padding: 0 4px;
  border-radius: 3px; background: alpha(@lumet_body_on_dark, 0.13);
  border: 1px solid alpha(@lumet_body_on_dark, 0.32); color: @lumet_body_on_dark;
}
.sidebar-row {
  min-height: 40px; padding: 0 12px; border-radius: 8px; border: none; box-shadow: none;
  background: transparent; color: @lumet_text; font-size: 13px; font-weight: 400;
}
.sidebar-row:hover, .sidebar-row.selected { background: @lumet_tint; }
.sidebar-row.selected { font-weight: 600; }
.sidebar-row.dragged { opacity: 0; }
.sidebar-row.video-drop { background: @lumet_tint; box-shadow: inset 0 0 0 2px @lumet_brand; }
.folder-insertion { min-height: 40px; border-radius: 8px; border: 1px dashed @lumet_line; }
.hint-badge {
  font-size: 11px; color: @lumet_subtle; min-width: 20px; min-height: 20px; border-radius: 5px;
  background: @lumet_tint;
}
.hint-badge.emphasized { background: @lumet_selected_shortcut; }
.page-title { font-size: 24px; font-weight: 600; }
.home-name { font-size: 28px; font-weight: 700; letter-spacing: -0.6px; }
.section-title { font-size: 15px; font-weight: 600; }
.video-thumb { background: @lumet_placeholder; border-radius: 8px; color: @lumet_subtle; }
.video-card-title { font-size: 13px; font-weight: 500; }
.channel-avatar { background: @lumet_placeholder; border-radius: 48px; color: @lumet_subtle; }
.empty-state { color: @lumet_subtle; font-size: 13px; }
.notifications-panel > contents {
  background: @lumet_canvas; border-radius: 16px; border: 1px solid @lumet_line; padding: 0;
  box-shadow: none;
}
.notification-row {
  border-radius: 8px; border: none; box-shadow: none; background: transparent; padding: 9px 10px;
  color: @lumet_text;
}
.notification-row:hover { background: @lumet_tint; }
.notification-title { font-size: 13px; }
.notification-title.unread { font-weight: 600; }
.mark-all-read {
  font-size: 13px; font-weight: 500; padding: 6px 8px; border-radius: 8px; border: none;
  box-shadow: none; background: transparent; color: @lumet_subtle; min-height: 0;
}
.mark-all-read:hover:not(:disabled) { background: @lumet_tint; color: @lumet_text; }
.mark-all-read:disabled { color: @lumet_subtle; opacity: 1; }
.style-tile {
  min-width: 44px; min-height: 44px; padding: 0; border-radius: 8px; border: none;
  box-shadow: none; background: @lumet_base;
}
.sheet { padding: 24px; }
window.shortcuts-sheet {
  background-color: @lumet_canvas; color: @lumet_text; box-shadow: inset 0 0 0 1px @lumet_line;
}
.settings-row switch:checked { background-color: @lumet_brand; }
.shortcuts-title { font-size: 22px; font-weight: 600; }
.shortcuts-note { font-size: 12px; color: @lumet_subtle; }
.shortcuts-section-title { font-size: 13px; font-weight: 600; color: @lumet_subtle; }
.shortcuts-card { background-color: @lumet_sidebar; border-radius: 10px; padding: 6px 0; }
.shortcuts-row { min-height: 40px; padding: 0 12px; }
.shortcuts-item { font-size: 13px; }
.shortcuts-or { font-size: 12px; color: @lumet_subtle; }
.shortcuts-key {
  font-size: 12px; font-family: monospace; padding: 0 8px; min-width: 30px; min-height: 26px;
  background-color: @lumet_tint; border-radius: 6px;
}
button.shortcuts-close {
  min-width: 36px; min-height: 36px; padding: 0; border-radius: 9999px; border: none; box-shadow: none;
  background: @lumet_sidebar; color: @lumet_subtle; transition: background-color 120ms ease-out, color 120ms ease-out;
}
button.shortcuts-close:hover { background: @lumet_tint; color: alpha(@lumet_text, 0.72); }
.settings-status-dot { min-width: 7px; min-height: 7px; border-radius: 9999px; background-color: @lumet_subtle; }
.settings-status-dot.ready { background-color: #34c759; }
.settings-status-dot.failed { background-color: @lumet_brand; }
.settings-status-text { font-size: 13px; font-weight: 500; }
.settings-mono { font-family: monospace; font-size: 12px; color: @lumet_subtle; }
.settings-value { font-size: 13px; color: @lumet_subtle; }
.settings-intro-title { font-size: 13px; font-weight: 500; }
.settings-intro-detail { font-size: 12px; color: @lumet_subtle; }
.settings-menu-item { padding: 4px 10px; }
.page-error-box { background-color: @lumet_canvas; color: @lumet_text; border-radius: 12px; padding: 30px; }
.page-error-title { font-size: 17px; font-weight: 600; }
.page-error-message { font-size: 14px; color: @lumet_subtle; }
popover.video-context-menu { background: transparent; box-shadow: none; padding: 0; }
popover.video-context-menu > contents {
  background: @lumet_canvas; color: @lumet_text; border-radius: 10px; border: 1px solid @lumet_line;
  padding: 5px; box-shadow: none; min-width: 0;
}
popover.video-context-menu modelbutton {
  min-height: 28px; min-width: 132px; padding: 0 10px; border-radius: 6px; font-size: 13px; color: @lumet_text;
}
popover.video-context-menu modelbutton:hover, popover.video-context-menu modelbutton:focus { background: @lumet_tint; }
popover.video-context-menu modelbutton:disabled { color: alpha(@lumet_text, 0.38); }
popover.video-context-menu separator { margin: 4px 6px; min-height: 1px; background: @lumet_line; }
popover.video-context-menu scrolledwindow, popover.video-context-menu viewport, popover.video-context-menu stack,
popover.video-context-menu box { padding: 0; margin: 0; }
)css";

}  // namespace

std::string lumetStyleSheet(bool dark) {
  std::string css;
  for (const AdaptiveColor* color : LumetTheme::allAdaptive) define(css, colorName(color->name), color->resolve(dark));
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
  // The title bar's material, set by the window for the appearance it follows.
  css += "headerbar.lumet-chrome.material-light, headerbar.lumet-chrome.material-light:backdrop { background: " +
         StandardWindowChrome::chromeBackground(false).css() + "; }\n";
  css += "headerbar.lumet-chrome.material-dark, headerbar.lumet-chrome.material-dark:backdrop { background: " +
         StandardWindowChrome::chromeBackground(true).css() + "; }\n";
  return css;
}

}  // namespace Nimbrel
