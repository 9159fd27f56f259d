/*
 * Fetches byte ranges of media for the embedded player page and streams them back as events.
 * receive admits a message on the main loop, send checks it and enters a Transfer in transfers_,
 * and a thread of the pool makes the blocking requests. The thread touches neither the relay nor
 * the Transfer: it posts its results to the main loop, where onResponse, onData and onComplete
 * look the transfer up by key and drop results for one that is gone. The entry in transfers_ is
 * thus the sole sign that a transfer still counts.
 */
#include "app/player/media_relay.hpp"

#include "app/platform/glib_owners.hpp"
#include "app/platform/off_main_loop.hpp"
#include "app/platform/url_components.hpp"
#include "app/platform/worker_threads.hpp"
#include "app/routing/video_route.hpp"

#include <libsoup/soup.h>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <thread>

namespace Nimbrel {
namespace {

constexpr const char* kNetworkFailure = "network or response failure";
constexpr gsize kPieceBytes = 64 * 1024;
// Five redirects are followed, so at most six requests go out; a sixth redirect is kept as the
// final answer and refused for not being a 206.
constexpr int kMaxRedirects = 5;

}  // namespace

// Members are destroyed in reverse order, so workers must stay last: its destructor joins the
// threads before the session and options they use go away.
struct MediaSessionPool::Impl {
  Options options;
  Platform::GObjectPtr<SoupSession> session;
  // The transfers' threads; they use the session and the options.
  Platform::WorkerThreads workers;
};

MediaSessionPool::MediaSessionPool() : MediaSessionPool(Options{}) {}

MediaSessionPool::MediaSessionPool(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // No cookie jar and no cache are added; the default proxy resolver follows the system's
  // proxy settings.
  impl_->session = Platform::GObjectPtr<SoupSession>(
      soup_session_new_with_options("max-conns-per-host", 8, "timeout", 10, "user-agent", "Nimbrel", nullptr));
}

MediaSessionPool::~MediaSessionPool() { stopTransfers(); }

void MediaSessionPool::stopTransfers() { impl_->workers.stop(); }

std::shared_ptr<MediaSessionPool> MediaSessionPool::shared() {
  static auto pool = std::make_shared<MediaSessionPool>();
  return pool;
}

// What the main loop and the relay's workers share: the relay while it lives.
struct NativeMediaRelay::Shared {
  NativeMediaRelay* relay = nullptr;
};

// The main loop's record of one transfer. transfers_ holds the lasting reference and the timers
// hold weak ones, so erasing the entry destroys it and removes its timers.
struct NativeMediaRelay::Transfer {
  std::string id;
  std::string document;
  std::weak_ptr<MediaEventSink> sink;
  // Bytes in the range asked for; received may reach this but not pass it.
  std::uint64_t limit = 0;
  std::optional<std::string> geoRestrictedRegion;
  std::uint64_t received = 0;
  Platform::GObjectPtr<GCancellable> owned{g_cancellable_new()};
  GCancellable* cancellable = owned.get();
  // The answer has begun; the transfer was ended by one of its time limits.
  bool responded = false;
  bool timedOut = false;
  guint requestTimer = 0;
  guint resourceTimer = 0;
  // A non-zero id means the source is still attached. The timer's callback clears its id as it
  // fires, because removing a source that has already gone makes GLib log a critical warning.
  ~Transfer() {
    if (requestTimer) g_source_remove(requestTimer);
    if (resourceTimer) g_source_remove(resourceTimer);
  }

  void timeOut() {
    // Set before cancelling, so that onComplete can tell a time limit from other cancellations and
    // report it as retryable.
    timedOut = true;
    g_cancellable_cancel(cancellable);
  }

  // A main-loop timer that gives the transfer up when it fires, unless the transfer is gone or
  // (`onlyBeforeAnswer`) its answer has begun.
  static guint startLimit(std::chrono::milliseconds after, std::weak_ptr<Transfer> transfer, guint Transfer::*timer,
                          bool onlyBeforeAnswer) {
    struct Timer {
      std::weak_ptr<Transfer> transfer;
      guint Transfer::*timer;
      bool onlyBeforeAnswer;
    };
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(after.count()),
        [](gpointer data) -> gboolean {
          auto* t = static_cast<Timer*>(data);
          if (auto running = t->transfer.lock()) {
            (*running).*(t->timer) = 0;
            if (!t->onlyBeforeAnswer || !running->responded) running->timeOut();
          }
          return G_SOURCE_REMOVE;
        },
        new Timer{std::move(transfer), timer, onlyBeforeAnswer},
        [](gpointer data) { delete static_cast<Timer*>(data); });
  }

  void deliver(const std::string& event, const boost::json::object& fields) const {
    if (auto target = sink.lock()) target->deliver(document, id, event, boost::json::serialize(fields));
  }
};

NativeMediaRelay::NativeMediaRelay(std::shared_ptr<MediaSessionPool> pool)
    : pool_(std::move(pool)), shared_(std::make_shared<Shared>()) {
  shared_->relay = this;
}

NativeMediaRelay::~NativeMediaRelay() {
  shutDown();
  shared_->relay = nullptr;
}

void NativeMediaRelay::receive(std::string_view json, const MediaMessageOrigin& origin,
                               const std::shared_ptr<MediaEventSink>& sink) {
  if (closed_ || !origin.mainFrame) return;
  // Messages from anywhere but the local server's embed pages are dropped without an answer. The
  // host is compared as text, so localhost does not match.
  if (origin.originScheme != "http" || origin.originHost != "127.0.0.1" || origin.originPort != localServerURL().port())
    return;
  if (!origin.frameURL) return;
  auto frame = Platform::UrlComponents::parse(*origin.frameURL);
  if (!frame || !frame->percentEncodedPath.starts_with("/embed/")) return;
  auto message = MediaRelayRules::MediaMessage::parse(json);
  if (!message) return;
  if (message->action == "abort") {
    abort(*message);
  } else if (message->action == "send") {
    send(*message, sink);
  } else {
    refuse(*message, sink);
  }
}

void NativeMediaRelay::refuse(const MediaRelayRules::MediaMessage& message,
                              const std::shared_ptr<MediaEventSink>& sink) {
  if (sink) sink->deliver(message.document, message.id, "error", R"({"reason":"invalid request"})");
}

void NativeMediaRelay::abort(const MediaRelayRules::MediaMessage& message) {
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->second->id == message.id && it->second->document == message.document) {
      // The page gets no further event: with the entry gone, onComplete finds nothing to report
      // on.
      g_cancellable_cancel(it->second->cancellable);
      transfers_.erase(it);
      return;
    }
  }
}

void NativeMediaRelay::send(const MediaRelayRules::MediaMessage& message, const std::shared_ptr<MediaEventSink>& sink) {
  if (!message.target || message.target->size() > MediaRelayRules::kMaxTargetLength) return refuse(message, sink);
  auto upstream = MediaRelayRules::upstream(*message.target);
  if (!upstream) return refuse(message, sink);
  // A missing range counts as an unusable one. Past this check message.range surely has a value,
  // which the worker's copy below relies on.
  auto length = message.range ? MediaRelayRules::rangeLength(*message.range) : std::nullopt;
  if (!length) return refuse(message, sink);
  if (transfers_.size() >= MediaRelayRules::kMaxTransfers) return refuse(message, sink);
  for (const auto& [key, transfer] : transfers_) {
    if (transfer->id == message.id && transfer->document == message.document) return refuse(message, sink);
  }

  auto transfer = std::make_shared<Transfer>();
  transfer->id = message.id;
  transfer->document = message.document;
  transfer->sink = sink;
  transfer->limit = *length;
  transfer->geoRestrictedRegion = MediaRelayRules::geoRestrictionRegion(*upstream);
  // Keys are not reused, unlike the page's ids: a late result of an aborted transfer cannot reach
  // a new one with the same id.
  std::uint64_t key = ++lastTransfer_;
  transfers_[key] = transfer;
  const MediaSessionPool::Options& limits = pool_->impl().options;
  transfer->requestTimer = Transfer::startLimit(limits.requestTimeout, transfer, &Transfer::requestTimer, true);
  transfer->resourceTimer = Transfer::startLimit(limits.resourceTimeout, transfer, &Transfer::resourceTimer, false);

  // The worker reports through these; each finds the transfer again on the main loop, so that
  // nothing arrives for a transfer that was aborted or cancelled meanwhile.
  std::weak_ptr<Shared> shared = shared_;
  auto find = [shared, key]() -> std::pair<NativeMediaRelay*, std::shared_ptr<Transfer>> {
    auto owner = shared.lock();
    if (!owner || !owner->relay) return {nullptr, nullptr};
    auto found = owner->relay->transfers_.find(key);
    if (found == owner->relay->transfers_.end()) return {owner->relay, nullptr};
    return {owner->relay, found->second};
  };
  auto onResponse = [find](unsigned status, std::int64_t length, std::string range, bool accepted) {
    auto [relay, transfer] = find();
    if (!transfer) return;
    transfer->responded = true;
    // A 403 brings no headers event, as it is not accepted; for an address with a region it raises
    // the signal, and the page hears the error from onComplete.
    if (status == 403 && transfer->geoRestrictedRegion)
      relay->geoRestrictedForbidden_.emit(*transfer->geoRestrictedRegion);
    if (accepted) transfer->deliver("headers", {{"status", status}, {"length", length}, {"range", range}});
  };
  auto onData = [find](std::uint64_t bytes, std::string base64) {
    auto [relay, transfer] = find();
    if (!transfer) return;
    // Written as a subtraction because received never exceeds limit, so it cannot wrap as a sum
    // could. With limit 100 and 60 received, 40 bytes pass and 41 cancel the transfer.
    if (transfer->limit - transfer->received < bytes) {
      // More than the range asked for: the transfer ends as a failure.
      g_cancellable_cancel(transfer->cancellable);
      return;
    }
    transfer->received += bytes;
    transfer->deliver("data", {{"data", base64}});
  };
  auto onComplete = [find, key](bool failed, bool cancelled) {
    auto [relay, transfer] = find();
    if (!transfer) return;
    // Erased before reporting, so that a send prompted by the report finds the id and the slot
    // free; the local reference keeps the transfer alive meanwhile.
    relay->transfers_.erase(key);
    // A clean end without one byte is reported as an error, with an empty reason and no retry.
    if (!failed && transfer->received > 0) {
      transfer->deliver("load", {{"reason", ""}, {"retryable", false}});
    } else {
      // A transfer ended by its time limit failed on the network's account: the page may retry.
      const bool retryable = failed && (!cancelled || transfer->timedOut);
      transfer->deliver("error", {{"reason", failed ? kNetworkFailure : ""}, {"retryable", retryable}});
    }
  };

  // The pool joins the thread before it goes.
  MediaSessionPool::Impl* pool = &pool_->impl();
  // The thread holds its own reference, since the Transfer may be erased while a request still
  // blocks on the cancellable.
  const auto cancellable = Platform::GObjectPtr<GCancellable>::retain(transfer->cancellable);
  std::string range = *message.range;
  std::uint64_t limit = *length;
  pool->workers.spawn(cancellable.get(), [pool, cancellable, range, limit, url = *upstream, onResponse, onData,
                                          onComplete]() mutable {
    auto& impl = *pool;
    Platform::Url current = url;
    Platform::GObjectPtr<GInputStream> stream;
    Platform::GObjectPtr<SoupMessage> request;
    GError* error = nullptr;
    // Redirects are followed by hand, as libsoup would follow them without asking MediaRelayRules;
    // each new address must pass allows before it is requested.
    for (int redirects = 0;; ++redirects) {
      std::string address = impl.options.connectTo ? impl.options.connectTo(current) : current.string();
      request = Platform::GObjectPtr<SoupMessage>(soup_message_new("GET", address.c_str()));
      // An address libsoup cannot parse leaves neither stream nor error, which ends below as a
      // retryable network failure.
      if (!request) break;
      soup_message_add_flags(request.get(), SOUP_MESSAGE_NO_REDIRECT);
      soup_message_headers_replace(soup_message_get_request_headers(request.get()), "Range", range.c_str());
      stream = Platform::GObjectPtr<GInputStream>(
          soup_session_send(impl.session.get(), request.get(), cancellable.get(), &error));
      if (!stream) break;
      unsigned status = soup_message_get_status(request.get());
      const char* location = soup_message_headers_get_one(soup_message_get_response_headers(request.get()), "Location");
      if (!SOUP_STATUS_IS_REDIRECTION(status) || !location || redirects >= kMaxRedirects) break;
      auto next = Platform::UrlComponents::resolve(location, current.components());
      auto nextURL = next ? Platform::Url::parse(next->string()) : std::nullopt;
      if (!nextURL || !MediaRelayRules::allows(*nextURL)) break;
      g_input_stream_close(stream.get(), nullptr, nullptr);
      stream = {};
      request = {};
      current = *nextURL;
    }
    bool failed = true;
    bool cancelled = false;
    if (stream) {
      auto* headers = soup_message_get_response_headers(request.get());
      unsigned status = soup_message_get_status(request.get());
      std::int64_t length = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
                                ? soup_message_headers_get_content_length(headers)
                                : -1;
      const char* contentRange = soup_message_headers_get_one(headers, "Content-Range");
      // The answer may be shorter than the range but not longer: for a limit of 1000, a 206 with
      // 600 bytes is accepted, while a 206 with 1001 or a 200 is refused.
      bool accepted = status == 206 && length >= 1 && static_cast<std::uint64_t>(length) <= limit;
      Platform::runOnMainLoop([onResponse, status, length, r = std::string(contentRange ? contentRange : ""),
                               accepted] { onResponse(status, length, r, accepted); });
      if (!accepted) {
        cancelled = true;  // a refused answer ends like a cancelled transfer: not retryable
      } else {
        std::vector<guchar> buffer(kPieceBytes);
        while (true) {
          gssize n = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), cancellable.get(), &error);
          if (n < 0) {
            cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            break;
          }
          if (n == 0) {
            failed = false;
            break;
          }
          // Each piece is encoded on its own and carries its own padding, so pieces must be
          // decoded one by one: a full 65536 bytes become 87384 characters.
          gchar* encoded = g_base64_encode(buffer.data(), static_cast<gsize>(n));
          Platform::runOnMainLoop(
              [onData, n, text = std::string(encoded)] { onData(static_cast<std::uint64_t>(n), text); });
          g_free(encoded);
        }
      }
      g_input_stream_close(stream.get(), nullptr, nullptr);
    } else if (error) {
      cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    }
    if (error) g_error_free(error);
    // Sent for failures and refusals as well, since this is what frees the transfer's slot.
    Platform::runOnMainLoop([onComplete, failed, cancelled] { onComplete(failed, cancelled); });
  });
}

void NativeMediaRelay::cancelAll() {
  // The map is emptied first, so nothing that cancelling sets off can find a transfer or change
  // the map being walked; the page gets no events for these.
  auto running = std::move(transfers_);
  transfers_.clear();
  for (auto& [key, transfer] : running) g_cancellable_cancel(transfer->cancellable);
}

void NativeMediaRelay::shutDown() {
  if (closed_) return;
  closed_ = true;
  cancelAll();
}

}  // namespace Nimbrel
