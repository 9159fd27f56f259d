#include "server/web/api/notifications.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/test_settings/test_settings.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/connection.hpp"
#include "server/base/process/services.hpp"
#include "server/base/process/video_notification.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/content/jsonify/video.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/rfc3339.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Pavona::Routes::API::V1::Authenticated {

namespace {

using ListenerChannel = Core::Channel<Pg::Notification>;

constexpr std::size_t kMaxTopics = 1000;
constexpr std::size_t kListenerBuffer = 8;
// PostgreSQL refuses NOTIFY payloads of 8000 bytes or more.
constexpr std::size_t kMaxPayload = 8000;
constexpr auto kKeepAliveBase = std::chrono::seconds(20);
constexpr int kKeepAliveSpread = 10;
// NIMBREL_TEST_KEEPALIVE_INTERVAL, for test runs only: whole seconds from 1 to 30 between two
// keep-alives in place of 20 to 30, so that a test of a departed client waits seconds.
constexpr const char* kTestKeepAliveVariable = "NIMBREL_TEST_KEEPALIVE_INTERVAL";
// The pause between the two sends of a keep-alive: long enough for a departed client's
// reset to come back, so that the second send fails.
constexpr auto kProbePause = std::chrono::milliseconds(250);
constexpr auto kSamplePeriod = std::chrono::seconds(60);
// How long a stream waits for the notification job to take its listener in or out, and a
// writer for the one before it to let go of the answer (whose writes are bounded themselves).
constexpr auto kQueueWait = std::chrono::seconds(10);
constexpr auto kWriterTurnWait = std::chrono::minutes(2);
constexpr std::array<std::string_view, 5> kSampleVideos = {"jNQXAC9IVRw", "dQw4w9WgXcQ", "9bZkp7q19f0", "kJQP7kiw5Fk",
                                                           "OPf0YbXqDm0"};

// How long a refused client is told to wait: by then a stream of the account that has gone
// has been noticed at its keep-alive.
constexpr std::string_view kRetryAfterSeconds = "30";

std::mt19937& random_engine() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_engine()); }

// The pause after a keep-alive: the test setting, read once, else 20 to 30 seconds. Throws
// std::invalid_argument for a setting that is not whole seconds from 1 to 30.
Core::Duration keepalive_pause() {
  static const std::optional<std::chrono::seconds> test_interval = TestSettings::seconds_of(kTestKeepAliveVariable, 30);
  if (test_interval) return *test_interval;
  return kKeepAliveBase + std::chrono::seconds(uniform(0, kKeepAliveSpread));
}

// Counts one stream of an account for the life of the object, refused or not.
class AccountSlot {
 public:
  explicit AccountSlot(std::string email) : email_(std::move(email)) {
    taken_ = ++open_streams()[email_] <= kMaxStreamsPerAccount;
  }
  AccountSlot(const AccountSlot&) = delete;
  AccountSlot& operator=(const AccountSlot&) = delete;
  ~AccountSlot() {
    auto& open = open_streams();
    if (--open[email_] == 0) open.erase(email_);
  }

  // Within the account's bound.
  bool taken() const { return taken_; }

 private:
  static std::unordered_map<std::string, std::size_t>& open_streams() {
    static std::unordered_map<std::string, std::size_t> open;
    return open;
  }

  std::string email_;
  bool taken_ = false;
};

struct Stream {
  Stream(Http::Response& r, Pg::Pool& pool, Videos::VideoMemory& memory, Process::ListenerQueue& queue)
      : response(r), db(pool), videos(memory), listeners(queue) {}

  Http::Response& response;
  Pg::Pool& db;
  Videos::VideoMemory& videos;
  Process::ListenerQueue& listeners;
  std::vector<std::string> topics;
  std::shared_ptr<ListenerChannel> listener = std::make_shared<ListenerChannel>(kListenerBuffer);
  std::string locale;
  std::string public_base;
  std::optional<std::int32_t> since;
  std::int32_t next_id = 0;

  bool writing = false;
  Core::Event turn;  // a writer let go of the answer
  bool ended = false;
  Core::Event ending;
  int fibres = 0;
  Core::Event fibre_done;
};

// Holds the answer for one writer for the life of the guard.
class WriterTurn {
 public:
  static Core::Task<WriterTurn> take(Stream& stream) {
    const Core::Deadline deadline = Core::after(kWriterTurnWait);
    while (stream.writing) {
      if (!co_await stream.turn.wait(deadline)) throw Core::TimeoutError("Notification stream: writer turn timed out");
    }
    stream.writing = true;
    co_return WriterTurn(stream);
  }
  WriterTurn(WriterTurn&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;
  WriterTurn& operator=(WriterTurn&&) = delete;
  ~WriterTurn() {
    if (!stream_) return;
    stream_->writing = false;
    stream_->turn.notify_one();
  }

 private:
  explicit WriterTurn(Stream& stream) : stream_(&stream) {}
  Stream* stream_;
};

Core::Task<void> send(Stream& stream, std::string_view bytes) {
  if (stream.ended) throw Http::IoError("Closed stream");
  stream.response.write(bytes);
  co_await stream.response.flush();
  if (stream.response.closed()) throw Http::IoError("Closed stream");
}

Core::Task<void> write_event(Stream& stream, const std::string& json) {
  WriterTurn turn = co_await WriterTurn::take(stream);
  std::string block = "id: " + std::to_string(stream.next_id) + "\ndata: ";
  block += json;
  block += "\n\n";
  co_await send(stream, block);
  ++stream.next_id;
}

std::int64_t unix_now() { return std::chrono::floor<std::chrono::seconds>(current_time().time_since_epoch()).count(); }

Core::Task<void> write_keepalive(Stream& stream) {
  WriterTurn turn = co_await WriterTurn::take(stream);
  co_await send(stream, ":keepalive " + std::to_string(unix_now()) + "\n");
  co_await Core::sleep(kProbePause);
  co_await send(stream, "\n");
}

// Whether the text holds a channel id: "UC" and 22 characters of A-Z, a-z, 0-9, "_", "-".
bool holds_channel_id(std::string_view topic) {
  const auto id_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  for (std::size_t at = topic.find("UC"); at != std::string_view::npos; at = topic.find("UC", at + 1)) {
    if (topic.size() - at < 24) return false;
    if (std::all_of(topic.begin() + static_cast<std::ptrdiff_t>(at + 2),
                    topic.begin() + static_cast<std::ptrdiff_t>(at + 24), id_char))
      return true;
  }
  return false;
}

std::string video_json(Video& video, std::int64_t published, const Stream& stream) {
  video.info["published"] = Videos::format_rfc3339(from_unix_seconds(published));
  std::string json;
  Json::Builder builder(json);
  JSONify::APIv1::video(video, builder, stream.locale, stream.public_base);
  return json;
}

// Counts a fibre of the stream from its spawning to its end, so that the handler can wait
// for it. Made before the spawn and moved into the fibre's frame: a fibre that has not
// started yet is counted too.
class FibreMark {
 public:
  explicit FibreMark(Stream& stream) : stream_(&stream) { ++stream_->fibres; }
  FibreMark(FibreMark&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
  FibreMark(const FibreMark&) = delete;
  FibreMark& operator=(const FibreMark&) = delete;
  FibreMark& operator=(FibreMark&&) = delete;
  ~FibreMark() {
    if (!stream_) return;
    --stream_->fibres;
    stream_->fibre_done.notify_all();
  }

 private:
  Stream* stream_;
};

// Hands the listener to the notification job (`add`) or asks the job to drop it. Throws
// TimeoutError when the job's queue stays full.
Core::Task<void> hand_over(Process::ListenerQueue& queue, bool add, const std::shared_ptr<ListenerChannel>& listener) {
  // A named value moved in: g++ 12 destroys an aggregate made as a temporary inside a co_await
  // expression twice, and the second destruction released a reference to the listener that
  // the job still counted on, so the job's list freed it under the stream's feet.
  Process::ListenerRegistration registration{add, listener};
  co_await queue.send(std::move(registration), Core::after(kQueueWait));
}

Core::Task<void> withdraw(Process::ListenerQueue& queue, const std::shared_ptr<ListenerChannel>& listener) {
  if (listener->closed()) co_return;
  listener->close();
  try {
    co_await hand_over(queue, false, listener);
  } catch (const Core::TimeoutError&) {
    // The job drops a closed listener at its next notification all the same.
  }
}

Core::Task<void> replay(std::shared_ptr<Stream> stream, FibreMark) {
  if (!stream->since) co_return;
  const Time since = from_unix_seconds(*stream->since);
  try {
    for (const std::string& topic : stream->topics) {
      if (!holds_channel_id(topic)) continue;
      std::vector<ChannelVideo> videos = co_await Database::ChannelVideos::select_recent(stream->db, topic, since);
      for (const ChannelVideo& video : videos) {
        std::string json;
        {
          Json::Builder builder(json);
          JSONify::APIv1::channel_video(video, builder, stream->locale, stream->public_base);
        }
        co_await write_event(*stream, json);
      }
    }
  } catch (const std::exception&) {
    // The stream goes on without the replay.
  }
}

Core::Task<void> live(std::shared_ptr<Stream> stream, FibreMark) {
  try {
    for (;;) {
      // Lasts as long as the stream: withdraw() closes the listener when it ends.
      std::optional<Pg::Notification> notification = co_await stream->listener->receive(Core::kNoDeadline);
      if (!notification || stream->ended) break;
      if (notification->payload.size() >= kMaxPayload) throw Json::Error("Notification payload too long");
      const boost::json::value payload = Json::parse_object(notification->payload);
      const std::string topic(Json::as_string(payload, "topic"));
      const std::string video_id(Json::as_string(payload, "videoId"));
      const boost::json::value* published = payload.get_object().if_contains("published");
      if (published == nullptr) throw Json::MissingMember("published");
      if (!published->is_int64()) throw Json::TypeError("published", boost::json::kind::int64, published->kind());
      if (std::find(stream->topics.begin(), stream->topics.end(), topic) == stream->topics.end()) continue;
      Video video = co_await Videos::get_video(stream->db, stream->videos, video_id, true, std::nullopt, false);
      co_await write_event(*stream, video_json(video, published->get_int64(), *stream));
    }
  } catch (const std::exception& e) {
    Core::log(Core::LogLevel::Debug,
              [&] { return std::string("Notification stream: live delivery ended: ") + e.what(); });
  }
  co_await withdraw(stream->listeners, stream->listener);
}

Core::Task<void> sample(std::shared_ptr<Stream> stream, FibreMark) {
  try {
    while (!stream->ended) {
      std::int64_t span = uniform(5, 34);
      switch (uniform(0, 3)) {
        case 0: span *= 24 * 3600; break;
        case 1: span *= 3600; break;
        case 2: span *= 60; break;
        default: break;
      }
      const std::string id(kSampleVideos[static_cast<std::size_t>(uniform(0, kSampleVideos.size() - 1))]);
      Video video = co_await Videos::get_video(stream->db, stream->videos, id, true, std::nullopt, false);
      co_await write_event(*stream, video_json(video, unix_now() - span, *stream));
      co_await stream->ending.wait(Core::after(kSamplePeriod));
    }
  } catch (const std::exception&) {
    // Ends without notice.
  }
}

std::vector<std::string> topics_of(std::string_view text) {
  std::vector<std::string> topics;
  for (;;) {
    const std::size_t comma = text.find(',');
    std::string item(text.substr(0, comma));
    if (std::find(topics.begin(), topics.end(), item) == topics.end()) {
      if (topics.size() == kMaxTopics) break;
      topics.push_back(std::move(item));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return topics;
}

}  // namespace

Core::Task<std::string> notifications(Http::Context& ctx) {
  Http::Response& response = ctx.response();
  response.set_content_type("text/event-stream");
  Http::Request& request = ctx.request();
  if (request.method() == "HEAD") co_return std::string();
  // A bad test setting fails the request before anything is set up, rather than ending the
  // stream as if its client had gone.
  Core::Duration pause = keepalive_pause();
  const AccountSlot slot(Users::required(Users::state_of(ctx).user, "user").email);
  if (!slot.taken()) {
    response.set_header("Retry-After", kRetryAfterSeconds);
    throw Http::Refusal(429, "Too many notification streams are open for this account");
  }
  // Streams of many accounts together hold only a share of the server's connections.
  if (!ctx.hold_lasting_answer()) {
    response.set_header("Retry-After", kRetryAfterSeconds);
    throw Http::Refusal(503, "Too many notification streams are open");
  }

  auto stream = std::make_shared<Stream>(response, ctx.services().database_pool(), ctx.services().videos(),
                                         ctx.services().listeners());
  std::optional<std::string> topics;
  if (!request.body().empty()) {
    const Web::QueryParams form = Web::QueryParams::parse(request.body());
    if (std::optional<std::string_view> value = form.get("topics")) topics = std::string(*value);
  }
  if (!topics) {
    if (std::optional<std::string_view> value = request.query().get("topics")) topics = std::string(*value);
  }
  if (topics) stream->topics = topics_of(*topics);
  co_await hand_over(stream->listeners, true, stream->listener);
  stream->locale = Users::preferences_of(ctx).locale;
  stream->public_base = ctx.services().public_base_url;
  if (std::optional<std::string_view> since = request.query().get("since")) {
    try {
      stream->since = to_int32(*since);
    } catch (const std::exception&) {
      stream->since = std::nullopt;
    }
  }

  if (std::find(stream->topics.begin(), stream->topics.end(), "debug") != stream->topics.end())
    Core::spawn(sample(stream, FibreMark(*stream)), "Notification stream sample");
  Core::spawn(replay(stream, FibreMark(*stream)), "Notification stream replay");
  Core::spawn(live(stream, FibreMark(*stream)), "Notification stream live");

  try {
    for (;;) {
      co_await write_keepalive(*stream);
      co_await Core::sleep(pause);
      pause = keepalive_pause();
    }
  } catch (const std::exception&) {
    // The client has gone.
  }
  stream->ended = true;
  stream->ending.notify_all();
  co_await withdraw(stream->listeners, stream->listener);
  // The fibres write into this request's answer, which the connection reuses after the
  // handler returns: wait for them. This wait has no deadline of its own, as ending it early
  // would leave them writing into a reused answer; each of their waits is bounded.
  while (stream->fibres > 0) co_await stream->fibre_done.wait(Core::kNoDeadline);
  response.abandon();
  co_return std::string();
}

}  // namespace Pavona::Routes::API::V1::Authenticated
