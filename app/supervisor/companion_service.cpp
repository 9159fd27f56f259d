// The companion service: its environment and the background warm-up that decides
// companionReady.
#include "app/platform/http_session.hpp"
#include "app/supervisor/local_service_manager.hpp"

namespace Nimbrel {

using Platform::Cancellation;
using Platform::CancelledError;
using Platform::ChildProcess;
using Platform::Task;

std::map<std::string, std::string> LocalServiceManager::companionEnvironment(
    const std::string& secretKey, const std::filesystem::path& cacheDirectory,
    const std::optional<OutboundProxy>& outboundProxy, int port) {
  // PROXY is present only when an outbound proxy is given, joined as type, host and port. The cron
  // expression means minutes 0 and 30 of every hour.
  std::map<std::string, std::string> environment{
      {"PORT", std::to_string(port)},
      {"HOST", "127.0.0.1"},
      {"SERVER_SECRET_KEY", secretKey},
      {"CACHE_DIRECTORY", cacheDirectory.string()},
      {"JOBS_YOUTUBE_SESSION_FREQUENCY", "*/30 * * * *"},
  };
  if (outboundProxy)
    environment["PROXY"] =
        outboundProxy->type + "://" + outboundProxy->host + ":" + std::to_string(outboundProxy->port);
  return environment;
}

// Needs companionProcess_ to hold the new process already: both tasks keep a copy of the pointer
// and later compare it with the member, to notice that another process has taken its place.
void LocalServiceManager::startCompanionWarmup(const std::string& key) {
  if (companionWarmupTask_) companionWarmupTask_->cancel();
  setCompanionReady(false);
  const std::shared_ptr<ChildProcess> watched = companionProcess_;
  companionWarmupTask_ = tasks_.spawn([this, key, watched](std::shared_ptr<Cancellation> cancellation) {
    return runCompanionWarmup(std::move(cancellation), key, watched);
  });
  if (companionWatchTask_) companionWatchTask_->cancel();
  // Cleared before the watch is spawned, so that a watch finding the process already gone can set
  // it again.
  companionStopped_ = false;
  companionWatchTask_ = tasks_.spawn([this, watched](std::shared_ptr<Cancellation> cancellation) {
    return watchCompanion(std::move(cancellation), watched);
  });
}

Task<void> LocalServiceManager::watchCompanion(std::shared_ptr<Cancellation> cancellation,
                                               std::shared_ptr<ChildProcess> watched) {
  if (!watched) co_return;
  try {
    co_await watched->waitForExit(*cancellation);
  } catch (const CancelledError&) {
    co_return;
  }
  // A cancelled watch, or one whose process was replaced, must not mark the current process
  // stopped. Otherwise both flags change before the signal, so that its handlers read the new
  // state.
  if (cancellation->isCancelled() || companionProcess_ != watched) co_return;
  companionStopped_ = true;
  setCompanionReady(false);
  companionStopped.emit();
}

Task<void> LocalServiceManager::runCompanionWarmup(std::shared_ptr<Cancellation> cancellation, std::string key,
                                                   std::shared_ptr<ChildProcess> watched) {
  // The port has to answer first, then the token check has to pass; a failure in either leaves
  // this false. A cancelled or outdated run does not touch the readiness at all.
  bool ready = false;
  try {
    co_await waitUntilServing(watched, ports_.companion, "/healthz", t("视频代理"), std::chrono::milliseconds(30), 400,
                              true, *cancellation);
    co_await waitForCompanionToken(key, watched, *cancellation);
    ready = true;
  } catch (const std::exception&) {
    // Nobody is told: the start does not wait for the companion, and the player asks
    // waitForPlaybackReady.
  }
  if (cancellation->isCancelled() || companionProcess_ != watched) co_return;
  setCompanionReady(ready);
}

Task<bool> LocalServiceManager::companionTokenIsReady(const std::string& key, const Cancellation& cancellation) {
  // Asks for an invalid video id: a 400 answer counts as ready, while no answer or another status
  // counts as not yet.
  Platform::HttpRequest request;
  request.method = "POST";
  request.url = localURL(ports_.companion, "/companion/youtubei/v1/player");
  request.headers = {{"Authorization", "Bearer " + key}};
  request.contentType = "application/json";
  request.body = R"({"videoId":"invalid"})";
  request.timeout = std::chrono::seconds(2);
  const std::optional<Platform::HttpResponse> response =
      co_await Platform::HttpSession::local().send(std::move(request), cancellation);
  co_return response && response->status == 400;
}

Task<void> LocalServiceManager::waitForCompanionToken(const std::string& key,
                                                      const std::shared_ptr<ChildProcess>& process,
                                                      const Cancellation& cancellation) {
  // The number of checks has no limit; a passed check, a cancellation or the process's exit ends
  // them. The first 299 failures are each followed by 200 ms, about 60 s besides the requests, and
  // those from the 300th on by 2 s.
  for (int failedChecks = 0;;) {
    cancellation.check();
    if (!process || !process->isRunning()) throw ServiceError::processExited(t("视频代理"));
    if (co_await companionTokenIsReady(key, cancellation)) co_return;
    ++failedChecks;
    co_await Platform::sleepFor(failedChecks < 300 ? std::chrono::milliseconds(200) : std::chrono::milliseconds(2000),
                                cancellation);
  }
}

Task<bool> LocalServiceManager::waitForPlaybackReady(std::chrono::milliseconds timeout,
                                                     const Cancellation& cancellation) {
  // Without a warm-up there is nothing to wait for, so the answer is true.
  if (companionReady_ || !companionWarmupTask_) co_return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The deadline is tested between sleeps of 100 ms, so a timeout of 250 ms ends after about 300
  // ms. Cancellation ends the wait without throwing and gives the readiness at that moment.
  while (!companionReady_ && companionWarmupTask_ && std::chrono::steady_clock::now() < deadline) {
    try {
      co_await Platform::sleepFor(std::chrono::milliseconds(100), cancellation);
    } catch (const CancelledError&) {
      break;
    }
  }
  co_return companionReady_;
}

// False when no warm-up was started; a failed warm-up counts as finished too, so this does not
// tell success.
bool LocalServiceManager::isCompanionWarmupFinished() const {
  return companionWarmupTask_ && companionWarmupTask_->isFinished();
}

}  // namespace Nimbrel
