// GET and POST "/edit_playlist".
#include "server/pages/playlists/playlist_forms.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/playlists/playlist_form_parts.hpp"
#include "server/pages/playlists/playlist_pages.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace Pavona::Routes::Playlists {
namespace {

using Frontend::AccountRequest;
using Html::Markup;
using Html::Writer;

// Lets an owner change a playlist's title, privacy and description, and shows a page of its
// entries under the form. The GET side, edit, looks up the playlist, reads one page of entries and
// writes the form followed by the card grid. The POST side, update_playlist, checks the token and
// ownership, cleans the posted text with edited_title and edited_description, and stores it. The
// time of the last change moves only when one of the three values differs from what is stored.
constexpr std::string_view kEditView = "views/edit_playlist";
constexpr Html::Literal kButtonClass = "pure-button pure-button-secondary low-profile";

// One page of the playlist's entries; none for a page outside it or when they cannot be had
// (the form is what the page is for).
Core::Task<std::vector<PlaylistVideo>> entries_of(Pg::Pool& db, const PavonaPlaylist& playlist, std::int32_t page) {
  try {
    // Pages count from 1 and offsets from 0. With 50 entries a page, page 1 starts at 0 and page 3
    // at 100. The checked arithmetic is inside the try block, so a page number too large for it
    // gives an empty page instead of an error.
    const std::int32_t offset = checked_mul(checked_add(page, -1), kEditPageEntries);
    // Settled without the database. Page 0 gives a negative offset, and an offset equal to the
    // count is already past the last entry: with 100 entries at 50 a page, page 3 is empty.
    if (offset < 0 || offset >= playlist.video_count) co_return std::vector<PlaylistVideo>{};
    // Awaited inside the try block on purpose: returning the task unawaited would let a database
    // failure escape the handler below.
    co_return co_await Database::PlaylistVideos::select(db, playlist.id, playlist.index, kEditPageEntries, offset);
  } catch (const std::exception&) {
    co_return std::vector<PlaylistVideo>{};
  }
}

// Writes the three buttons above the fields. It must be called while the form is open, because the
// save button submits the form it stands in; cancel and delete are plain links. The list argument
// has to be encoded already.
void write_controls(Writer& out, std::string_view locale, const std::string& list) {
  out.open("div", {{"class", "h-box flexible"}}).open("div", {{"class", "flex-right button-container"}});
  out.open("div", {{"class", "pure-u"}});
  out.open("a", {{"class", kButtonClass}, {"dir", "auto"}, {"href", "/playlist?list=" + list}});
  out.element("i", {{"class", "icon ion-md-close"}}, Markup{}).raw("&nbsp;");
  out.markup(Frontend::translated(locale, "generic_button_cancel")).close("a").close("div");
  out.open("div", {{"class", "pure-u"}});
  out.open("button", {{"class", kButtonClass}, {"dir", "auto"}, {"type", "submit"}});
  out.element("i", {{"class", "icon ion-md-save"}}, Markup{}).raw("&nbsp;");
  out.markup(Frontend::translated(locale, "generic_button_save")).close("button").close("div");
  out.open("div", {{"class", "pure-u"}});
  // Opens the confirmation page by GET, so this link alone deletes nothing.
  out.open("a", {{"class", kButtonClass}, {"dir", "auto"}, {"href", "/delete_playlist?list=" + list}});
  out.element("i", {{"class", "icon ion-md-trash"}}, Markup{}).raw("&nbsp;");
  out.markup(Frontend::translated(locale, "generic_button_delete")).close("a").close("div");
  out.close("div").close("div");
}

Markup edit_view(std::string_view locale, const PavonaPlaylist& playlist, const std::string& list,
                 const std::string& token) {
  Writer out;
  // The form opens before the buttons and closes after the token, so that one submit sends the
  // title, the privacy, the description and the token together.
  out.open("form", {{"class", "pure-form"}, {"action", "/edit_playlist?list=" + list}, {"method", "post"}});
  write_controls(out, locale, list);
  out.open("div", {{"class", "h-box flexible title"}}).open("div").open("h3");
  out.open("input", {{"class", "pure-input-1"},
                     {"maxlength", "150"},
                     {"name", "title"},
                     {"type", "text"},
                     {"value", playlist.title},
                     {"dir", "auto"}});
  out.close("h3").close("div").close("div");
  out.open("div", {{"class", "h-box"}}).open("div", {{"class", "pure-u-1-1"}});
  out.open("b").element("bdi", {}, playlist.author).raw(" |\n");
  out.markup(Markup::trusted(
      I18n::translate_count(locale, "generic_videos_count", playlist.video_count, I18n::NumberFormatting::Plain)));
  out.raw(" |\n").close("b");
  out.open("select", {{"name", "privacy"}});
  // The stored privacy is passed on to be preselected, so saving without touching it keeps it.
  Parts::write_privacy_options(out, locale, playlist.privacy);
  out.close("select");
  out.close("div").close("div");
  out.open("div", {{"class", "h-box"}});
  out.element("textarea",
              {{"maxlength", "5000"},
               {"name", "description"},
               {"style", "margin-top:10px;max-width:100%;height:20vh"},
               {"class", "pure-input-1"},
               {"dir", "auto"}},
              playlist.description);
  out.close("div");
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token}});
  out.close("form");
  // Written after the form is closed: the entries that follow are not part of what is submitted.
  out.open("div", {{"class", "h-box"}}).open("hr").close("div");
  return out.take();
}

}  // namespace

// Drops the angle brackets and keeps what is between them, so "<b>Mix</b>" becomes "bMix/b". It
// does not remove whole tags.
std::string edited_title(std::string_view title) {
  std::string kept;
  // The result is never longer than the input, so one reservation is enough.
  kept.reserve(title.size());
  for (const char c : title)
    if (c != '<' && c != '>') kept += c;
  return kept;
}

// Browsers send the line breaks of a textarea as CR LF. Without the CR, "a\r\nb" is stored as
// "a\nb", and a description sent back untouched equals the stored one. Otherwise update_playlist
// would take each save of a text with several lines for a change.
std::string edited_description(std::string_view description) {
  std::string kept(description);
  std::erase(kept, '\r');
  return kept;
}

Core::Task<std::string> edit(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  const Web::QueryParams& query = context.request().query();
  const std::optional<std::string_view> list = query.get("list");
  // Other ids are turned away without a database lookup; the pages here edit only ids that begin
  // with PV.
  if (!list || list->size() < 2 || !list->starts_with("PV")) co_return Http::redirect(context, request.back);
  const std::int32_t page = page_of(query.get("page").value_or("1"));
  const std::optional<PavonaPlaylist> playlist =
      co_await Parts::owned_playlist(context.services().database_pool(), *list, *request.user);
  if (!playlist) co_return Http::redirect(context, request.back);

  // No entries is not a reason to stop: the form above them can still be used.
  const std::vector<PlaylistVideo> entries = co_await entries_of(context.services().database_pool(), *playlist, page);
  const std::string token = Frontend::form_token(context, request, "edit_playlist");
  // Encoded once for the form's addresses and the feed link. The database lookups take the plain
  // id.
  const std::string encoded_list = Percent::form_encode(*list);
  // A page with exactly kEditPageEntries entries counts as full, a shorter or empty one does not.
  // The constant is signed, hence the cast for the comparison.
  const Markup navigation =
      Frontend::Pagination::nav_numeric(request.locale, "/playlist?list=" + Percent::form_encode(playlist->id), page,
                                        entries.size() == static_cast<std::size_t>(kEditPageEntries));

  std::string title = playlist->title;
  title += " - Pavona";
  // Captures by value, so the block does not depend on this function's locals; title is moved from
  // and not used again.
  Frontend::set_header_block(context, kEditView, [title = std::move(title), encoded_list](Writer& out) {
    out.element("title", {}, title);
    out.open("link", {{"rel", "alternate"},
                      {"type", "application/rss+xml"},
                      {"title", "RSS"},
                      {"href", "/feed/playlist/" + encoded_list}});
  });
  Writer out;
  out.markup(edit_view(request.locale, *playlist, encoded_list, token));
  Frontend::write_item_grid(out, Frontend::card_options(context, request.locale), entries, navigation);
  co_return Frontend::render_layout(context, request.locale, kEditView, out.take());
}

Core::Task<std::string> update_playlist(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  const std::optional<std::string_view> list = context.request().query().get("list");
  if (!list) co_return Http::redirect(context, request.back);
  co_await Frontend::check_form_token(context, request);
  const std::optional<PavonaPlaylist> playlist =
      co_await Parts::owned_playlist(context.services().database_pool(), *list, *request.user);
  // Covers both a playlist that does not exist and one of another user: neither is told apart for
  // the sender.
  if (!playlist) co_return Http::redirect(context, request.back);

  const Web::QueryParams fields = Frontend::form_fields(context);
  const std::string title = edited_title(fields.get("title").value_or(""));
  // A form without the field counts as Public, but a value that is present and unknown is refused.
  const std::optional<PlaylistPrivacy> privacy = parse_playlist_privacy(fields.get("privacy").value_or("Public"));
  if (!privacy) co_return Frontend::refusal_page(context, request, 400, "Invalid privacy setting.");
  const std::string description = edited_description(fields.get("description").value_or(""));

  // Compares the cleaned values, not the posted ones. If a title differs from the stored one only
  // by an added "<", it is the same after cleaning and counts as unchanged.
  const bool changed =
      title != playlist->title || *privacy != playlist->privacy || description != playlist->description;
  // Saving the form untouched keeps the old time. The update below is made either way and then
  // writes the values that are already there.
  const Time updated = changed ? current_time() : playlist->updated;
  co_await Database::Playlists::update(context.services().database_pool(), playlist->id, title, *privacy, description,
                                       updated);
  co_return Http::redirect(context, "/playlist?list=" + Percent::form_encode(playlist->id));
}

}  // namespace Pavona::Routes::Playlists
