// GET and POST "/create_playlist", GET and POST "/subscribe_playlist".
#include "server/pages/playlists/playlist_forms.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/playlists/playlist_form_parts.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/redirect.hpp"

#include <utility>
#include <variant>

namespace Pavona::Routes::Playlists {
namespace {

using Frontend::AccountRequest;
using Html::Attr;
using Html::Markup;
using Html::Writer;

// Creates playlists on this server and saves copies of existing ones under the user's account.
// Both features have a GET page that writes a form with a token and a POST handler that checks the
// token before it acts. Creating goes from the form fields through the checks to
// create_playlist_within. Subscribing fetches the playlist by the list parameter, both for the
// question and again for the answer, and inserts a private copy with the user as its author.
// Handlers without a signed-in user redirect to "/" before doing anything else, and the helpers
// that use request.user rely on that.
constexpr std::string_view kCreateView = "views/create_playlist";
constexpr std::string_view kSubscribeView = "views/subscribe_playlist";

// In UTF-8 the bytes after a character's first have the form 10xxxxxx, and the mask keeps those
// top two bits. For é, bytes C3 A9, C3 gives C0 and is a first byte, while A9 gives 80 and is a
// continuation.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The three columns of a narrow form, the form in the middle one.
void open_form_columns(Writer& out) {
  // Three elements are left open: the grid, the middle column and the box inside it.
  // close_form_columns ends them, so the two calls belong in a pair around the form.
  out.open("div", {{"class", "pure-g"}});
  out.element("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}, Markup{});
  out.open("div", {{"class", "pure-u-1 pure-u-lg-3-5"}}).open("div", {{"class", "h-box"}});
}

void close_form_columns(Writer& out) {
  // The box and the middle column are closed first, so that the empty right column becomes a child
  // of the grid, beside the middle one.
  out.close("div").close("div");
  out.element("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}, Markup{});
  out.close("div");
}

Markup create_view(const AccountRequest& request, const std::string& token) {
  const std::string_view locale = request.locale;
  Writer out;
  open_form_columns(out);
  out.open("form", {{"class", "pure-form pure-form-aligned"},
                    {"action", Frontend::with_back_target("/create_playlist", request)},
                    {"method", "post"}});
  out.open("fieldset");
  out.element("legend", {}, Frontend::translated(locale, "Create playlist"));
  out.open("div", {{"class", "pure-control-group"}});
  out.open("label", {{"for", "title"}}).markup(Frontend::translated(locale, "Title")).raw(" :").close("label");
  // The required attribute only makes the browser ask for a title; create_playlist refuses an
  // empty one itself.
  out.open("input", {Attr::bare("required"),
                     {"name", "title"},
                     {"id", "title"},
                     {"type", "text"},
                     {"placeholder", Frontend::translated(locale, "Title")}});
  out.close("div");
  out.open("div", {{"class", "pure-control-group"}});
  out.open("label", {{"for", "privacy"}})
      .markup(Frontend::translated(locale, "Playlist privacy"))
      .raw(" :")
      .close("label");
  out.open("select", {{"name", "privacy"}, {"id", "privacy"}});
  // A new playlist is offered as public unless the user picks something else.
  Parts::write_privacy_options(out, locale, PlaylistPrivacy::Public);
  out.close("select");
  out.close("div");
  out.open("div", {{"class", "pure-controls"}});
  out.element("button",
              {{"type", "submit"},
               {"name", "action"},
               {"value", "create_playlist"},
               {"class", "pure-button pure-button-primary"}},
              Frontend::translated(locale, "Create playlist"));
  out.close("div");
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token}});
  out.close("fieldset").close("form");
  close_form_columns(out);
  return out.take();
}

Markup subscribe_view(std::string_view locale, const AnyPlaylist& playlist, const std::string& id,
                      const std::string& token) {
  // Whichever kind of playlist the variant holds has a title. The return type is spelled out so
  // that the visitor gives a reference instead of a copy; it stays valid as long as the playlist
  // argument does.
  const std::string& title = std::visit([](const auto& p) -> const std::string& { return p.title; }, playlist);
  Writer out;
  out.open("div", {{"class", "h-box"}});
  // The id goes into the form's address, not into a field, because playlist_to_save reads list
  // from the query for the GET page and the POST alike.
  out.open("form", {{"class", "pure-form pure-form-aligned"},
                    {"action", "/subscribe_playlist?list=" + Percent::form_encode(id)},
                    {"method", "post"}});
  out.element("legend", {}, Frontend::translated(locale, "playlist_subscribe_question", "\"" + title + "\""));
  Parts::write_yes_no(out, locale, "subscribe_playlist", "/playlist?list=" + Percent::form_encode(id));
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token}});
  out.close("form").close("div");
  return out.take();
}

// The playlist a subscription names, when the user may see it: a private playlist of the
// server is its owner's alone. Ends the action with the error page otherwise.
Core::Task<AnyPlaylist> playlist_to_save(Http::Context& context, const AccountRequest& request) {
  const std::optional<std::string_view> list = context.request().query().get("list");
  // Halt carries the finished page out of this helper, so its callers go on only with a playlist
  // they may use.
  if (!list || list->empty())
    throw Http::Halt{Frontend::refusal_page(context, request, 400, "A playlist ID is required")};
  AnyPlaylist playlist = co_await get_playlist(context.services().platform_client_pool(),
                                               context.services().database_pool(), std::string(*list));
  // Only a PavonaPlaylist can be refused here; the variant's other kind passes without this check.
  // Another user's playlist passes too unless it is private. request.user is read without a test,
  // so callers must have made sure that someone is signed in.
  if (const PavonaPlaylist* own = std::get_if<PavonaPlaylist>(&playlist);
      own && own->privacy == PlaylistPrivacy::Private && own->author != request.user->email) {
    throw Http::Halt{Frontend::refusal_page(context, request, 403, "This playlist is private.")};
  }
  co_return playlist;
}

}  // namespace

// Cuts a title to kMaxSavedTitleCharacters without splitting a character. It counts UTF-8 first
// bytes, so the limit is in code points and the result can have more bytes than that. Were the
// limit 2, "aéb" (61 C3 A9 62) would count a at 0 and é at 1, skip the byte at 2, and stop at 3,
// returning "aé".
std::string saved_title(std::string_view title) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (is_continuation_byte(title[i])) continue;
    // Tested before counting, at the first byte of the character that would be one too many. A
    // title of exactly the limit never gets here with another first byte and is returned whole.
    if (characters == kMaxSavedTitleCharacters) return std::string(title.substr(0, i));
    ++characters;
  }
  return std::string(title);
}

Core::Task<std::string> new_(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  // The token is made for the name of the action that the form posts to.
  const std::string token = Frontend::form_token(context, request, "create_playlist");
  co_return Frontend::titled_page(context, request.locale, kCreateView, "Create playlist", create_view(request, token));
}

Core::Task<std::string> create_playlist(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  // Comes before the fields are read and before any database work. It returns nothing to test, so
  // a refusal has to leave this function as an exception.
  co_await Frontend::check_form_token(context, request);
  // Has to stay alive as long as title, which is a view into it.
  const Web::QueryParams fields = Frontend::form_fields(context);
  const std::string_view title = fields.get("title").value_or("");
  if (title.empty()) co_return Frontend::refusal_page(context, request, 400, "Title cannot be empty.");
  // A missing field is parsed as empty text here, whereas update_playlist takes a missing one as
  // Public.
  const std::optional<PlaylistPrivacy> privacy = parse_playlist_privacy(fields.get("privacy").value_or(""));
  if (!privacy) co_return Frontend::refusal_page(context, request, 400, "Invalid privacy setting.");
  Pg::Pool& db = context.services().database_pool();
  // An early answer for the plain case. The count alone cannot hold the limit: two requests of a
  // user with one playlist to spare can both pass it before either has inserted.
  const std::int64_t owned = co_await Database::Playlists::count_owned_by(db, request.user->email);
  if (owned >= kMaxOwnedPlaylists)
    co_return Frontend::refusal_page(context, request, 400, "User cannot have more than 100 playlists.");
  // Gets the limit as well, so that it can refuse a playlist that became one too many after the
  // count above. No value means just that and gets the same message.
  const std::optional<PavonaPlaylist> playlist =
      co_await Pavona::create_playlist_within(db, title, *privacy, *request.user, kMaxOwnedPlaylists);
  if (!playlist) co_return Frontend::refusal_page(context, request, 400, "User cannot have more than 100 playlists.");
  co_return Http::redirect(context, "/playlist?list=" + playlist->id);
}

Core::Task<std::string> subscribe_page(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  // Also applies the privacy rule, so a user is not even asked about a private playlist of someone
  // else.
  const AnyPlaylist playlist = co_await playlist_to_save(context, request);
  // Both kinds of playlist have an id; the visitor returns a copy of it.
  const std::string id = std::visit([](const auto& p) { return p.id; }, playlist);
  const std::string token = Frontend::form_token(context, request, "subscribe_playlist");
  co_return Frontend::titled_page(context, request.locale, kSubscribeView, "playlist_subscribe_title",
                                  subscribe_view(request.locale, playlist, id, token));
}

Core::Task<std::string> subscribe_playlist(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  co_await Frontend::check_form_token(context, request);
  // The form sends back no details of the playlist, so they are fetched anew, and the privacy rule
  // is applied again to what the playlist is now.
  const AnyPlaylist fetched = co_await playlist_to_save(context, request);

  PavonaPlaylist saved;
  // Takes over just the fields that both kinds of playlist share. The entries themselves are not
  // copied, only their number.
  std::visit(
      [&saved](const auto& p) {
        saved.title = saved_title(p.title);
        saved.id = p.id;
        saved.video_count = p.video_count;
        // The time of the source's last change is kept, while created below is the moment of
        // saving.
        saved.updated = p.updated;
      },
      fetched);
  // The copy belongs to the subscriber: author holds the account that owns the playlist on this
  // server, and the source's own author is not carried over.
  saved.author = request.user->email;
  saved.created = current_time();
  saved.privacy = PlaylistPrivacy::Private;

  // The id is the table's key: a playlist is saved once on this server.
  Pg::Pool& db = context.services().database_pool();
  const bool inserted = co_await Database::Playlists::insert_new(db, saved);
  // The id was already taken. If the stored playlist is this user's, subscribing again simply
  // leads to it; if it is another account's, the answer is 409. Should it have been deleted
  // between the insert and this lookup, the user is redirected as well.
  if (!inserted) {
    const std::optional<PavonaPlaylist> stored = co_await Database::Playlists::select(db, saved.id);
    if (stored && stored->author != request.user->email)
      co_return Frontend::refusal_page(context, request, 409, "playlist_saved_by_another_account");
  }
  co_return Http::redirect(context, "/playlist?list=" + Percent::form_encode(saved.id));
}

}  // namespace Pavona::Routes::Playlists
