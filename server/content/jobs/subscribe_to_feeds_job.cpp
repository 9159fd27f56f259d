/*
 * Asks the feed hub to push the feeds of channels whose subscription is missing or old. begin
 * hands subscribe_all to the cycle runner; that reads the channel ids and starts one subscribe per
 * id through the fan-out, which holds the number of workers down. subscribe builds a form-encoded
 * body with a callback path signed with the HMAC key, posts it and logs what went wrong. Nothing
 * is written to the database here, so an id keeps being listed until its `subscribed` time changes
 * elsewhere.
 */
#include "server/content/jobs/subscribe_to_feeds_job.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/log.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/web/url.hpp"
#include "server/content/jobs/job_cycle.hpp"
#include "server/content/users/feed_hub_signing.hpp"
#include "server/content/users/secure_random.hpp"
#include "server/platform/http_client/client.hpp"
#include "server/platform/yt_backend/make_client.hpp"

namespace Pavona::Jobs {

namespace {

using Core::LogLevel;

// The NULL test is needed: for a channel without a time the comparison gives NULL, not true, and
// the row would be left out. Four days against the lease of five leaves a day of cycles to renew
// in.
constexpr std::string_view kListing =
    "SELECT id FROM channels WHERE CURRENT_TIMESTAMP - subscribed > interval '4 days' OR subscribed IS NULL";
// Bounds one exchange, since a hub that does not answer would otherwise hold one of the few
// workers.
constexpr auto kHubExchangeLimit = std::chrono::seconds(30);

// Plain range checks do not depend on the locale, and a byte outside ASCII simply fails them.
bool id_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

// True for an empty text, so the callers check the length themselves.
bool all_id_characters(std::string_view text) {
  for (const char c : text)
    if (!id_character(c)) return false;
  return true;
}

bool is_channel_id(std::string_view id) {
  return id.size() == 24 && id.starts_with("UC") && all_id_characters(id.substr(2));
}

// The length is counted after the prefix: "PL" needs 12 characters in total, "OLAK5uy_" needs 18.
bool is_playlist_id(std::string_view id) {
  static constexpr std::array<std::string_view, 7> kPrefixes = {"PL", "LL", "EC", "UU", "FL", "UL", "OLAK5uy_"};
  for (const std::string_view prefix : kPrefixes) {
    if (!id.starts_with(prefix)) continue;
    const std::string_view rest = id.substr(prefix.size());
    if (rest.size() >= 10 && all_id_characters(rest)) return true;
  }
  return false;
}

// Both halves are encoded, so a '&' or '=' inside an address cannot split the field. The separator
// depends on `body` being empty before the first field.
void add_field(std::string& body, std::string_view name, std::string_view value) {
  if (!body.empty()) body += '&';
  Percent::append_form_encoded(body, name);
  body += '=';
  Percent::append_form_encoded(body, value);
}

}  // namespace

std::string feed_topic(std::string_view id) {
  if (is_channel_id(id)) return "channel_id=" + std::string(id);
  if (is_playlist_id(id)) return "playlist_id=" + std::string(id);
  return std::string(id);
}

// true and false both give 1; the number form is returned unchanged.
std::int32_t SubscribeToFeedsJob::worker_limit(const std::variant<bool, std::int32_t>& use_pubsub_feeds) {
  if (const std::int32_t* count = std::get_if<std::int32_t>(&use_pubsub_feeds)) return *count;
  return 1;
}

// `interval` keeps its default of one minute. kFeedHub is a host without a scheme, hence the
// prefix.
SubscribeToFeedsJob::Settings SubscribeToFeedsJob::settings_of(const Pavona::Config& config, std::string public_base) {
  Settings settings;
  settings.workers = worker_limit(config.use_pubsub_feeds);
  settings.hub = "https://" + std::string(Addresses::kFeedHub);
  settings.topic_origin = std::string(Addresses::kPlatformWebOrigin);
  settings.public_base = std::move(public_base);
  return settings;
}

// The pool and the clock are kept by reference and must outlive the job.
SubscribeToFeedsJob::SubscribeToFeedsJob(Pg::Pool& db, std::string hmac_key, Settings settings, JobClock& clock)
    : BaseJob("SubscribeToFeedsJob"),
      db_(db),
      hmac_key_(std::move(hmac_key)),
      settings_(std::move(settings)),
      clock_(clock) {}

Core::Task<void> SubscribeToFeedsJob::begin() {
  // Named: g++ 12 destroys a temporary made inside a co_await expression twice.
  std::function<Core::Task<void>()> cycle = [this] { return subscribe_all(); };
  // Named for the same reason as `cycle`, then moved into the call.
  std::string job_name = name();
  co_await run_cycles(std::move(job_name), clock_, settings_.interval, std::move(cycle));
}

// A failing listing throws out of here before any worker is started.
Core::Task<void> SubscribeToFeedsJob::subscribe_all() {
  std::string listing(kListing);
  const std::vector<std::string> ids = co_await read_id_list(db_, std::move(listing));
  for (const std::string& id : ids) {
    // subscribe takes the id by value, so its coroutine owns a copy and does not depend on `ids`,
    // which ends with this function.
    Core::Task<void> work = subscribe(id);
    std::string worker = "SubscribeToFeedsJob: " + id;
    co_await fan_out_.spawn(settings_.workers, std::move(work), std::move(worker));
  }
}

Core::Task<void> SubscribeToFeedsJob::subscribe(std::string id) {
  // Both are declared outside the try so that the code after it can close the client and log,
  // whether or not the exchange failed.
  std::unique_ptr<HttpClient::Client> client;
  std::optional<std::string> failure;
  try {
    const std::string time =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(current_time().time_since_epoch()).count());
    // Drawn anew for each request, so two requests within one second are not signed over the same
    // values.
    const std::string nonce = Users::secure_random_hex(4);
    std::string body;
    add_field(body, "hub.callback", settings_.public_base + Users::feed_callback_path(hmac_key_, time, nonce));
    add_field(body, "hub.topic", settings_.topic_origin + "/xml/feeds/videos.xml?" + feed_topic(id));
    add_field(body, "hub.verify", "async");
    add_field(body, "hub.mode", "subscribe");
    add_field(body, "hub.lease_seconds", "432000");
    add_field(body, "hub.secret", Users::feed_hub_secret(hmac_key_));

    Web::Url hub = Web::Url::parse(settings_.hub);
    client = co_await YtBackend::make_client(std::move(hub));
    client->timeouts().exchange = kHubExchangeLimit;
    HttpClient::Request request;
    request.method = "POST";
    request.target = "/subscribe";
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = std::move(body);
    HttpClient::Response response = co_await client->exec(request);
    if (response.status() >= 400) {
      const std::string answer = co_await response.read_decoded_body(kMaxHubAnswer);
      Core::log(LogLevel::Error, [&] { return "SubscribeToFeedsJob: " + id + " : " + answer; });
    }
  } catch (const std::exception& e) {
    // Copied, because the exception ends with the handler.
    failure = e.what();
  }
  // Null when the failure came before the client was made.
  if (client) client->close();
  if (failure) Core::log(LogLevel::Error, [&] { return "SubscribeToFeedsJob: " + id + " : " + *failure; });
}

}  // namespace Pavona::Jobs
