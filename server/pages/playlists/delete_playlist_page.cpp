// GET and POST "/delete_playlist".
#include "server/pages/playlists/playlist_forms.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/playlists/playlist_form_parts.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

namespace Pavona::Routes::Playlists {
namespace {

using Frontend::AccountRequest;
using Html::Markup;
using Html::Writer;

// Asks for confirmation before a playlist is deleted, and deletes it once the answer is posted.
// The GET page changes nothing: it looks up the playlist, makes a token and writes a yes or no
// form. The POST checks that token, looks the playlist up again for the signed-in user and only
// then deletes it.
constexpr std::string_view kDeleteView = "views/delete_playlist";

// The list argument must already be percent-encoded, since it is put into both addresses as it
// stands; delete_page encodes it.
Markup delete_view(const AccountRequest& request, const PavonaPlaylist& playlist, const std::string& list,
                   const std::string& token) {
  const std::string_view locale = request.locale;
  std::string action = "/delete_playlist?list=" + list + "&referer=";
  // The back target is an address of its own and has to be encoded to fit in a parameter. "/a?b=1"
  // becomes %2Fa%3Fb%3D1; left plain, an & in it would cut it short.
  Percent::append_form_encoded(action, request.back);
  Writer out;
  out.open("div", {{"class", "h-box"}});
  out.open("form", {{"class", "pure-form pure-form-aligned"}, {"action", action}, {"method", "post"}});
  out.element("legend", {},
              Frontend::translated(locale, "Delete playlist `x`?",
                                   Markup::trusted("\"" + Frontend::isolated(playlist.title).str() + "\"")));
  Parts::write_yes_no(out, locale, "delete_playlist", "/playlist?list=" + list);
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token}});
  out.close("form").close("div");
  return out.take();
}

}  // namespace

Core::Task<std::string> delete_page(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  const std::optional<std::string_view> list = context.request().query().get("list");
  // A missing id is answered with an error page, but an id that is not one of the user's playlists
  // only with a redirect.
  if (!list || list->empty()) co_return Frontend::refusal_page(context, request, 400, "A playlist ID is required");
  const std::optional<PavonaPlaylist> playlist =
      co_await Parts::owned_playlist(context.services().database_pool(), *list, *request.user);
  if (!playlist) co_return Http::redirect(context, request.back);
  // Made after the lookup, so no token is issued for a request that ends in a redirect.
  const std::string token = Frontend::form_token(context, request, "delete_playlist");
  co_return Frontend::titled_page(context, request.locale, kDeleteView, "Delete playlist",
                                  delete_view(request, *playlist, Percent::form_encode(*list), token));
}

Core::Task<std::string> delete_playlist(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  const std::optional<std::string_view> list = context.request().query().get("list");
  if (!list) co_return Http::redirect(context, request.back);
  co_await Frontend::check_form_token(context, request);
  // The POST can arrive without the page having been opened, and the token was made without the
  // playlist's id. Ownership is therefore settled here again.
  const std::optional<PavonaPlaylist> playlist =
      co_await Parts::owned_playlist(context.services().database_pool(), *list, *request.user);
  if (!playlist) co_return Http::redirect(context, request.back);
  co_await Database::PlaylistEntries::delete_playlist(context.services().database_pool(), playlist->id);
  // Leads to the list of playlists and not to request.back, which may be a page of the playlist
  // that is now gone.
  co_return Http::redirect(context, "/feed/playlists");
}

}  // namespace Pavona::Routes::Playlists
