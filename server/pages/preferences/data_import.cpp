#include "server/pages/preferences/data_import.hpp"

#include "lib/json/error.hpp"
#include "lib/xml/error.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/core/log.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/multipart.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/transfer/import.hpp"
#include "server/content/transfer/newpipe_database.hpp"
#include "server/content/transfer/outside_exports.hpp"
#include "server/content/transfer/zip_entry.hpp"
#include "server/content/users/users.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/redirect.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace Pavona::Frontend {

namespace {

namespace Import = Users::Import;

constexpr std::string_view kImportedDescription =
    "This is the default description of an imported playlist. Feel Free to change it as you see fit.";
constexpr std::array<std::string_view, 4> kXmlTypes = {"application/xml", "text/xml", "text/x-opml", "text/x-opml+xml"};

// A file of the upload with what its kind reads of it.
struct Upload {
  std::string_view filename;
  std::string_view content_type;
  std::string_view body;
  // The channels the upload's earlier files fetched: the fetch limit holds for the upload.
  std::size_t* fetched;

  // The text after the last "." (the whole name without one).
  std::string_view extension() const {
    const std::size_t dot = filename.rfind('.');
    return dot == std::string_view::npos ? filename : filename.substr(dot + 1);
  }
  // The text before the first ".".
  std::string_view stem() const { return filename.substr(0, filename.find('.')); }
  bool json() const { return extension() == "json" || content_type == "application/json"; }
  bool csv() const { return extension() == "csv" || content_type == "text/csv"; }
  bool opml() const {
    return std::find(kXmlTypes.begin(), kXmlTypes.end(), content_type) != kXmlTypes.end() || extension() == "xml" ||
           extension() == "opml";
  }
};

// Runs a reader of the file away from the loop when the file is large.
template <class Read>
Core::Task<std::vector<std::string>> read_ids(std::string_view body, Read read) {
  auto run = [body, read] { return read(body); };
  co_return co_await Core::parse_off_loop(body.size(), std::move(run));
}

// What a kind made of its file: stored, or refused with a message.
using Outcome = std::optional<I18n::Key>;

Core::Task<Outcome> import_subscriptions(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                         Process::NotificationQueue& notices, const User& user, const Upload& upload) {
  std::vector<std::string> ids;
  if (upload.opml()) {
    ids = co_await read_ids(upload.body, Import::opml_channel_ids);
  } else if (upload.json()) {
    ids = co_await read_ids(upload.body, Import::json_channel_ids);
  } else if (upload.csv()) {
    ids = co_await read_ids(upload.body, Import::csv_channel_ids);
  } else {
    co_return I18n::Key("Invalid subscription file uploaded");
  }
  co_await Import::merge_subscriptions(platform, db, notices, user.email, user.subscriptions, std::move(ids),
                                       upload.fetched);
  co_return std::nullopt;
}

Core::Task<Outcome> import_playlist(Pg::Pool& db, Videos::VideoMemory& memory, const User& user, const Upload& upload) {
  if (!upload.csv()) co_return I18n::Key("Invalid playlist file uploaded");
  const std::vector<std::string> ids = co_await read_ids(upload.body, [](std::string_view body) {
    return Import::playlist_csv_video_ids(body, std::numeric_limits<std::size_t>::max());
  });
  // Refused before anything is fetched or stored.
  const std::int32_t limit = CONFIG().playlist_length_limit;
  if (ids.size() > static_cast<std::size_t>(std::max(limit, 0)))
    throw InfoException("Playlist cannot have more than " + std::to_string(limit) + " videos");
  const PavonaPlaylist playlist = co_await create_playlist(db, upload.stem(), PlaylistPrivacy::Private, user);
  co_await Database::Playlists::update_description(db, kImportedDescription, playlist.id);
  for (const std::string& id : ids) {
    std::optional<Video> video;
    try {
      video = co_await Videos::get_video(db, memory, id);
    } catch (const std::exception&) {
      continue;  // a video the platform does not give is left out
    }
    co_await Database::PlaylistEntries::add(db, new_playlist_entry(*video, playlist.id));
  }
  co_return std::nullopt;
}

Core::Task<Outcome> import_watch_history(Pg::Pool& db, const User& user, const Upload& upload) {
  if (!upload.json()) co_return I18n::Key("Invalid watch history file uploaded");
  std::vector<std::string> ids = co_await read_ids(upload.body, [](std::string_view body) {
    return Import::history_to_merge(Import::watch_history_video_ids(body));
  });
  co_await Import::merge_watch_history(db, user.email, std::move(ids));
  co_return std::nullopt;
}

Core::Task<Outcome> import_freetube(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                    Process::NotificationQueue& notices, const User& user, const Upload& upload) {
  std::vector<std::string> ids = co_await read_ids(upload.body, Import::freetube_channel_ids);
  co_await Import::merge_subscriptions(platform, db, notices, user.email, user.subscriptions, std::move(ids),
                                       upload.fetched);
  co_return std::nullopt;
}

// The channel id of a user page, or nothing when the platform does not name one.
Core::Task<std::optional<std::string>> resolve_user(YtBackend::YoutubeConnectionPool& platform,
                                                    const std::string& name) {
  const boost::json::object answer =
      co_await YoutubeAPI::resolve_url(platform, std::string(Addresses::kPlatformWebOrigin) + "/user/" + name);
  const boost::json::value* id = nullptr;
  if (const boost::json::value* endpoint = answer.if_contains("endpoint"); endpoint && endpoint->is_object()) {
    if (const boost::json::value* browse = endpoint->as_object().if_contains("browseEndpoint");
        browse && browse->is_object())
      id = browse->as_object().if_contains("browseId");
  }
  if (!id || !id->is_string() || !Import::is_channel_id(id->as_string())) co_return std::nullopt;
  co_return std::string(id->as_string());
}

Core::Task<Outcome> import_newpipe_subscriptions(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                 Process::NotificationQueue& notices, const User& user,
                                                 const Upload& upload) {
  const std::string_view body = upload.body;
  auto read = [body] { return Import::newpipe_subscriptions(body); };
  Import::NewPipeSubscriptions found = co_await Core::parse_off_loop(body.size(), std::move(read));
  // Each user page costs a platform call before the merge's own fetches.
  Import::check_fetches(*upload.fetched + found.channel_ids.size() + found.user_names.size());
  *upload.fetched += found.user_names.size();
  for (const std::string& name : found.user_names) {
    if (std::optional<std::string> id = co_await resolve_user(platform, name))
      found.channel_ids.push_back(std::move(*id));
  }
  co_await Import::merge_subscriptions(platform, db, notices, user.email, user.subscriptions,
                                       std::move(found.channel_ids), upload.fetched);
  co_return std::nullopt;
}

// Imports one file of `kind` with what it needs of `services`: the pool, the video memory the
// playlists' videos are read through, and the queue that announces the new videos of the
// channels subscribed to.
Core::Task<Outcome> import_file(const Process::Services& services, std::string_view kind, const User& user,
                                const Upload& upload) {
  Pg::Pool& db = services.database_pool();
  if (kind == "import_pavona") {
    co_await Import::from_pavona(services.platform_client_pool(), db, services.videos(), services.notifications(), user,
                                 std::string(upload.body));
    co_return std::nullopt;
  }
  if (kind == "import_youtube")
    co_return co_await import_subscriptions(services.platform_client_pool(), db, services.notifications(), user,
                                            upload);
  if (kind == "import_youtube_pl") co_return co_await import_playlist(db, services.videos(), user, upload);
  if (kind == "import_youtube_wh") co_return co_await import_watch_history(db, user, upload);
  if (kind == "import_freetube")
    co_return co_await import_freetube(services.platform_client_pool(), db, services.notifications(), user, upload);
  if (kind == "import_newpipe_subscriptions")
    co_return co_await import_newpipe_subscriptions(services.platform_client_pool(), db, services.notifications(), user,
                                                    upload);
  if (kind == "import_newpipe") {
    const bool read = co_await Import::from_newpipe(services.platform_client_pool(), db, services.notifications(), user,
                                                    std::string(upload.body));
    co_return read ? Outcome() : Outcome(I18n::Key("Invalid NewPipe archive uploaded"));
  }
  co_return std::nullopt;
}

// The message a kind's refusal of its file shows: the file is the user's mistake.
I18n::Key refusal_message(std::string_view kind) {
  if (kind == "import_youtube_pl") return "Invalid playlist file uploaded";
  if (kind == "import_youtube_wh") return "Invalid watch history file uploaded";
  if (kind == "import_newpipe") return "Invalid NewPipe archive uploaded";
  return "Invalid subscription file uploaded";
}

// The status that refuses a file for `error`: 415 when the file is not of the form its kind
// reads (text that is no JSON, XML or CSV, or nests or expands past the readers' bounds, a
// document of another shape, a playlist without rows, a damaged archive, a NewPipe database
// that SQLite cannot read or that holds more than the import takes), 413 when it unpacks past
// what the server takes; 0 for an error that is not the file's.
int file_refusal_status(const std::exception& error) {
  if (dynamic_cast<const Users::ArchiveEntryTooLarge*>(&error)) return 413;
  if (dynamic_cast<const ::Json::Error*>(&error) || dynamic_cast<const ::Xml::Error*>(&error) ||
      dynamic_cast<const std::invalid_argument*>(&error) || dynamic_cast<const Users::NewPipeDatabaseError*>(&error) ||
      dynamic_cast<const Users::ArchiveDamaged*>(&error))
    return 415;
  return 0;
}

// A file refused: the status and the kind's message.
struct Refusal {
  int status;
  I18n::Key message;
};

// import_file, a file refused with the kind's message (file_refusal_status).
Core::Task<std::optional<Refusal>> import_checked(const Process::Services& services, std::string_view kind,
                                                  const User& user, const Upload& upload) {
  int status = 0;
  try {
    const Outcome refused = co_await import_file(services, kind, user, upload);
    if (!refused) co_return std::nullopt;
    co_return Refusal{415, *refused};
  } catch (const std::exception& error) {
    status = file_refusal_status(error);
    if (status == 0) throw;
    if (Core::log_enabled(Core::LogLevel::Info))
      Core::write_log(Core::LogLevel::Info, "data_control: " + std::string(kind) + " refused: " + error.what());
  }
  co_return Refusal{status, refusal_message(kind)};
}

bool is_import_kind(std::string_view name) {
  return name == "import_pavona" || name == "import_youtube" || name == "import_youtube_pl" ||
         name == "import_youtube_wh" || name == "import_freetube" || name == "import_newpipe_subscriptions" ||
         name == "import_newpipe";
}

// Whether the head of the first part of a body that begins with `start` has come and names
// another field than the token, or a file: no token leads that body, whatever follows.
bool another_part_leads(std::string_view start, std::string_view boundary) {
  const std::size_t head_end = start.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return false;
  // The first part's head alone, with an empty content, closed as a whole body is.
  std::string head(start.substr(0, head_end + 4));
  head += "\r\n--";
  head += boundary;
  head += "--";
  try {
    const std::vector<Web::MultipartPart> parts = Web::read_multipart(head, boundary);
    return parts.empty() || parts.front().name != "csrf_token" || !parts.front().filename.empty();
  } catch (const Web::MultipartError&) {
    return true;
  }
}

}  // namespace

Core::Task<void> check_upload_token(Http::Context& ctx, const AccountRequest& request) {
  std::string boundary;
  try {
    boundary = Web::multipart_boundary(ctx.request().headers().get("Content-Type").value_or(""));
  } catch (const Web::MultipartError&) {
    throw Http::Halt{refusal_page(ctx, request, 400, "Uploaded data could not be read")};
  }
  const std::string& body = ctx.request().body();
  std::optional<std::string> token;
  // As the body's start arrives, until its first part is whole, kUploadTokenBytes have come or
  // the body has ended.
  while (body.size() < kUploadTokenBytes) {
    const std::size_t had = body.size();
    if (!co_await ctx.read_body_start(kUploadTokenBytes)) throw Http::Halt{};
    if (body.size() == had) break;
    token = Web::leading_multipart_field(body, boundary, "csrf_token");
    if (token || another_part_leads(body, boundary)) break;
  }
  co_await check_posted_token(ctx, request, std::move(token));
}

Core::Task<std::string> import_uploads(Http::Context& ctx, const AccountRequest& request) {
  const Http::Request& http = ctx.request();
  std::vector<Web::MultipartPart> parts;
  try {
    const std::string boundary = Web::multipart_boundary(http.headers().get("Content-Type").value_or(""));
    parts = Web::read_multipart(http.body(), boundary);
  } catch (const Web::MultipartError&) {
    co_return refusal_page(ctx, request, 400, "Uploaded data could not be read");
  }
  Pg::Pool& db = ctx.services().database_pool();
  User user = *request.user;
  std::size_t fetched = 0;
  for (const Web::MultipartPart& part : parts) {
    if (part.body.empty() || !is_import_kind(part.name)) continue;
    // A view of the part's own text: value_or would hand back a copy that dies at the `;`.
    const std::string_view content_type = part.content_type ? std::string_view(*part.content_type) : "";
    const Upload upload{part.filename, content_type, part.body, &fetched};
    std::optional<Refusal> refusal;
    try {
      refusal = co_await import_checked(ctx.services(), part.name, user, upload);
    } catch (const Import::ImportTooLarge& error) {
      // More than the server fetches for one import: the user's upload, refused with its count.
      co_return error_template_helper(ctx, 413, error);
    }
    if (refusal) co_return refusal_page(ctx, request, refusal->status, refusal->message);
    // The next file starts from what this one stored.
    user = co_await Database::Users::select_existing(db, user.email);
  }
  co_return Http::redirect(ctx, request.back);
}

}  // namespace Pavona::Frontend
