#pragma once
// Keeps the feed hub's push subscriptions alive: every cycle it lists the channels whose
// subscription was never confirmed or is more than four days old and asks the hub, in the
// workers of a bounded fan-out, to subscribe each channel's feed for five days, with a
// signed callback address. The hub confirms through that callback (which stamps the
// channel's `subscribed` time); until then a channel is asked for again every cycle.
//
// The hub gets feed_hub_secret of the HMAC key, never the key. A hub answer of status 400 or
// more is logged with its body ("SubscribeToFeedsJob: <id> : <body>"), a failed exchange with
// its message; neither stops the job. A cycle whose listing fails is logged and the job goes
// on after its interval.
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "server/content/jobs/base_job.hpp"
#include "server/content/jobs/bounded_fan_out.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona {
struct Config;
}
namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

class SubscribeToFeedsJob final : public BaseJob {
 public:
  using Config = JobSettings;

  // At most this much of a hub's answer is read (and logged).
  static constexpr std::size_t kMaxHubAnswer = 16 * 1024;

  struct Settings {
    std::int32_t workers = 1;
    Core::Duration interval = std::chrono::minutes(1);
    std::string hub;           // the hub's origin, "https://pubsubhubbub.appspot.com"
    std::string topic_origin;  // the platform's web origin, for the topic address
    std::string public_base;   // the public address, "" for a bare callback path
  };
  // The worker limit of `use_pubsub_feeds`: the number when it is one, else 1.
  static std::int32_t worker_limit(const std::variant<bool, std::int32_t>& use_pubsub_feeds);
  // The settings of `config`, with the server's public address `public_base` and the fixed
  // addresses of the hub and the platform.
  static Settings settings_of(const Pavona::Config& config, std::string public_base);

  SubscribeToFeedsJob(Pg::Pool& db, std::string hmac_key, Settings settings, JobClock& clock = loop_clock());
  Core::Task<void> begin() override;

 private:
  Core::Task<void> subscribe_all();
  Core::Task<void> subscribe(std::string id);

  Pg::Pool& db_;
  std::string hmac_key_;
  Settings settings_;
  JobClock& clock_;
  BoundedFanOut fan_out_;
};

// The hub topic of an id: "channel_id=" and a channel id (UC and 22 characters of
// [A-Za-z0-9_-]), "playlist_id=" and a playlist id (PL, LL, EC, UU, FL, UL or OLAK5uy_ and at
// least 10 of [0-9A-Za-z_-]), otherwise the id itself.
std::string feed_topic(std::string_view id);

}  // namespace Pavona::Jobs
