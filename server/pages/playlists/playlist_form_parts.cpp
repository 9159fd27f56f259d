/*
 * Looks up a playlist for its owner and writes HTML fragments into a writer the caller supplies.
 * The lookup is a coroutine that screens the id before the database sees it. The writers keep no
 * state between calls: each appends to `out` at its current position, with labels translated for
 * the given locale, so the caller decides the surrounding form and the order.
 */
#include "server/pages/playlists/playlist_form_parts.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/utf8.hpp"
#include "lib/percent/percent.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/layout.hpp"

#include <string>
#include <utility>

namespace Pavona::Routes::Playlists::Parts {

using Html::Attr;
using Html::Markup;

Core::Task<std::optional<PavonaPlaylist>> owned_playlist(Pg::Pool& db, std::string_view id, const User& user) {
  // An id the database cannot hold as text (a NUL, a byte that is no UTF-8) names no playlist.
  if (id.find('\0') != std::string_view::npos || ::Json::valid_utf8(id) != id) co_return std::nullopt;
  // The qualifier names the lookup in Pavona; this function has the same name and only screens the
  // id and narrows the result.
  OwnedPlaylist owned = co_await Pavona::owned_playlist(db, id, user);
  co_return std::move(owned.playlist);
}

void write_privacy_options(Html::Writer& out, std::string_view locale, PlaylistPrivacy selected) {
  for (const PlaylistPrivacy privacy : {PlaylistPrivacy::Public, PlaylistPrivacy::Unlisted, PlaylistPrivacy::Private}) {
    const std::string_view name = to_string(privacy);
    if (privacy == selected)
      out.open("option", {{"value", name}, Attr::bare("selected")});
    else
      out.open("option", {{"value", name}});
    // The label follows the locale while the `value` attribute comes from to_string, so the
    // submitted form reads the same in each language.
    switch (privacy) {
      case PlaylistPrivacy::Public: out.markup(Frontend::translated(locale, "Public")); break;
      case PlaylistPrivacy::Unlisted: out.markup(Frontend::translated(locale, "Unlisted")); break;
      case PlaylistPrivacy::Private: out.markup(Frontend::translated(locale, "Private")); break;
    }
    out.close("option");
  }
}

void write_yes_no(Html::Writer& out, std::string_view locale, std::string_view value, const std::string& no_href) {
  out.open("div", {{"class", "pure-g"}});
  out.open("div", {{"class", "pure-u-1-2"}});
  out.element("button",
              {{"type", "submit"}, {"name", "submit"}, {"value", value}, {"class", "pure-button pure-button-primary"}},
              Frontend::translated(locale, "Yes"));
  out.close("div");
  out.open("div", {{"class", "pure-u-1-2"}});
  out.element("a", {{"class", "pure-button"}, {"href", no_href}}, Frontend::translated(locale, "No"));
  out.close("div").close("div");
}

void write_playlist_widget(Html::Writer& out, std::string_view locale, const std::string* csrf_token,
                           const std::vector<std::string>& counts) {
  // The inner scope ends the builder and its object before `json` is read for the script element.
  std::string json;
  {
    Json::WriteOptions options;
    options.indent = 2;
    Json::Builder builder(json, options);
    auto object = builder.object();
    // Without a token the field is still written, as an empty string.
    builder.field("csrf_token", Percent::form_encode(csrf_token ? *csrf_token : std::string{}));
    builder.field("added", I18n::translate(locale, "playlist_video_added"));
    builder.field("not_added", I18n::translate(locale, "playlist_video_not_added"));
    // An empty list leaves "counts" out altogether instead of writing an empty array.
    if (!counts.empty()) {
      auto list = builder.array("counts");
      for (const std::string& text : counts) builder.value(text);
    }
  }
  out.json_script("playlist_data", json);
  // The version in the query changes the address with each new ASSET_VERSION, so a browser does
  // not reuse a script cached under the old one.
  out.element("script", {{"src", "/js/playlist_widget.js?v=" + Frontend::ASSET_VERSION}}, Markup{});
}

}  // namespace Pavona::Routes::Playlists::Parts
