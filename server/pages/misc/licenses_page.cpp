/*
 * Builds a standalone HTML document with one table row per page script, giving the file, its
 * licence and its source. Two lists feed it: the outside libraries, whose rows are complete
 * constants, and the server's own scripts, whose rows are put together from a bare file name
 * inside the loop. Both go through the same row writer, which decides cell by cell whether a link
 * is written. The page does not use the shared layout, so it writes its own doctype, head and body
 * and registers no header block.
 */
#include "server/base/addresses/outside_addresses.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/misc/misc_pages.hpp"
#include "server/web/http/context.hpp"

namespace Pavona::Routes::Misc {
namespace {

using Html::Markup;
using Html::Writer;

constexpr std::string_view kExpat = "https://directory.fsf.org/wiki/License:Expat";
constexpr std::string_view kApache2 = "https://www.apache.org/licenses/LICENSE-2.0";
constexpr std::string_view kGpl3 = "https://www.gnu.org/licenses/gpl-3.0.html";
constexpr std::string_view kAgpl3 = "https://www.gnu.org/licenses/agpl-3.0.html";

// What one table row shows. The fields are views and own nothing: the library entries point at
// literals, while the entries for the server's own scripts point at strings local to one turn of
// the loop, so a Script must not be kept longer than the text behind it.
struct Script {
  std::string_view path;
  std::string_view file;
  std::string_view licence;
  std::string_view licence_url;
  std::string_view source;
  bool shipped = true;  // the server serves the file
};

// The outside libraries, served with the build's asset version.
constexpr Script kLibraries[] = {
    {"/js/silvermine-videojs-quality-selector.min.js", "silvermine-videojs-quality-selector.min.js", "Expat", kExpat,
     "https://github.com/silvermine/videojs-quality-selector"},
    {"/js/sse.js", "sse.js", "Apache-2.0-only", kApache2, "https://github.com/mpetazzoni/sse.js"},
    {"/videojs/videojs-contrib-quality-levels/videojs-contrib-quality-levels.js", "videojs-contrib-quality-levels.js",
     "Apache-2.0-only", kApache2, "https://github.com/videojs/videojs-contrib-quality-levels"},
    {"/videojs/videojs-http-source-selector/videojs-http-source-selector.js", "videojs-http-source-selector.js",
     "Expat", kExpat, "https://github.com/jfujita/videojs-http-source-selector"},
    {"/videojs/videojs-mobile-ui/videojs-mobile-ui.js", "videojs-mobile-ui.js", "Expat", kExpat,
     "https://github.com/mister-ben/videojs-mobile-ui"},
    {"/videojs/videojs-markers/videojs-markers.js", "videojs-markers.js", "Expat", kExpat,
     "https://github.com/spchuang/videojs-markers"},
    {"/videojs/videojs-overlay/videojs-overlay.js", "videojs-overlay.js", "Apache-2.0-only", kApache2,
     "https://github.com/brightcove/videojs-overlay"},
    {"/videojs/videojs-share/videojs-share.js", "videojs-share.js", "Expat", kExpat,
     "https://github.com/mkhazov/videojs-share"},
    {"/videojs/videojs-vtt-thumbnails/videojs-vtt-thumbnails.js", "videojs-vtt-thumbnails.js", "Expat", kExpat,
     "https://github.com/chrisboustead/videojs-vtt-thumbnails"},
    // Not shipped (the build has no annotations plug-in): named, not linked.
    {"/js/videojs-youtube-annotations.min.js", "videojs-youtube-annotations.min.js", "GPL-3.0", kGpl3,
     "https://github.com/afrmtbl/videojs-youtube-annotations", false},
    {"/videojs/videojs-vr/videojs-vr.js", "videojs-vr.js", "Expat", kExpat, "https://github.com/videojs/videojs-vr"},
    {"/videojs/video.js/video.js", "video.js", "Apache-2.0-only", kApache2, "https://github.com/videojs/video.js"},
};

// The server's own page scripts, which it serves without a version suffix here.
constexpr std::string_view kOwnScripts[] = {"_helpers.js", "handlers.js", "themes.js", "notifications.js"};

// A source on a stand-in host is left unlinked: the cell stays empty until the host exists. A
// file the server does not serve is named without a link.
void write_row(Writer& out, std::string_view locale, std::string_view href, const Script& script) {
  // The link target comes in as `href` and not from `script.path`, because the library rows add a
  // version suffix to the path. A row has three cells in any case, even when the last is empty, so
  // the columns stay aligned.
  out.open("tr");
  out.open("td");
  if (script.shipped) {
    out.element("a", {{"href", href}}, script.file);
  } else {
    out.text(script.file);
  }
  out.close("td");
  out.open("td").element("a", {{"href", script.licence_url}}, script.licence).close("td");
  out.open("td");
  if (!Addresses::is_stand_in(script.source))
    out.element("a", {{"href", script.source}}, Frontend::translated(locale, "source"));
  out.close("td");
  out.close("tr");
}

}  // namespace

// Reads nothing but the locale from the request state. Headings and link labels are translated;
// file names and licence names are written as they stand in the tables.
Pavona::Core::Task<std::string> licenses(Http::Context& context) {
  const auto& locale = Users::preferences_of(context).locale;
  Writer out;
  out.raw("<!DOCTYPE html>\n");
  out.open("html", {{"lang", "en-US"}});
  out.open("head");
  out.open("meta", {{"charset", "utf-8"}});
  out.open("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}});
  out.close("head");
  out.open("body");
  out.element("h1", {}, Frontend::translated(locale, "JavaScript license information"));
  // GNU LibreJS finds a page's script licences by this table id and reads the cells in the order
  // script, licence, source, so neither the id nor the column order is free to change.
  out.open("table", {{"id", "jslicense-labels1"}});
  for (const Script& library : kLibraries) {
    // For "/js/sse.js" this gives "/js/sse.js?v=" followed by the asset version.
    std::string href{library.path};
    href += "?v=";
    href += Frontend::ASSET_VERSION;
    write_row(out, locale, href, library);
  }
  for (std::string_view file : kOwnScripts) {
    // `path` and `source` are named locals because the Script built below only views them; they
    // live until the row has been written. `path` serves twice, as the link and as the end of the
    // source address: "handlers.js" gives "/js/handlers.js" and a source ending in
    // "/server/assets/js/handlers.js".
    const std::string path = "/js/" + std::string{file};
    std::string source{Addresses::kSourceCodeUrl};
    source.append("/src/branch/main/server/assets").append(path);
    // The last field is left out, so `shipped` keeps its default of true and the file is linked.
    write_row(out, locale, path, {path, file, "AGPL-3.0-or-later", kAgpl3, source});
  }
  out.close("table");
  out.close("body").close("html");
  co_return out.take().str();
}

}  // namespace Pavona::Routes::Misc
