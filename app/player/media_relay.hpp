#pragma once
// The media relay of one detail page: the player page hands it byte-range requests for the
// local stream addresses ("tessaryMedia" messages); the relay fetches each range directly from
// the platform's media host and feeds the answer back to the page as events ("headers", then
// "data" pieces in Base64, then "load" or "error").
//
// At most 8 transfers run at a time, each of at most 64 MiB; an answer is accepted only as
// 206 with a length within the requested range; no redirect leaves the media hosts. The
// transfers run on worker threads (one per transfer) through one libsoup session shared by all
// relays, which follows the system's proxy; a transfer is given 60 seconds for its answer to
// begin and 300 seconds in all; the pieces are encoded there, and only finished
// events reach the main loop. The relay itself, its table of transfers and every event are
// confined to the main loop.
#include "app/player/media_relay_rules.hpp"
#include "app/player/player_page.hpp"

#include <sigc++/signal.h>
#include <chrono>
#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

// Where a relay's events go: the page that sent the request. Held weakly by the relay.
class MediaEventSink {
 public:
  virtual ~MediaEventSink() = default;
  // Calls window.tessaryMediaReceive?.(documentID, requestID, event, fields) in the page;
  // `fieldsJSON` is the JSON text of the fields object.
  virtual void deliver(const std::string& documentID, const std::string& requestID, const std::string& event,
                       const std::string& fieldsJSON) = 0;
};

// The frame a media message came from.
struct MediaMessageOrigin {
  bool mainFrame = false;
  // The frame's security origin, and the address of its request.
  std::string originScheme;
  std::string originHost;
  int originPort = 0;
  std::optional<std::string> frameURL;
};

class MediaSessionPool;

class NativeMediaRelay final : public MediaTransfers {
 public:
  explicit NativeMediaRelay(std::shared_ptr<MediaSessionPool> pool);
  ~NativeMediaRelay() override;
  NativeMediaRelay(const NativeMediaRelay&) = delete;
  NativeMediaRelay& operator=(const NativeMediaRelay&) = delete;

  // Emitted with the region of a region-locked stream that a media host refused with 403.
  sigc::signal<void(const std::string& region)>& signal_geo_restricted_forbidden() { return geoRestrictedForbidden_; }

  // One "tessaryMedia" message, as the JSON text of its body.
  void receive(std::string_view json, const MediaMessageOrigin& origin, const std::shared_ptr<MediaEventSink>& sink);
  void cancelAll() override;
  void shutDown() override;

  std::size_t transferCount() const { return transfers_.size(); }
  bool closed() const { return closed_; }

 private:
  sigc::signal<void(const std::string&)> geoRestrictedForbidden_;
  struct Transfer;
  struct Shared;
  void send(const MediaRelayRules::MediaMessage& message, const std::shared_ptr<MediaEventSink>& sink);
  void abort(const MediaRelayRules::MediaMessage& message);
  void refuse(const MediaRelayRules::MediaMessage& message, const std::shared_ptr<MediaEventSink>& sink);

  std::shared_ptr<MediaSessionPool> pool_;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers_;
  std::uint64_t lastTransfer_ = 0;
  bool closed_ = false;
  std::shared_ptr<Shared> shared_;
};

// The libsoup session all relays share, and the worker threads of their transfers.
class MediaSessionPool {
 public:
  struct Options {
    // Where a request for an allowed media address is actually sent; the address itself by
    // default. Tests point it at a loopback server.
    std::function<std::string(const Platform::Url&)> connectTo;
    // A transfer whose answer has not begun within `requestTimeout`, or that has not ended
    // within `resourceTimeout`, ends as a network failure that the page may retry. (The
    // session also gives up on a connection that stays silent for 10 seconds.)
    std::chrono::milliseconds requestTimeout{60'000};
    std::chrono::milliseconds resourceTimeout{300'000};
  };

  MediaSessionPool();
  explicit MediaSessionPool(Options options);
  ~MediaSessionPool();
  MediaSessionPool(const MediaSessionPool&) = delete;
  MediaSessionPool& operator=(const MediaSessionPool&) = delete;

  // The application's pool.
  static std::shared_ptr<MediaSessionPool> shared();

  // Cancels every transfer and waits for their threads to end; the pool starts no transfer
  // after it. The destructor does it too.
  void stopTransfers();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace Nimbrel
