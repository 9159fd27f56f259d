/*
 * Builds the JavaScript that restyles the pages of one local origin. The base script adds a style
 * element with the colours and control rules; the icon script finds that element by its id and
 * appends one rule per icon class, with the SVG embedded as a data URL. The base therefore has to
 * run before the icons, which is the order script() joins them in. The icon half is cached for the
 * bundle, while the base is put together on every call.
 */
#include "app/settings/lumet_web_theme.hpp"

#include "app/settings/lumet_icons.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/supervisor/service_ports.hpp"
#include "lib/json/format.hpp"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace Nimbrel::LumetWebTheme {

namespace {

// Does nothing on another origin or under /embed/. The id given to the style element is the one
// iconScript looks up, so the two have to change together. The element goes into the document
// element when there is no head yet.
constexpr std::string_view kBaseScript = R"js((() => {
  if (location.origin !== '@ORIGIN@' || location.pathname.startsWith('/embed/')) return;
  const style = document.createElement('style');
  style.id = 'tessary-lumet-theme';
  style.textContent = `
:root{color-scheme:light;--yt-canvas:#ffffff;--yt-base:#fafafc;--yt-recessed:#f5f5f7;--yt-tint:rgba(210,210,215,.64);--yt-text:#1d1d1f;--yt-subtle:#7a7a7a;--yt-line:#e0e0e0;--yt-link:#b42318}
@media (prefers-color-scheme:dark){:root{color-scheme:dark;--yt-canvas:#2a2a2c;--yt-base:#2a2a2c;--yt-recessed:#272729;--yt-tint:#333333;--yt-text:#ffffff;--yt-subtle:#cccccc;--yt-line:#333333;--yt-link:#ff6b6b}}
html,body,#contents{background:var(--yt-canvas)!important;color:var(--yt-text)!important;font-family:-apple-system,BlinkMacSystemFont,sans-serif!important}
body{font-size:14px;line-height:1.5}
#toggle_theme{display:none!important}
a{color:var(--yt-link)!important}
h1,h2,h3,h4,h5,p{color:inherit!important}
h1{font-size:26px!important;letter-spacing:-0.5px}
h2{font-size:20px!important}
.pure-form input:not([type=checkbox]):not([type=radio]),.pure-form select,.pure-form textarea{background:var(--yt-base)!important;color:var(--yt-text)!important;border:1px solid var(--yt-line)!important;border-radius:8px!important;box-shadow:none!important;padding:8px 12px!important;font:inherit!important}
.pure-form input:focus,.pure-form select:focus,.pure-form textarea:focus{outline:2px solid var(--yt-subtle)!important;outline-offset:2px}
.pure-form select{height:auto!important;min-height:36px;line-height:1.4!important;padding-top:6px!important;padding-bottom:6px!important}
.pure-form select option{background:var(--yt-base)!important;color:var(--yt-text)!important}
.pure-form input[type=checkbox],.pure-form input[type=radio]{-webkit-appearance:none!important;appearance:none!important;width:16px!important;height:16px!important;margin:0 6px 0 0!important;padding:0!important;border:1.5px solid var(--yt-subtle)!important;border-radius:4px!important;background:var(--yt-base)!important;vertical-align:-3px;display:inline-grid!important;place-content:center}
.pure-form input[type=radio]{border-radius:50%!important}
.pure-form input[type=checkbox]:checked,.pure-form input[type=radio]:checked{background:#e70d21!important;border-color:#e70d21!important}
.pure-form input[type=checkbox]:checked::before{content:'';width:8px;height:4px;border:solid #fff;border-width:0 0 2px 2px;transform:translateY(-1px) rotate(-45deg)}
.pure-form input[type=radio]:checked::before{content:'';width:6px;height:6px;border-radius:50%;background:#fff}
.pure-button,button:not(.vjs-control){background:var(--yt-base)!important;color:var(--yt-text)!important;border:1px solid var(--yt-line)!important;border-radius:8px!important;min-height:36px;padding:6px 12px;font:inherit}
.pure-button:hover{background:var(--yt-tint)!important}
.pure-button-primary{background:#e70d21!important;color:#fff!important;border-color:#e70d21!important}
.thumbnail{border-radius:8px;overflow:hidden}
.h-box{border-radius:8px}
hr{border-color:var(--yt-line)!important}
.footer,.footer a{color:var(--yt-subtle)!important}
.pure-menu-selected a,.pure-menu-link:hover{background:var(--yt-tint)!important}
a:focus-visible,button:focus-visible{outline:2px solid var(--yt-subtle);outline-offset:2px}
`;
  (document.head || document.documentElement).appendChild(style);
})();)js";

// g_base64_encode returns a newly allocated string, so it is copied and then released with g_free.
std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

}  // namespace

std::string baseScript() {
  std::string script(kBaseScript);
  static constexpr std::string_view kOrigin = "@ORIGIN@";
  // Replaces the first placeholder, and the script holds just one. It has to be there: without it
  // find gives npos and replace throws. The address is asked for on each call, so it is not frozen
  // into the cached half.
  script.replace(script.find(kOrigin), kOrigin.size(), pavonaAddress());
  return script;
}

std::string iconScript(const std::filesystem::path& iconFolder) {
  std::vector<std::pair<std::string_view, std::string_view>> entries(iconTable.begin(), iconTable.end());
  // Sorted by class name, so the same icons give the same text whatever order iconTable has.
  std::sort(entries.begin(), entries.end());
  const LumetIcons::Table icons = LumetIcons::load(iconFolder);
  std::string rules;
  for (const auto& [className, icon] : entries) {
    const auto found = icons.find(icon);
    // A class whose icon file was not loaded gets no rule; the fallback icon of LumetIcons::svg is
    // not used here.
    if (found == icons.end()) continue;
    // Base64 has no quotes, brackets or spaces, so the SVG can stand in an unquoted url().
    const std::string url = "url(data:image/svg+xml;base64," + base64(found->second) + ")";
    if (!rules.empty()) rules += '\n';
    rules += '.';
    rules += className;
    // The SVG serves as a mask over a box filled with currentColor, so its shape shows in the
    // colour of the surrounding text. The URL is written twice, for the plain and the -webkit-
    // property.
    rules +=
        ":before {content:''!important;display:inline-block;width:16px;height:16px;"
        "background:currentColor;mask:";
    rules += url;
    rules += " center/contain no-repeat;-webkit-mask:";
    rules += url;
    rules += " center/contain no-repeat;}";
  }
  // Where the base script returned early there is no such element, and this does nothing. The
  // leading newline separates it from the script before it.
  std::string script =
      "\n(() => { const style = document.getElementById('tessary-lumet-theme'); "
      "if (style) style.textContent += ";
  // Script-safe: "</script>" and the line separators cannot end the literal early.
  Json::append_string(script, rules, true);
  script += "; })();";
  return script;
}

std::string script(const std::filesystem::path& iconFolder) { return baseScript() + iconScript(iconFolder); }

std::string script() {
  // Built on the first call and kept. Without a bundle the empty path loads no icons, so the
  // script appends an empty string and the base styling still applies.
  static const std::string icons = [] {
    const std::optional<std::filesystem::path> bundle = ResourceBundle::location();
    return bundle ? iconScript(*bundle / "Icons") : iconScript({});
  }();
  return baseScript() + icons;
}

}  // namespace Nimbrel::LumetWebTheme
