/*
 * Refreshes a channel's videos from the platform and stores them, sending a notification for each
 * newly inserted one. fetch_channel reads the channel's feed, completes its entries from the first
 * page of the videos tab and can go on through later pages. get_channel puts a freshness check
 * before that and stores the channel's record after it. The batch functions run get_channel for
 * many ids at once through run_batch, whose workers share one Batch record and wake the waiting
 * coroutine through its event.
 */
#include "server/content/channels/channel_refresh.hpp"

#include "lib/percent/percent.hpp"
#include "lib/xml/characters.hpp"
#include "lib/xml/document.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/video_notification.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/channels/tabs.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/videos/rfc3339.hpp"
#include "server/platform/extractors/extract_off_loop.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/page.hpp"

#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Pavona {

namespace {

using Core::LogLevel;
using Core::Task;

// XPath 1.0 matches an unprefixed name only outside any namespace, so the feed's Atom elements
// need a prefix here although the feed itself may write them without one.
const Xml::Namespaces kFeed = {{"default", "http://www.w3.org/2005/Atom"},
                               {"media", "http://search.yahoo.com/mrss/"},
                               {"yt", "http://www.youtube.com/xml/schemas/2015"}};

// A full store of the notification queue would stop a refresh for good; a refresh gives up
// after this long instead.
constexpr std::chrono::minutes kNotificationWait{5};
constexpr std::chrono::hours kFreshFor{48};

// The text of an element every entry must have. The exception it throws for a missing one ends the
// entry loop in read_feed.
std::string required(const Xml::Node& entry, const char* path) {
  const std::optional<Xml::Node> node = entry.xpath_first(path, kFeed);
  if (!node) throw std::invalid_argument(std::string("Channel feed entry without ") + path);
  return node->text();
}

// A missing group, statistics element or attribute counts as 0 views.
std::int64_t views_of(const Xml::Node& entry) {
  const std::optional<Xml::Node> statistics = entry.xpath_first("media:group/media:community/media:statistics", kFeed);
  if (!statistics) return 0;
  const std::optional<std::string> views = statistics->attribute("views");
  if (!views) return 0;
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(views->data(), views->data() + views->size(), count);
  // The whole attribute has to be a number: "12a" stops the parse at "a" and gives 0, as does a
  // count beyond 64 bits.
  return error == std::errc() && end == views->data() + views->size() ? count : 0;
}

std::int64_t unix_seconds(Time time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Writes one video and announces it only when the row is new, so that repeated refreshes do not
// notify about the same video again.
Task<void> store(Pg::Pool& db, Process::NotificationQueue& notices, const ChannelVideo& video) {
  Core::log(LogLevel::Trace,
            [&] { return "fetch_channel: " + video.ucid + " : video " + video.id + " : Updating or inserting video"; });
  const bool inserted = co_await Database::ChannelVideos::insert(db, video);
  if (!inserted) {
    Core::log(LogLevel::Trace, [&] { return "fetch_channel: " + video.ucid + " : video " + video.id + " : Updated"; });
    co_return;
  }
  Core::log(LogLevel::Trace, [&] {
    return "fetch_channel: " + video.ucid + " : video " + video.id + " : Inserted, updating subscriptions";
  });
  Process::VideoNotification notice{video.id, video.ucid, unix_seconds(video.published)};
  // The deadline starts at this call, so each video gets the full wait of its own.
  co_await notices.send(std::move(notice), Core::after(kNotificationWait));
}

// The result points into `page`, which the caller must keep alive; null when the page does not
// list the video.
const SearchVideo* find_video(const ExtractedItems& page, std::string_view id) {
  for (const ListingItem& item : page.items) {
    if (const auto* video = std::get_if<SearchVideo>(&item); video && video->id == id) return video;
  }
  return nullptr;
}

// The initializers follow the field order of ChannelVideo. `now` becomes the update time, as a
// listed item brings none of its own.
ChannelVideo from_item(const SearchVideo& video, Time now) {
  return ChannelVideo{video.id,
                      video.title,
                      video.published,
                      now,
                      video.ucid,
                      video.author,
                      video.length_seconds,
                      has_badges(video.badges, VideoBadges::LiveNow),
                      video.premiere_timestamp,
                      video.views};
}

// `author` and `ucid` are held by reference across the awaits, so the caller must keep both alive
// until the task is done.
Task<ExtractedItems> tab_page(YtBackend::YoutubeConnectionPool& platform, std::string token, const std::string& author,
                              const std::string& ucid) {
  boost::json::object answer = co_await YoutubeAPI::browse(platform, std::move(token));
  // Read on the blocking pool, as a channel's tabs are (extract_items_off_loop).
  Task<ExtractedItems> reading = extract_items_off_loop(std::move(answer), author, ucid);
  ExtractedItems extracted = co_await std::move(reading);
  co_return extracted;
}

// What a channel's feed says: its title (none: no channel) and its entries in order, up to the
// first that cannot be read, whose error then follows them.
struct FeedEntries {
  std::optional<std::string> author;
  std::vector<ChannelVideo> videos;
  // Null when every entry was read.
  std::exception_ptr failure;
};

// Two kinds of failure are kept apart: a body that cannot be parsed throws from here, while a bad
// entry ends the list and is handed back in `failure`.
FeedEntries read_feed(const std::string& body) {
  // Read leniently: a control character an uploader typed does not cost the channel its videos.
  const Xml::Document document = Xml::Document::parse_xml(Xml::valid_characters(body));
  const std::optional<Xml::Node> title = document.xpath_first("//default:feed/default:title", kFeed);
  FeedEntries feed;
  if (!title) return feed;
  feed.author = title->text();
  // An entry joins the list only after its last field was read, so no half-read video gets in. If
  // the fourth entry lacks its id, the result is three videos and the error.
  try {
    for (const Xml::Node& entry : document.xpath_nodes("//default:feed/default:entry", kFeed)) {
      ChannelVideo video;
      video.id = required(entry, "yt:videoId");
      video.title = required(entry, "default:title");
      video.published = Videos::parse_rfc3339(required(entry, "default:published"));
      video.updated = Videos::parse_rfc3339(required(entry, "default:updated"));
      video.author = required(entry, "default:author/default:name");
      video.ucid = required(entry, "yt:channelId");
      video.views = views_of(entry);
      feed.videos.push_back(std::move(video));
    }
  } catch (...) {
    feed.failure = std::current_exception();
  }
  return feed;
}

// Walks the videos tab page by page and stores what it lists, until a page is short or names no
// successor.
Task<void> pull_all(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db, Process::NotificationQueue& notices,
                    const std::string& ucid, const std::string& author, std::string first_token,
                    std::optional<std::string> next) {
  std::string token = next ? std::move(*next) : std::move(first_token);
  while (true) {
    ExtractedItems page = co_await tab_page(platform, token, author, ucid);
    std::size_t videos = 0;
    for (const ListingItem& item : page.items) {
      const auto* video = std::get_if<SearchVideo>(&item);
      if (!video) continue;
      // Counted before the age check, so a full page with a just published video does not look
      // like a short one and end the walk.
      ++videos;
      // Taken anew for each video, as storing the ones before it can take time. A video published
      // 30 seconds ago is skipped, one of two minutes is stored; a publish time still ahead gives
      // a negative age and is skipped too.
      const Time now = current_time();
      // Just published: the platform may still change it; a later refresh stores it.
      if (now - video->published <= std::chrono::minutes(1)) continue;
      co_await store(db, notices, from_item(*video, now));
    }
    // Fewer than 25 videos is taken as the last page even if a continuation is given. The check
    // also guarantees the token that is moved out below.
    if (videos < 25 || !page.continuation) co_return;
    // Spaces out the requests to the platform during a long walk.
    co_await Core::sleep(std::chrono::milliseconds(500));
    token = std::move(*page.continuation);
  }
}

}  // namespace

// Stores the channel's videos but not the channel itself: the record is only returned, and
// get_channel writes it. An exception on the way leaves the videos stored so far in place.
Task<PavonaChannel> fetch_channel(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                  Process::NotificationQueue& notices, std::string ucid, bool pull_all_videos) {
  Core::log(LogLevel::Debug, [&] { return "fetch_channel: " + ucid; });
  Core::log(LogLevel::Trace,
            [&] { return "fetch_channel: " + ucid + " : pull_all_videos = " + (pull_all_videos ? "true" : "false"); });

  Core::log(LogLevel::Trace, [&] { return "fetch_channel: " + ucid + " : Downloading RSS feed"; });
  // Encoded so that no character of the id can end the parameter or start another one.
  std::string feed_target = "/feeds/videos.xml?channel_id=" + Percent::form_encode(ucid);
  YoutubeAPI::Page feed = co_await YoutubeAPI::get_page(platform, std::move(feed_target));
  // The platform answers the feed of a channel it no longer has with 404 and an HTML page
  // that is no well-formed XML; read as XML it would look like a passing fault.
  if (feed.status == 404) throw InfoException("Deleted or invalid channel");
  Core::log(LogLevel::Trace, [&] { return "fetch_channel: " + ucid + " : Parsing RSS feed"; });
  // Read on the blocking pool: a feed's document and its entries can take milliseconds. The job
  // owns the body and frees the document there; the entries come back to the loop when this
  // coroutine resumes, which stores them in the feed's order as before.
  auto reading = [body = std::move(feed.body)] { return read_feed(body); };
  FeedEntries entries = co_await Core::run_blocking(std::move(reading));
  if (!entries.author) throw InfoException("Deleted or invalid channel");
  const std::string author = std::move(*entries.author);
  const bool auto_generated = author.ends_with(" - Topic") || author == "Popular on YouTube" || author == "Music" ||
                              author == "Sports" || author == "Gaming";
  Core::log(LogLevel::Trace, [&] {
    return "fetch_channel: " + ucid + " : author = " + author + ", auto_generated = " + (auto_generated ? "true" : "");
  });

  Core::log(LogLevel::Trace, [&] { return "fetch_channel: " + ucid + " : Downloading channel videos page"; });
  const std::string first_token = Channel::Tabs::make_initial_videos_ctoken(ucid, "newest");
  // Fetched before anything is stored, because the feed reader sets no length, live state or
  // premiere time. If this request fails, no video of this refresh has been written.
  ExtractedItems first_page = co_await tab_page(platform, first_token, author, ucid);

  Core::log(LogLevel::Trace, [&] { return "fetch_channel: " + ucid + " : Extracting videos from channel RSS feed"; });
  for (ChannelVideo& video : entries.videos) {
    // An entry the first page does not list keeps the default values of these three fields and is
    // stored all the same.
    if (const SearchVideo* listed = find_video(first_page, video.id)) {
      video.length_seconds = listed->length_seconds;
      video.live_now = has_badges(listed->badges, VideoBadges::LiveNow);
      video.premiere_timestamp = listed->premiere_timestamp;
    }
    co_await store(db, notices, video);
  }
  // Raised only now, so that the entries before the unreadable one are stored first. The refresh
  // still counts as failed: no further pages are pulled and no record is returned.
  if (entries.failure) std::rethrow_exception(entries.failure);

  if (pull_all_videos)
    co_await pull_all(platform, db, notices, ucid, author, first_token, std::move(first_page.continuation));
  co_return PavonaChannel{ucid, author, current_time(), false, std::nullopt};
}

// Gives the stored record while it is fresh and refreshes the channel otherwise.
Task<PavonaChannel> get_channel(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                Process::NotificationQueue& notices, std::string ucid) {
  std::optional<PavonaChannel> stored = co_await Database::Channels::select(db, ucid);
  // A record 47 hours old is returned as it is, one 49 hours old is fetched again; exactly 48
  // hours is still fresh.
  if (stored && current_time() - stored->updated <= kFreshFor) co_return std::move(*stored);
  PavonaChannel channel = co_await fetch_channel(platform, db, notices, std::move(ucid), false);
  // Written only after the refresh succeeded. A failed one leaves an old record with its old time,
  // so the next call tries again.
  co_await Database::Channels::insert(db, channel);
  co_return channel;
}

namespace {

// Has to match the message fetch_channel throws, since run_batch tells a missing channel from
// other failures by this text alone.
constexpr std::string_view kDeletedChannel = "Deleted or invalid channel";

// get_channel for each id, at most kChannelBatchWidth at once: each id's outcome in the order
// of `ucids`, and the ids that succeeded in the order they finished.
struct BatchOutcome {
  std::vector<ChannelCheck> checks;
  std::vector<std::string> found;
};

Task<BatchOutcome> run_batch(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                             Process::NotificationQueue& notices, std::vector<std::string> ucids) {
  // The workers run beside this coroutine and report here; it returns only once every worker
  // has finished, so they may refer to its frame.
  struct Batch {
    BatchOutcome outcome;
    // Workers started and not yet done; this is what the batch width limits.
    std::size_t running = 0;
    // Compared with the number of ids to know when the last worker is done.
    std::size_t finished = 0;
    Core::Event changed;
  };
  // Shared because a worker's own copy can outlive this coroutine's: the last one may still be
  // leaving its frame when the result is returned.
  auto batch = std::make_shared<Batch>();
  // One slot for each id up front, so workers can write by position in whatever order they finish.
  batch->outcome.checks.resize(ucids.size(), ChannelCheck::Unreached);
  // The lambda captures nothing and takes all it needs as parameters. These are kept in the
  // worker's own coroutine frame, while captures would live in the lambda object and not in the
  // frame.
  auto worker = [](YtBackend::YoutubeConnectionPool& client_pool, Pg::Pool& pool, Process::NotificationQueue& queue,
                   std::string ucid, std::size_t position, std::shared_ptr<Batch> state) -> Task<void> {
    ChannelCheck check = ChannelCheck::Unreached;
    // Failures end here as an outcome for the one id. A worker that left without reaching the
    // counters below would keep run_batch waiting, as its waits have no deadline.
    try {
      // Passed as a copy, since the id is still needed for the log lines and the list of found
      // ones.
      co_await get_channel(client_pool, pool, queue, ucid);
      check = ChannelCheck::Found;
    } catch (const InfoException& error) {
      // Other failures, such as a request that did not get through, stay Unreached: they say
      // nothing about whether the channel exists.
      if (error.what() == kDeletedChannel) check = ChannelCheck::Missing;
      Core::log(LogLevel::Debug, [&] { return "get_batch_channels: " + ucid + " : " + error.what(); });
    } catch (const std::exception& error) {
      Core::log(LogLevel::Debug, [&] { return "get_batch_channels: " + ucid + " : " + error.what(); });
    }
    // The outcome is recorded before the counters change, so whoever is woken by them finds it
    // complete.
    state->outcome.checks[position] = check;
    if (check == ChannelCheck::Found) state->outcome.found.push_back(std::move(ucid));
    --state->running;
    ++state->finished;
    state->changed.notify_all();
  };
  // Starts the ids in order and pauses while the batch is full. The condition is checked again
  // after each wake. With no ids both loops are skipped and the outcome is empty.
  for (std::size_t position = 0; position < ucids.size(); ++position) {
    while (batch->running >= kChannelBatchWidth) co_await batch->changed.wait(Core::kNoDeadline);
    // Counted here and not in the worker, so the limit holds even if a spawned task has not begun
    // to run.
    ++batch->running;
    // Moving the text out leaves the vector's length unchanged, which the wait below relies on.
    Task<void> task = worker(platform, db, notices, std::move(ucids[position]), position, batch);
    Core::spawn(std::move(task), "get_batch_channels");
  }
  while (batch->finished < ucids.size()) co_await batch->changed.wait(Core::kNoDeadline);
  co_return std::move(batch->outcome);
}

}  // namespace

// The ids come back in the order their workers finished, not in the order given, and failed ones
// are left out. An id given twice is run twice and can appear twice.
Task<std::vector<std::string>> get_batch_channels(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                  Process::NotificationQueue& notices, std::vector<std::string> ucids) {
  BatchOutcome outcome = co_await run_batch(platform, db, notices, std::move(ucids));
  co_return std::move(outcome.found);
}

// Unlike get_batch_channels, this gives one result for every id, at the id's own position, so the
// caller can pair the two lists.
Task<std::vector<ChannelCheck>> check_batch_channels(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                                     Process::NotificationQueue& notices,
                                                     std::vector<std::string> ucids) {
  BatchOutcome outcome = co_await run_batch(platform, db, notices, std::move(ucids));
  co_return std::move(outcome.checks);
}

}  // namespace Pavona
