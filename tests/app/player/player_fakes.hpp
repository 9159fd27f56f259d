/*
 * Lets player tests run without real time, a web view or stored files. A test drives the clock
 * with `advance()` and then runs the main loop, so that the coroutines waiting on it can go on.
 * The page and the cache record the calls they get in public fields, and other public fields
 * choose their answers, such as a refused full screen or a failing preparation. Script results
 * stay open until the test calls `answerScripts()`.
 */
#pragma once
// Fakes of the player's outside parties: a virtual monotonic clock whose waits end when the
// test moves it on, a player page that records what the model asks of it, an offline cache.
#include "app/player/player_clock.hpp"
#include "app/player/player_page.hpp"

#include <algorithm>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NimbrelTest {

class VirtualClock final : public Nimbrel::PlayerClock {
 public:
  double uptime() const override { return now_; }
  Nimbrel::Platform::Task<void> sleep(std::chrono::milliseconds duration,
                                      std::shared_ptr<Nimbrel::Platform::Cancellation> cancellation) override {
    double until = now_ + static_cast<double>(duration.count()) / 1000;
    // Recorded at the start of the wait, so a test sees the requested duration even if the wait is
    // cancelled.
    sleeps.push_back(duration);
    ++waiting_;
    // Its destructor lowers the count however the coroutine ends, also when the cancellation check
    // throws, so `waiting()` does not keep counting finished waits.
    struct Leave {
      int& waiting;
      ~Leave() { --waiting; }
    } leave{waiting_};
    while (now_ < until) {
      cancellation->check();
      co_await Nimbrel::Platform::yieldToMainLoop();
    }
    // Catches a cancellation that came in the same step as the end of the wait. A zero duration
    // skips the loop but is still checked here.
    cancellation->check();
  }
  // Limits are kept apart from the waits, and do not keep the loop busy while they wait (a window
  // test may hold one for its whole run): each sleeps until advance() reaches its end or it is
  // cancelled.
  Nimbrel::Platform::Task<void> limit(std::chrono::milliseconds duration,
                                      std::shared_ptr<Nimbrel::Platform::Cancellation> cancellation) override {
    limits.push_back(duration);
    auto pending = std::make_shared<PendingLimit>();
    pending->until = now_ + static_cast<double>(duration.count()) / 1000;
    // The list keeps only a weak pointer; the coroutine owns the entry, so a finished limit
    // expires and the next `advance()` drops it.
    pendingLimits_.push_back(pending);
    // Waking up does not mean the time is over, since a cancellation wakes it too. The loop
    // therefore looks at the clock again and checks for cancellation before it would suspend once
    // more.
    while (now_ < pending->until) {
      cancellation->check();
      co_await LimitAwaiter{pending, cancellation};
    }
    cancellation->check();
  }
  // Wakes only limits that are suspended and due. A limit of 15000 ms taken at 1000 ends at 1015:
  // advancing by 14 leaves it asleep, and 1 more wakes it. Sleeps need no wakeup, as they look at
  // the clock on each turn.
  void advance(double seconds) {
    now_ += seconds;
    std::erase_if(pendingLimits_, [](const std::weak_ptr<PendingLimit>& p) { return p.expired(); });
    for (const auto& weak : pendingLimits_)
      if (auto pending = weak.lock(); pending && pending->wakeup && pending->until <= now_)
        Nimbrel::Platform::Detail::resumeSoon(pending->wakeup);
  }
  int waiting() const { return waiting_; }

  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::chrono::milliseconds> limits;

 private:
  struct PendingLimit {
    double until = 0;
    std::shared_ptr<Nimbrel::Platform::Detail::Wakeup> wakeup;
  };
  // Suspends until advance() or the cancellation wakes it. It has a constructor because it is
  // built inside the co_await expression (see Task::promise_type::await_transform).
  struct LimitAwaiter {
    LimitAwaiter(std::shared_ptr<PendingLimit> pending, std::shared_ptr<Nimbrel::Platform::Cancellation> cancellation)
        : pending(std::move(pending)), cancellation(std::move(cancellation)) {}
    LimitAwaiter(const LimitAwaiter&) = delete;
    LimitAwaiter& operator=(const LimitAwaiter&) = delete;
    std::shared_ptr<PendingLimit> pending;
    std::shared_ptr<Nimbrel::Platform::Cancellation> cancellation;
    gulong handler = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      // Must be set before connecting: an already cancelled GCancellable calls the callback inside
      // `g_cancellable_connect`, which then returns 0.
      pending->wakeup = std::make_shared<Nimbrel::Platform::Detail::Wakeup>();
      pending->wakeup->handle = h;
      handler = g_cancellable_connect(
          cancellation->native(), G_CALLBACK(+[](GCancellable*, gpointer data) {
            Nimbrel::Platform::Detail::resumeSoon(
                *static_cast<std::shared_ptr<Nimbrel::Platform::Detail::Wakeup>*>(data));
          }),
          new std::shared_ptr<Nimbrel::Platform::Detail::Wakeup>(pending->wakeup),
          [](gpointer data) { delete static_cast<std::shared_ptr<Nimbrel::Platform::Detail::Wakeup>*>(data); });
    }
    void await_resume() noexcept {}
    ~LimitAwaiter() {
      // The wakeup can outlive this awaiter through other shared pointers, so its handle is
      // cleared to keep it from pointing at a coroutine that has moved on. The reset makes
      // `advance()` skip the entry.
      if (pending->wakeup) pending->wakeup->handle = nullptr;
      pending->wakeup.reset();
      // A handler of 0 means nothing is connected. Disconnecting waits for a running callback, so
      // it must not be reached from inside one.
      if (handler) g_cancellable_disconnect(cancellation->native(), handler);
    }
  };
  std::vector<std::weak_ptr<PendingLimit>> pendingLimits_;

  double now_ = 1000;
  int waiting_ = 0;
};

class FakePlayerPage final : public Nimbrel::PlayerPage {
 public:
  struct PendingScript {
    std::string script;
    ScriptResult done;
  };

  void evaluate(const std::string& script) override { scripts.push_back(script); }
  // The script lands in both lists: `scripts` keeps the full history, `pending` only what still
  // waits for an answer.
  void evaluate(const std::string& script, ScriptResult done) override {
    scripts.push_back(script);
    pending.push_back({script, std::move(done)});
  }
  NavigationID load(const Nimbrel::Platform::Url& url) override {
    loads.push_back(url.string());
    // Both kinds of load share this counter, so ids start at 1 and do not repeat within a page.
    return ++lastNavigation;
  }
  void stopLoading() override { ++stops; }
  NavigationID loadCachedPage(const std::string& pageURL, const std::filesystem::path&) override {
    loads.push_back(pageURL);
    return ++lastNavigation;
  }
  bool isInFullScreen() const override { return fullScreen; }
  bool enterFullScreen() override {
    // A refusal leaves `fullScreen` as it was, so the caller has only the return value to go by.
    if (!screenAvailable) return false;
    fullScreen = true;
    return true;
  }
  void exitFullScreen() override { fullScreen = false; }
  void layoutHost() override { ++layouts; }
  void detach() override { detached = true; }

  // Answers every script waiting for its result with `answer(script)`.
  void answerScripts(const std::function<std::optional<std::string>(const std::string&)>& answer) {
    // Taken out first because a callback may evaluate another script, which would change the list
    // during the loop. Such a script waits for the next call.
    auto waiting = std::move(pending);
    pending.clear();
    for (auto& script : waiting) script.done(answer(script.script));
  }
  bool evaluated(const std::string& script) const {
    return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
  }

  std::vector<std::string> scripts;
  std::vector<PendingScript> pending;
  std::vector<std::string> loads;
  NavigationID lastNavigation = 0;
  bool fullScreen = false;
  bool screenAvailable = true;
  int layouts = 0;
  int stops = 0;
  bool detached = false;
};

class FakeVideoCache final : public Nimbrel::DetailVideoCache {
 public:
  std::optional<Entry> entry(std::string_view videoID) const override {
    // The map compares plain strings, so the view has to be copied into a string for the lookup.
    auto found = entries.find(std::string(videoID));
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  bool isPlayerPage(std::string_view url, std::string_view videoID) const override {
    return entries.contains(std::string(videoID)) && url == pageOf(videoID);
  }
  std::optional<CachedPage> playerPage(std::string_view videoID, const std::optional<std::string>&) const override {
    if (!entries.contains(std::string(videoID))) return std::nullopt;
    return CachedPage{pageOf(videoID), "/tmp"};
  }
  Nimbrel::Platform::Task<void> preparePlayback(std::string,
                                                std::shared_ptr<Nimbrel::Platform::Cancellation>) override {
    // Yields before it fails, so the caller meets the error after a suspension, as with real work.
    co_await Nimbrel::Platform::yieldToMainLoop();
    if (prepareFails) throw std::runtime_error("cannot prepare");
  }
  // Only notes the request. It adds nothing to `entries`, so a test that wants the video cached
  // must fill that in itself.
  void cache(const Nimbrel::VideoMetadata& metadata, const Nimbrel::VideoCacheOption&) override {
    cached.push_back(metadata.videoId);
  }
  bool remove(std::string_view videoID) override {
    // Noted before the outcome is decided, so refused removals are listed too. Removing an unknown
    // id still returns true.
    removed.push_back(std::string(videoID));
    if (removeFails) return false;
    entries.erase(std::string(videoID));
    return true;
  }
  static std::string pageOf(std::string_view videoID) {
    return "nimbrel-cache://" + std::string(videoID) + "/player.html";
  }

  std::map<std::string, Entry> entries;
  bool prepareFails = false;
  bool removeFails = false;
  std::vector<std::string> cached;
  std::vector<std::string> removed;
};

}  // namespace NimbrelTest
