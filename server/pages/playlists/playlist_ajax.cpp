// POST "/playlist_ajax": one entry of a playlist added, removed or moved.
#include "server/pages/playlists/playlist_forms.hpp"

#include "server/base/config/config.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/playlists/playlist_form_parts.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/redirect.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace Pavona::Routes::Playlists {
namespace {

using Database::PlaylistEntries::Change;
using Frontend::AccountRequest;
using Frontend::ReplyMode;

// Changes one entry of a playlist, for a script that expects JSON or for a plain form that expects
// a page. playlist_ajax settles the user, the token, the playlist and its owner in that order,
// then hands over to the function for the action. Those functions check their own parameters
// against the playlist as it was loaded, and the database call then reports as a Change whether
// the change took place. Answers is shared by all of them and turns each outcome into the reply
// mode the request asked for.
constexpr std::string_view kNoPlaylist = "Playlist does not exist.";
constexpr std::string_view kNoIndex = "Playlist does not contain index";

// One request's answers in the mode it asked for.
class Answers {
 public:
  // Keeps references to the context and the account request, so both must outlive this object. The
  // form body is read once, here, and kept for later calls of param.
  Answers(Http::Context& context, const AccountRequest& request, ReplyMode mode)
      : context_(context), request_(request), mode_(mode), fields_(Frontend::form_fields(context)) {}

  Pg::Pool& db() const { return context_.services().database_pool(); }
  Videos::VideoMemory& videos() const { return context_.services().videos(); }

  // A parameter of the query, else of the form body (the watch page's form posts its choice).
  std::optional<std::string_view> param(std::string_view name) const {
    // The query wins when both have the name. The view returned points into the request or into
    // fields_, so it must not be kept longer than this object.
    if (std::optional<std::string_view> value = context_.request().query().get(name)) return value;
    return fields_.get(name);
  }

  // Refused input: the error page, or {"error": message}.
  std::string refusal(int status, std::string_view message) const {
    if (mode_ == ReplyMode::Json) return Routing::error_json_helper(context_, status, message);
    return Frontend::error_template_helper(context_, status, message);
  }
  std::string refusal(int status, const std::exception& error) const {
    if (mode_ == ReplyMode::Json) return Routing::error_json_helper(context_, status, error);
    return Frontend::error_template_helper(context_, status, error);
  }
  // {"error": message} in either mode: what a script and a form alike get for these.
  std::string json_error(int status, std::string_view message) const {
    return Routing::error_json_helper(context_, status, message);
  }

  std::string done() const {
    // A form is sent back to where it came from; a script gets an empty JSON object as its sign of
    // success.
    if (mode_ == ReplyMode::Page) return Http::redirect(context_, request_.back);
    context_.response().set_content_type("application/json");
    return "{}";
  }

 private:
  Http::Context& context_;
  const AccountRequest& request_;
  ReplyMode mode_;
  Web::QueryParams fields_;
};

std::string limit_message(std::int32_t limit) {
  return "Playlist cannot have more than " + std::to_string(limit) + " videos";
}

// The index holds the keys of the entries, not video ids. It is the state loaded at the start of
// the request, so an entry found here can be gone by the time of the change; the database call
// reports that as NoEntry.
bool holds(const PavonaPlaylist& playlist, std::int64_t key) {
  return std::find(playlist.index.begin(), playlist.index.end(), key) != playlist.index.end();
}

// The answer of a checked change that did not happen.
std::string unchanged(const Answers& answers, Change change, std::int32_t limit) {
  // The switch has no default label, so that a compiler can warn when Change gets a new value.
  // Callers deal with Done themselves and do not come here with it. The limit is used for Full
  // alone.
  switch (change) {
    case Change::NoPlaylist: return answers.json_error(404, kNoPlaylist);
    case Change::Full: return answers.refusal(400, limit_message(limit));
    case Change::NoEntry:
    case Change::Done: break;
  }
  return answers.json_error(404, kNoIndex);
}

Core::Task<std::string> add_video(const Answers& answers, const PavonaPlaylist& playlist) {
  const std::int32_t limit = CONFIG().playlist_length_limit;
  // A negative limit is raised to 0 before the cast: -1 as a size_t would be the largest value,
  // and no playlist would ever be full. With 0 every playlist counts as full. The check comes
  // first to spare fetching a video that cannot be added.
  if (playlist.index.size() >= static_cast<std::size_t>(std::max(limit, 0)))
    co_return answers.refusal(400, limit_message(limit));
  const std::optional<std::string_view> video_id = answers.param("video_id");
  if (!video_id || video_id->empty()) co_return answers.refusal(400, "Missing video_id");

  // Turns a failed fetch into an answer. A video that does not exist is a 404 in JSON for both
  // modes; any other error is a 500 in the mode asked for.
  auto failure = [&answers](const std::exception& error) {
    if (const auto* missing = dynamic_cast<const NotFoundException*>(&error))
      return answers.json_error(404, missing->what());
    return answers.refusal(500, error);
  };
  Core::Task<Video> fetch = Videos::get_video(answers.db(), answers.videos(), std::string(*video_id));
  // Gives the video, or ends the action with the answer that failure makes of the exception.
  const Video video = co_await Http::or_halt(std::move(fetch), failure);

  PlaylistVideo entry = new_playlist_entry(video, playlist.id);
  // The limit is passed again because the playlist may have grown while the video was being
  // fetched; the size tested above is from before that wait.
  const Change change = co_await Database::PlaylistEntries::add(answers.db(), std::move(entry), limit);
  if (change != Change::Done) co_return unchanged(answers, change, limit);
  co_return answers.done();
}

// The entry key of parameter `name`; the action ends with 404 when it names no entry of the
// playlist.
std::int64_t entry_key(const Answers& answers, const PavonaPlaylist& playlist, std::string_view name) {
  const std::optional<std::string_view> text = answers.param(name);
  // Ends the action by exception, so that the functions below can use the returned key without a
  // test.
  if (!text) throw Http::Halt{answers.refusal(400, "Missing " + std::string(name))};
  const std::optional<std::int64_t> key = entry_key_of(*text);
  // Text that is no number and a number that is no entry of this playlist get the same answer,
  // since neither names anything here.
  if (!key || !holds(playlist, *key)) throw Http::Halt{answers.json_error(404, kNoIndex)};
  return *key;
}

Core::Task<std::string> remove_video(const Answers& answers, const PavonaPlaylist& playlist) {
  // Despite its name, the parameter carries an entry's key as found in the playlist's index.
  const std::int64_t key = entry_key(answers, playlist, "set_video_id");
  const Change change = co_await Database::PlaylistEntries::remove(answers.db(), key, playlist.id);
  // Removing cannot meet the limit, so 0 stands in for it; it would only appear in the message for
  // Full.
  if (change != Change::Done) co_return unchanged(answers, change, 0);
  co_return answers.done();
}

Core::Task<std::string> move_video_before(const Answers& answers, const PavonaPlaylist& playlist) {
  const std::int64_t key = entry_key(answers, playlist, "set_video_id");
  std::optional<std::int64_t> before;
  // Leaving the parameter out is allowed and passed on as no value. When it is given, it must name
  // an entry of this same playlist, like the entry being moved.
  if (answers.param("before_set_video_id")) before = entry_key(answers, playlist, "before_set_video_id");
  const Change change = co_await Database::PlaylistEntries::move_before(answers.db(), playlist.id, key, before);
  if (change != Change::Done) co_return unchanged(answers, change, 0);
  co_return answers.done();
}

}  // namespace

// Reads an entry key: "12" gives 12, and text that to_int64 rejects with a TextError gives no
// value. Other exceptions are passed on.
std::optional<std::int64_t> entry_key_of(std::string_view text) {
  try {
    return to_int64(text);
  } catch (const TextError&) {
    return std::nullopt;
  }
}

Core::Task<std::string> playlist_ajax(Http::Context& context) {
  const AccountRequest request = Frontend::read_account_request(context, "/");
  const ReplyMode mode = Frontend::reply_mode(context);
  // Gets the mode too, as the user and token checks run before Answers exists and have to refuse
  // in the right form by themselves.
  const User& user = Frontend::signed_in_user(context, request, mode);
  co_await Frontend::check_form_token(context, request, mode);
  const Answers answers(context, request, mode);

  const std::optional<std::string_view> plid = answers.param("playlist_id");
  if (!plid || plid->empty()) co_return answers.refusal(400, "A playlist ID is required");
  // Only the server's own playlists have entries to change: a platform id is not looked up.
  if (!is_own_playlist_id(*plid)) co_return answers.refusal(400, "Invalid playlist");
  const OwnedPlaylist owned = co_await Pavona::owned_playlist(context.services().database_pool(), *plid, user);
  // A playlist that does not exist is a 404. If it does exist but none was handed over, it is not
  // this user's to change, and the answer is 400.
  if (owned.claim == OwnedPlaylist::Claim::Missing) co_return answers.json_error(404, kNoPlaylist);
  if (!owned.playlist) co_return answers.refusal(400, "Invalid user");
  // Refers into owned, which stays in this coroutine's frame until the action has finished.
  const PavonaPlaylist& stored = *owned.playlist;

  // Read from the query alone, unlike the other parameters, which may also come from the form
  // body.
  const std::optional<std::string_view> action = context.request().query().get("action");
  if (!action) co_return answers.json_error(400, "Missing action");
  // The actions are awaited here and not returned as tasks: they hold references to answers and
  // stored, which live only as long as this function.
  if (*action == "add_video") co_return co_await add_video(answers, stored);
  if (*action == "remove_video") co_return co_await remove_video(answers, stored);
  if (*action == "move_video_before") co_return co_await move_video_before(answers, stored);
  co_return answers.json_error(400, "Unsupported action " + std::string(*action));
}

}  // namespace Pavona::Routes::Playlists
