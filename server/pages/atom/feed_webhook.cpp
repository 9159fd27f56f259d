/*
 * Serves both sides of the feed hub's callback. The subscription check is judged by the signed
 * token in its path, the delivery by a signature over its body. An accepted delivery is answered
 * at once, and a separate task then parses the feed, fetches each video again, stores it and
 * announces the new ones. That task must own what it reads, because the request is gone by the
 * time it runs.
 */
#include "server/pages/atom/feed_webhook.hpp"

#include "lib/xml/document.hpp"
#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/url.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/users/feed_hub_signing.hpp"
#include "server/content/videos/rfc3339.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/pages/atom/atom_document.hpp"
#include "server/pages/atom/platform_feed.hpp"
#include "server/web/http/context.hpp"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace Pavona::Routes::Atom {

namespace {

// XPath takes a name without a prefix to mean no namespace at all, so Atom's own elements need the
// made-up prefix "default" to be found.
const Xml::Namespaces kPushed = {{"default", std::string(Pavona::Atom::kAtomNamespace)},
                                 {"yt", std::string(Pavona::Atom::kPlatformFeedNamespace)}};

// A full notification queue holds up the delivery, never for longer than this.
constexpr std::chrono::minutes kNotificationWait{5};

std::string refusal(Http::Context& ctx) {
  ctx.response().set_status(400);
  return {};
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Throws when nothing matches, which ends the storing of the whole feed and not just of this
// entry.
std::string required(const Xml::Node& entry, const char* path) {
  const std::optional<Xml::Node> node = entry.xpath_first(path, kPushed);
  if (!node) throw std::invalid_argument(std::string("Pushed feed entry without ") + path);
  return node->text();
}

std::int64_t unix_seconds(Time time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

// The cheap checks of form and age come before the signature is computed. Both limits are
// inclusive: with `now` at 1000000, a token issued from 568000 up to 1003600 is in time.
bool valid_callback_token(std::string_view token, std::string_view hmac_key, std::int64_t now) {
  if (!token.starts_with("v1:")) return false;
  const std::vector<std::string_view> parts = split(token, ':');
  if (parts.size() < 4) return false;
  const std::string_view time = parts[1];
  const std::string_view nonce = parts[2];
  std::int64_t issued = 0;
  try {
    issued = to_int64(time);
  } catch (const InvalidNumber&) {
    return false;
  }
  // Compared without subtracting from `issued`, which may be any 64-bit number.
  if (issued < now - kCallbackLifetimeSeconds || issued > now + kCallbackClockSkewSeconds) return false;
  // The signature is computed over the time as the token spells it, not over the parsed number, so
  // the text must reach this point unchanged.
  return Users::same_signature(Users::feed_callback_signature(hmac_key, time, nonce), parts[3]);
}

// Nothing is recorded until the three hub values and the token have passed. The challenge is
// returned last, so if the database update throws, the hub gets no confirmation.
Core::Task<std::string> verify_subscription(Http::Context& ctx) {
  const std::string token(ctx.request().path_param("token").value_or(""));
  const Web::QueryParams& query = ctx.request().query();
  const std::optional<std::string_view> mode = query.get("hub.mode");
  const std::optional<std::string_view> topic = query.get("hub.topic");
  const std::optional<std::string_view> challenge = query.get("hub.challenge");
  if (!mode || !topic || !challenge) co_return refusal(ctx);
  if (!valid_callback_token(token, ctx.services().hmac_key, now_seconds())) co_return refusal(ctx);

  const Web::Url address = Web::Url::split(*topic);
  // "channel_id" is looked at first; a topic with both names counts as a channel.
  if (const std::optional<std::string> ucid = address.query_param("channel_id")) {
    co_await Database::Channels::update_subscription_time(ctx.services().database_pool(), *ucid);
  } else if (!address.query_param("playlist_id")) {
    co_return refusal(ctx);
  }
  // The challenge goes back as it came: plain text that no browser may read as anything else.
  ctx.response().set_content_type("text/plain; charset=utf-8");
  ctx.response().set_header("X-Content-Type-Options", "nosniff");
  co_return std::string(*challenge);
}

Core::Task<std::string> receive_delivery(Http::Context& ctx) {
  const std::string token(ctx.request().path_param("token").value_or(""));
  // The "sha1=" prefix is optional here, and a missing header becomes an empty signature, which
  // the test below refuses by itself.
  std::string_view signature = ctx.request().headers().get("X-Hub-Signature").value_or("");
  if (signature.starts_with("sha1=")) signature.remove_prefix(5);
  std::string body = ctx.request().body();
  // Signed are the bytes of the body as they arrived, so this has to happen before any parsing or
  // change.
  const std::string expected = Users::feed_delivery_signature(ctx.services().hmac_key, body);
  if (signature.empty() || !Users::same_signature(expected, signature)) {
    Core::log(Core::LogLevel::Error, [&] { return "/feed/webhook/" + token + " : Invalid signature"; });
    co_return std::string();
  }
  // The body is moved into the task and the other arguments come from the services, so the task
  // needs nothing of `ctx` after the answer. `body` must not be used past this call.
  Core::spawn(store_pushed_feed(ctx.services().database_pool(), ctx.services().videos(), ctx.services().notifications(),
                                std::move(body)),
              "/feed/webhook/" + token);
  co_return std::string();
}

// `body` is taken by value so that it lives in the coroutine's own frame. Each entry's required
// fields are read before its video is fetched, so a malformed entry fails before anything of it is
// stored.
Core::Task<void> store_pushed_feed(Pg::Pool& db, Videos::VideoMemory& memory, Process::NotificationQueue& notices,
                                   std::string body) {
  if (body.size() > Pavona::Atom::kMaxPlatformFeed) throw std::invalid_argument("Pushed feed too large");
  const Xml::Document document = Xml::Document::parse_xml(body);
  for (const Xml::Node& entry : document.xpath_nodes("//default:feed/default:entry", kPushed)) {
    const std::string id = required(entry, "yt:videoId");
    const std::string author = required(entry, "default:author/default:name");
    const Time published = Videos::parse_rfc3339(required(entry, "default:published"));
    const Time updated = Videos::parse_rfc3339(required(entry, "default:updated"));

    // Declared outside the try so that it can be used after it; past the catch it always holds a
    // video, since a failed fetch moves on to the next entry.
    std::optional<Video> video;
    try {
      video = co_await Videos::get_video(db, memory, id, false, std::nullopt, true);
    } catch (const std::exception& error) {
      Core::log(Core::LogLevel::Debug, [&] { return "/feed/webhook: " + id + " : " + error.what(); });
      continue;
    }
    // The author and both times come from the pushed entry; the title, channel id, length, type
    // and views come from the freshly fetched video.
    ChannelVideo row;
    row.id = id;
    row.title = Videos::title(*video);
    row.published = published;
    row.updated = updated;
    row.ucid = Videos::ucid(*video);
    row.author = author;
    row.length_seconds = Videos::length_seconds(*video);
    const Videos::VideoType type = Videos::video_type(*video);
    row.live_now = type == Videos::VideoType::Livestream;
    if (type == Videos::VideoType::Scheduled) row.premiere_timestamp = Videos::premiere_timestamp(*video);
    row.views = Videos::views(*video);
    const bool inserted = co_await Database::ChannelVideos::insert(db, row, true);
    // Without this, a feed delivered twice would announce the same video twice.
    if (!inserted) continue;
    Process::VideoNotification notice{row.id, row.ucid, unix_seconds(row.published)};
    // Awaited inside the loop, so a full queue also delays the storing of the entries that follow.
    co_await notices.send(std::move(notice), Core::after(kNotificationWait));
  }
}

}  // namespace Pavona::Routes::Atom
