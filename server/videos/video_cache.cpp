/*
 * Serves videos from the videos table or a fresh extraction, keeping parsed documents to spare a
 * second parse. get_shared_video goes through through_table, where read_row finds the stored
 * document, is_reusable judges it and rebuild_row replaces a rejected or unreadable one; when the
 * database itself fails, the video is fetched without it. video_from turns the extraction's
 * outcome into a video or an error. A region bypasses the stored rows, and get_player_video reads
 * them but does not store what it fetches.
 */
#include "server/videos/video_cache.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "server/addresses/outside_addresses.hpp"
#include "server/core/json_parse.hpp"
#include "server/core/resource_pool.hpp"
#include "server/database/videos.hpp"
#include "server/errors/exceptions.hpp"
#include "server/pg/error.hpp"
#include "server/text/clock.hpp"
#include "server/text/composed_html.hpp"
#include "server/text/text_errors.hpp"
#include "server/videos/extraction.hpp"
#include "server/videos/stored_videos.hpp"
#include "server/videos/video_accessors.hpp"
#include "server/videos/video_document.hpp"

#include <boost/json/value.hpp>

#include <exception>
#include <memory>

namespace Pavona::Videos {

namespace {

namespace json = boost::json;
namespace VideosTable = Database::Videos;

ComposedHtml companion_missing_message() {
  return fill_html(
      "Pavona companion is not available. Video playback cannot continue. If you are the administrator of "
      "this instance, install Pavona companion following the installation instructions <a href=\"`x`\">`x`</a>",
      Addresses::kCompanionInstallationDocsUrl);
}

Video video_from(std::string id, std::optional<json::object> document) {
  if (!document) throw InfoException(companion_missing_message());
  // A reason ends the request with an error unless it begins with "Premieres", so a video with an
  // announced premiere is still returned.
  if (const json::value* reason = document->if_contains("reason")) {
    const std::string_view text = Json::as_string(*reason);
    if (text == "Video unavailable") throw NotFoundException(std::string(text));
    const ComposedHtml blocked = Parser::blocking_notice();
    // The blocking notice is itself markup, so it is recognised by its text and thrown as composed
    // HTML again rather than as plain text that would be escaped.
    if (text == blocked.str()) throw InfoException(blocked);
    // The platform's words are plain text: the error pages escape them, JSON carries them as they are.
    if (!text.starts_with("Premieres")) throw InfoException(std::string(text));
  }
  return Video{std::move(id), std::move(*document), current_time()};
}

// A stored document that cannot be read is as good as no document: it is rebuilt.
bool reusable_or_corrupt(const Video& video, bool refresh, bool force_refresh) {
  try {
    return is_reusable(video, refresh, force_refresh, current_time());
  } catch (const Json::Error&) {
    return false;
  } catch (const TextError&) {
    return false;
  }
}

// Three outcomes: `video` set for a readable row, `unreadable` for a broken one, and neither for
// no row, which tells through_table to insert instead of rebuild.
struct StoredRow {
  std::shared_ptr<const Video> video;
  bool unreadable = false;  // a row whose `info` is not a JSON object
};

// The row of `id`. Its document is taken from the kept ones when the row is still at the
// kept version (the table then does not even send it), else parsed and kept.
Core::Task<StoredRow> read_row(Pg::Pool& db, const std::string& id) {
  StoredVideos& kept = STORED_VIDEOS();
  // An own copy, so the held video outlasts an entry dropped while the database is awaited.
  std::optional<StoredVideos::Kept> held = kept.find(id);
  std::optional<VideosTable::RowVersion> version;
  if (held) version = held->version;
  std::optional<VideosTable::StoredText> stored = co_await VideosTable::select_text(db, id, version);
  StoredRow row;
  if (!stored) {
    kept.forget(id);
    co_return row;
  }
  // No text means the row is still at the version sent above, so `held` has a value here.
  if (!stored->info) {
    row.video = std::move(held->video);
    co_return row;
  }
  try {
    json::object info = co_await Core::parse_json_object(*stored->info);
    // The time of the row, not of the reading, so that is_reusable measures the document's real
    // age.
    auto video = std::make_shared<const Video>(Video{id, std::move(info), stored->version.updated});
    kept.keep(video, stored->version, stored->info->size());
    row.video = std::move(video);
  } catch (const Json::Error&) {
    kept.forget(id);
    row.unreadable = true;
  }
  co_return row;
}

Core::Task<std::shared_ptr<const Video>> rebuild_row(Pg::Pool& db, std::string id) {
  STORED_VIDEOS().forget(id);
  std::exception_ptr failure;
  try {
    Video fresh = co_await fetch_video(id);
    auto video = std::make_shared<const Video>(std::move(fresh));
    co_await VideosTable::update(db, *video);
    co_return video;
  } catch (...) {
    // A catch block cannot co_await, so the exception is kept and the row deleted afterwards; the
    // caller gets the original failure once the row is gone.
    failure = std::current_exception();
  }
  co_await VideosTable::delete_(db, id);
  std::rethrow_exception(failure);
}

Core::Task<std::shared_ptr<const Video>> through_table(Pg::Pool& db, std::string id, bool refresh,
                                                       std::optional<std::string> region, bool force_refresh) {
  if (!region) {
    StoredRow row = co_await read_row(db, id);
    if (row.video && reusable_or_corrupt(*row.video, refresh, force_refresh)) co_return std::move(row.video);
    if (row.video || row.unreadable) {
      std::shared_ptr<const Video> rebuilt = co_await rebuild_row(db, std::move(id));
      co_return rebuilt;
    }
  }
  // Reached when no row exists or a region is given; the answer for a region is not inserted,
  // since rows are found by id alone.
  Video fresh = co_await fetch_video(id, region);
  auto video = std::make_shared<const Video>(std::move(fresh));
  if (!region) co_await VideosTable::insert(db, *video);
  co_return video;
}

}  // namespace

bool is_reusable(const Video& video, bool refresh, bool force_refresh, Time now) {
  // Age counts only on a refresh; without one a document of any age passes this step.
  if (refresh && now - video.updated > kReuseWindow) return false;
  if (video_type(video) == VideoType::Scheduled) {
    const std::optional<Time> premiere = premiere_timestamp(video);
    // Once the premiere has passed, the stored document still describes a scheduled video, so it
    // has to be fetched again.
    if (premiere && now > *premiere) return false;
  }
  if (force_refresh) return false;
  const json::value* version = video.info.if_contains("version");
  return version && version->is_int64() && version->get_int64() == 3;
}

Core::Task<std::shared_ptr<const Video>> get_shared_video(Pg::Pool& db, std::string id, bool refresh,
                                                          std::optional<std::string> region, bool force_refresh) {
  try {
    // `id` and `region` are copied in, because the fetch below needs them again after a database
    // failure. Errors of the extraction itself are not caught and reach the caller.
    std::shared_ptr<const Video> video = co_await through_table(db, id, refresh, region, force_refresh);
    co_return video;
  } catch (const Pg::Error&) {
  } catch (const Core::CheckoutTimeout&) {
  }
  Video fresh = co_await fetch_video(std::move(id), std::move(region));
  auto video = std::make_shared<const Video>(std::move(fresh));
  co_return video;
}

Core::Task<Video> get_video(Pg::Pool& db, std::string id, bool refresh, std::optional<std::string> region,
                            bool force_refresh) {
  std::shared_ptr<const Video> video =
      co_await get_shared_video(db, std::move(id), refresh, std::move(region), force_refresh);
  co_return *video;
}

Core::Task<Video> fetch_video(std::string id, std::optional<std::string> /*region*/) {
  std::optional<json::object> document = co_await Parser::extract_video_info(id);
  co_return video_from(std::move(id), std::move(document));
}

Core::Task<Video> get_player_video(Pg::Pool& db, std::string id, std::optional<std::string> region) {
  if (!region) {
    bool database_failed = false;
    StoredRow row;
    try {
      row = co_await read_row(db, id);
    } catch (const Pg::Error&) {
      database_failed = true;
    } catch (const Core::CheckoutTimeout&) {
      database_failed = true;
    }
    if (!database_failed && row.video && reusable_or_corrupt(*row.video, true, false)) co_return *row.video;
  }
  // The result is not inserted: finish_document gives it version 3 as well, so a stored copy would
  // later pass for the full document.
  Video video = co_await fetch_player_video(std::move(id));
  co_return video;
}

Core::Task<Video> fetch_player_video(std::string id) {
  std::optional<json::object> document = co_await Parser::extract_player_video_info(id);
  co_return video_from(std::move(id), std::move(document));
}

}  // namespace Pavona::Videos
