/*
 * Finds a video in the nearest place that has a usable one: the documents kept in memory, then the
 * database table, then a fresh extraction from the platform. get_shared_video shares one load
 * among concurrent callers, and load goes through the table but builds the video directly when the
 * database fails. is_reusable decides at each stage whether a found document will do. The player
 * variant takes the same path but leaves its fresh result unstored. Calls with a region bypass
 * both the kept documents and the table.
 */
#include "server/content/videos/video_cache.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/core/resource_pool.hpp"
#include "server/base/core/shared_reads.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/pg/error.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/database/videos.hpp"
#include "server/content/videos/extraction.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_document.hpp"
#include "server/content/videos/video_memory.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"

#include <boost/json/value.hpp>

#include <exception>
#include <memory>

namespace Pavona::Videos {

namespace {

namespace json = boost::json;
namespace VideosTable = Database::Videos;

ComposedHtml companion_missing_message() {
  constexpr std::string_view said =
      "Pavona companion is not available. Video playback cannot continue. If you are the administrator of "
      "this instance, install Pavona companion";
  // No link to an installation guide that is still a stand-in.
  if (Addresses::is_stand_in(Addresses::kCompanionInstallationDocsUrl)) return fill_html(std::string(said) + ".", {});
  return fill_html(std::string(said) + " following the installation instructions <a href=\"`x`\">`x`</a>",
                   Addresses::kCompanionInstallationDocsUrl);
}

// Turns an extraction's document into a Video or into the exception that callers answer with. No
// document means that the companion is missing. A "reason" is then sorted: an unavailable video is
// not found, the blocking notice becomes an information page, and other words are a refusal. A
// reason beginning with "Premieres" is let through, since an upcoming video still has a document
// worth showing.
Video video_from(std::string id, std::optional<json::object> document) {
  if (!document) throw InfoException(companion_missing_message());
  if (const json::value* reason = document->if_contains("reason")) {
    const std::string_view text = Json::as_string(*reason);
    if (text == "Video unavailable" || text == Parser::kNoSuchVideo) throw NotFoundException(std::string(text));
    const ComposedHtml blocked = Parser::blocking_notice();
    // The document holds the notice as plain text, so the comparison uses str(), while the
    // exception takes the composed HTML.
    if (text == blocked.str()) throw InfoException(blocked);
    // The platform's words are plain text: the error pages escape them, JSON carries them as they are.
    if (!text.starts_with("Premieres")) throw VideoRefusedException(std::string(text));
  }
  // The current time becomes the start of the reuse window that is_reusable measures.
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

// Three outcomes matter to through_table: a video, a row that exists but cannot be parsed, and
// neither, which means no row. The flag separates the last two, because an existing row is updated
// and a missing one is inserted.
struct StoredRow {
  std::shared_ptr<const Video> video;
  bool unreadable = false;  // a row whose `info` is not a JSON object
};

// The row of `id`. Its document is taken from the kept ones when the row is still at the
// kept version (the table then does not even send it), else parsed and kept.
Core::Task<StoredRow> read_row(Pg::Pool& db, StoredVideos& kept, const std::string& id) {
  // This is the call's own copy, so its video stays alive even if the kept entry is dropped while
  // the query runs.
  std::optional<StoredVideos::Kept> held = kept.find(id);
  std::optional<VideosTable::RowVersion> version;
  if (held) version = held->version;
  std::optional<VideosTable::StoredText> stored = co_await VideosTable::select_text(db, id, version);
  StoredRow row;
  if (!stored) {
    kept.forget(id);
    co_return row;
  }
  // A row without its text answers the version sent above, which is sent only when held is set, so
  // held can be dereferenced here.
  if (!stored->info) {
    kept.confirm(id, current_time());
    row.video = std::move(held->video);
    co_return row;
  }
  try {
    json::object info = co_await Core::parse_json_object(*stored->info);
    // The video takes the row's own update time, not the present, so reading a row does not make
    // it look fresher.
    auto video = std::make_shared<const Video>(Video{id, std::move(info), stored->version.updated});
    kept.keep(video, stored->version, stored->info->size(), current_time());
    row.video = std::move(video);
  } catch (const Json::Error&) {
    kept.forget(id);
    row.unreadable = true;
  }
  co_return row;
}

// Replaces an existing row with a fresh build. If the build or the update fails, the row is
// deleted and the error passed on, so a video that has since become unavailable does not linger in
// the table.
Core::Task<std::shared_ptr<const Video>> rebuild_row(Pg::Pool& db, VideoMemory& memory, std::string id) {
  // Dropped before the build starts, so that the old document is not handed out from memory in the
  // meantime.
  memory.stored.forget(id);
  std::exception_ptr failure;
  try {
    Video fresh = co_await fetch_video(memory, id);
    auto video = std::make_shared<const Video>(std::move(fresh));
    co_await VideosTable::update(db, *video);
    co_return video;
  } catch (...) {
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the delete has to be awaited.
    failure = std::current_exception();
  }
  co_await VideosTable::delete_(db, id);
  std::rethrow_exception(failure);
}

Core::Task<std::shared_ptr<const Video>> through_table(Pg::Pool& db, VideoMemory& memory, std::string id, bool refresh,
                                                       std::optional<std::string> region, bool force_refresh) {
  // With a region, the row is neither read nor written, so the table holds only videos built
  // without one.
  if (!region) {
    StoredRow row = co_await read_row(db, memory.stored, id);
    if (row.video && reusable_or_corrupt(*row.video, refresh, force_refresh)) co_return std::move(row.video);
    // The row exists but is stale or unreadable, so it is rebuilt in place. With no row at all,
    // control falls through to the fetch and insert below.
    if (row.video || row.unreadable) {
      std::shared_ptr<const Video> rebuilt = co_await rebuild_row(db, memory, std::move(id));
      co_return rebuilt;
    }
  }
  Video fresh = co_await fetch_video(memory, id, region);
  auto video = std::make_shared<const Video>(std::move(fresh));
  if (!region) co_await VideosTable::insert(db, *video);
  co_return video;
}

// get_shared_video's video without the memory: through the table, or built afresh when the
// database fails.
Core::Task<std::shared_ptr<const Video>> load(Pg::Pool& db, VideoMemory& memory, std::string id, bool refresh,
                                              std::optional<std::string> region, bool force_refresh) {
  try {
    // id and region are passed as copies because the fallback below still needs them. Only
    // database errors lead there; a missing or refused video passes straight to the caller.
    std::shared_ptr<const Video> video = co_await through_table(db, memory, id, refresh, region, force_refresh);
    co_return video;
  } catch (const Pg::Error&) {
  } catch (const Core::CheckoutTimeout&) {
  }
  Video fresh = co_await fetch_video(memory, std::move(id), std::move(region));
  auto video = std::make_shared<const Video>(std::move(fresh));
  co_return video;
}

// The document `extraction` builds. A player or watch-page answer of a shape the extraction
// cannot read (a Json::Error) is the platform's failure, raised as a bad answer and logged.
Core::Task<std::optional<json::object>> platform_document(Core::Task<std::optional<json::object>> extraction) {
  std::string failure;
  try {
    co_return co_await std::move(extraction);
  } catch (const Json::Error& error) {
    failure = error.what();
  }
  // Must not return, as no co_return follows it in this coroutine.
  YtBackend::raise_platform_failure(PlatformFailureException(PlatformFailureException::Cause::BadAnswer, failure));
}

}  // namespace

// The tests run from age to document version, and the first failure settles it. Age counts only
// when refresh is set, and an age of exactly kReuseWindow still passes.
bool is_reusable(const Video& video, bool refresh, bool force_refresh, Time now) {
  if (refresh && now - video.updated > kReuseWindow) return false;
  if (video_type(video) == VideoType::Scheduled) {
    const std::optional<Time> premiere = premiere_timestamp(video);
    // Once the premiere has passed, the document still describes a video to come, so it is rebuilt
    // even without refresh. With no known premiere time this test is skipped.
    if (premiere && now > *premiere) return false;
  }
  if (force_refresh) return false;
  const json::value* version = video.info.if_contains("version");
  // Only the integer 3 passes. A missing version, another number, the text "3" or 3.0 makes the
  // document unusable, so changing this number causes stored documents to be rebuilt as they are
  // requested.
  return version && version->is_int64() && version->get_int64() == 3;
}

Core::Task<std::shared_ptr<const Video>> get_shared_video(Pg::Pool& db, VideoMemory& memory, std::string id,
                                                          bool refresh, std::optional<std::string> region,
                                                          bool force_refresh) {
  // Regional calls neither use the kept documents nor join a shared build, whose key has no place
  // for a region.
  if (region) {
    std::shared_ptr<const Video> regional =
        co_await load(db, memory, std::move(id), refresh, std::move(region), force_refresh);
    co_return regional;
  }
  if (std::shared_ptr<const Video> hot = memory.stored.trusted(id, current_time());
      hot && reusable_or_corrupt(*hot, refresh, force_refresh))
    co_return hot;
  // One build (or read of the table) of a video with the same flags at a time: readers that
  // come while it runs share its video or its error.
  std::string key = id;
  // The flags are part of the key because they can lead to different results. With refresh alone
  // the key is the id, a zero byte and "r-"; the zero byte separates the id from the flags.
  key.append(1, '\0').append(1, refresh ? 'r' : '-').append(1, force_refresh ? 'f' : '-');
  auto read = [&] { return load(db, memory, id, refresh, std::nullopt, force_refresh); };
  Core::Task<std::shared_ptr<const std::shared_ptr<const Video>>> building =
      Core::shared_read(memory.builds, std::move(key), read);
  const std::shared_ptr<const std::shared_ptr<const Video>> built = co_await std::move(building);
  // Copies only the inner pointer, so all readers of one build hold the same immutable Video.
  co_return *built;
}

Core::Task<Video> get_video(Pg::Pool& db, VideoMemory& memory, std::string id, bool refresh,
                            std::optional<std::string> region, bool force_refresh) {
  std::shared_ptr<const Video> video =
      co_await get_shared_video(db, memory, std::move(id), refresh, std::move(region), force_refresh);
  // Copies the whole document, giving the caller a Video it can change without touching the shared
  // one.
  co_return *video;
}

Core::Task<Video> fetch_video(VideoMemory& memory, std::string id, std::optional<std::string> /*region*/) {
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  Core::Task<std::optional<json::object>> extraction = Parser::extract_video_info(memory, id);
  std::optional<json::object> document = co_await platform_document(std::move(extraction));
  // id is moved only now, after the extraction that was given it has finished.
  co_return video_from(std::move(id), std::move(document));
}

// Accepts a kept or stored document under fixed rules, refresh on and force_refresh off, and
// otherwise asks for the player extraction. That result is not written to the table here, and
// concurrent calls each make their own.
Core::Task<std::shared_ptr<const Video>> get_shared_player_video(Pg::Pool& db, VideoMemory& memory, std::string id,
                                                                 std::optional<std::string> region) {
  if (!region) {
    if (std::shared_ptr<const Video> hot = memory.stored.trusted(id, current_time());
        hot && reusable_or_corrupt(*hot, true, false))
      co_return hot;
    bool database_failed = false;
    StoredRow row;
    try {
      row = co_await read_row(db, memory.stored, id);
    } catch (const Pg::Error&) {
      // A database failure is only noted, and the video is then fetched as if there were no row.
      database_failed = true;
    } catch (const Core::CheckoutTimeout&) {
      database_failed = true;
    }
    // A stale row is left as it is; rebuilding it belongs to get_shared_video.
    if (!database_failed && row.video && reusable_or_corrupt(*row.video, true, false)) co_return std::move(row.video);
  }
  Video video = co_await fetch_player_video(memory, std::move(id));
  co_return std::make_shared<const Video>(std::move(video));
}

Core::Task<Video> get_player_video(Pg::Pool& db, VideoMemory& memory, std::string id,
                                   std::optional<std::string> region) {
  std::shared_ptr<const Video> video = co_await get_shared_player_video(db, memory, std::move(id), std::move(region));
  co_return *video;
}

Core::Task<Video> fetch_player_video(VideoMemory& memory, std::string id) {
  Core::Task<std::optional<json::object>> extraction = Parser::extract_player_video_info(memory, id);
  std::optional<json::object> document = co_await platform_document(std::move(extraction));
  // Goes through the same sorting as fetch_video, so a refusal raises the same exceptions on both
  // paths.
  co_return video_from(std::move(id), std::move(document));
}

}  // namespace Pavona::Videos
