#include "app/player/browser_model.hpp"

#include "app/platform/off_main_loop.hpp"
#include "app/platform/strict_json.hpp"
#include "app/player/player_scripts.hpp"
#include "app/routing/platform_hosts.hpp"
#include "app/routing/url_routing.hpp"
#include "app/routing/watch_history.hpp"
#include "app/translations/text_edits.hpp"

#include <boost/json/value.hpp>

namespace Nimbrel {
namespace {

constexpr auto kLoadLimit = std::chrono::seconds(60);

}  // namespace

BrowserModel::BrowserModel(BrowserWebView& webView, Services services)
    : webView_(webView), services_(std::move(services)) {}

BrowserModel::~BrowserModel() {
  *alive_ = false;
  stopDetail();
}

void BrowserModel::publishPageChange(std::optional<std::string> url, BrowserPageDirection direction) {
  pageURL_ = url;
  location_ = url.value_or("");
  pageChange_ = {++pageChangeSequence_, std::move(url), std::move(direction)};
  changed.emit();
}

// The views let go of the detail on detailWillEnd, and what they do then may open a page
// again, which ends the detail from inside this call: the ending detail is taken out first, so
// that a nested call finds none to end and a nested load may put its own in its place.
bool BrowserModel::stopDetail() {
  const std::uint64_t sequence = ++showSequence_;
  std::unique_ptr<VideoDetailModel> ending = std::move(videoDetail_);
  if (!ending) return true;
  detailWillEnd.emit();
  ending->stop();
  return sequence == showSequence_;
}

void BrowserModel::quietWebView() {
  endLoadLimit();
  webView_.evaluate(std::string(PlayerScripts::kPauseMedia));
  webView_.stopLoading();
}

void BrowserModel::endLoadLimit() {
  if (!loadLimitTask_) return;
  loadLimitTask_->cancel();
  loadLimitTask_.reset();
}

// WebKitGTK sets no time limit on a request: a load of the web view that has not ended 60
// seconds after it began is stopped and fails as a request that timed out would.
Platform::Task<void> BrowserModel::limitLoad(std::shared_ptr<Platform::Cancellation> cancellation) {
  try {
    co_await services_.clock->limit(kLoadLimit, cancellation);
  } catch (const Platform::CancelledError&) {
    co_return;
  }
  if (cancellation->isCancelled()) co_return;
  loadLimitTask_.reset();
  webView_.stopLoading();
  pendingWebPageURL_.reset();
  errorMessage_ = std::string(kTimedOutMessage);
  changed.emit();
}

void BrowserModel::load(const Platform::Url& url, BrowserPageDirection direction,
                        std::optional<BrowserHistoryReplayDirection> replayDirection) {
  bool theater = videoDetail_ && videoDetail_->playerTheaterMode();
  // A page opened while the detail ended is the one shown.
  if (!stopDetail()) return;
  nativeRoute_.reset();
  showsHome_ = false;
  errorMessage_.reset();
  publishPageChange(url.string(), direction);

  if (auto route = VideoRoute::from(url)) {
    pendingWebPageURL_.reset();
    quietWebView();
    // The detail model calls this from inside its own operations (autoplay, a link in the
    // player), and the load destroys it: the load runs on the next turn of the loop instead.
    std::weak_ptr<bool> alive = alive_;
    videoDetail_ = services_.makeDetail(*route, [this, alive](const Platform::Url& next) {
      Platform::runOnMainLoop([this, alive, next] {
        if (!alive.expired()) load(next, BrowserPageDirection::new_());
      });
    });
    if (videoDetail_->active()) videoDetail_->setPlayerTheaterMode(theater);
    changed.emit();
    return;
  }
  if (services_.rules.isNativePage && services_.rules.isNativePage(url)) {
    pendingWebPageURL_.reset();
    quietWebView();
    nativeRoute_ = url.string();
    changed.emit();
    return;
  }
  pendingWebPageURL_ = url.string();
  if (replayDirection) {
    switch (resolveHistoryReplay(url.string(), webView_.url(), webView_.backURL(), webView_.forwardURL(),
                                 *replayDirection)) {
      case BrowserHistoryReplayAction::none:
        pendingWebPageURL_.reset();
        changed.emit();
        return;
      case BrowserHistoryReplayAction::goBack: webView_.goBack(); return;
      case BrowserHistoryReplayAction::goForward: webView_.goForward(); return;
      case BrowserHistoryReplayAction::load: break;
    }
  }
  webView_.load(url.string());
}

void BrowserModel::loadHome(BrowserPageDirection direction) {
  if (!stopDetail()) return;
  quietWebView();
  pendingWebPageURL_.reset();
  errorMessage_.reset();
  nativeRoute_.reset();
  showsHome_ = true;
  publishPageChange(std::nullopt, std::move(direction));
}

void BrowserModel::reload() {
  if (videoDetail_) {
    videoDetail_->refreshPage();
    return;
  }
  if (nativeRoute_) {
    services_.invalidateNativePage(*nativeRoute_);
    ++nativePageReloadSequence_;
    changed.emit();
    return;
  }
  errorMessage_.reset();
  if (!webView_.url()) {
    loadHome(BrowserPageDirection::new_());
    return;
  }
  webView_.reload();
  changed.emit();
}

bool BrowserModel::decidePolicy(std::optional<std::string> url, bool mainFrame, NavigationType type) {
  NavigationAction action{std::move(url),        mainFrame,         type, webView_.backURL(),
                          webView_.forwardURL(), pendingWebPageURL_};
  NavigationDecision decision = decideNavigation(action, services_.rules);
  switch (decision.follow) {
    case NavigationDecision::Follow::load:
      if (auto url = Platform::Url::parse(decision.url)) load(*url, decision.direction);
      break;
    case NavigationDecision::Follow::loadHome: loadHome(decision.direction); break;
    case NavigationDecision::Follow::openExternally: services_.openExternally(decision.url); break;
    case NavigationDecision::Follow::publish:
      pendingWebPageURL_ = decision.url;
      publishPageChange(decision.url, decision.direction);
      break;
    case NavigationDecision::Follow::nothing: break;
  }
  return decision.allow;
}

void BrowserModel::didStartProvisionalNavigation() {
  endLoadLimit();
  loadLimitTask_ = tasks_.spawn([this](auto c) { return limitLoad(std::move(c)); });
  if (!errorMessage_) return;
  errorMessage_.reset();
  changed.emit();
}

void BrowserModel::didFailNavigation(bool cancelled, const std::string& message) {
  // (A cancelled load is one that a newer load or a stop replaced: its limit goes with those.)
  if (cancelled) return;
  endLoadLimit();
  pendingWebPageURL_.reset();
  errorMessage_ = message;
  changed.emit();
}

void BrowserModel::didFinishNavigation() {
  endLoadLimit();
  if (!pendingWebPageURL_) return;
  std::string pending = *pendingWebPageURL_;
  pendingWebPageURL_.reset();
  auto current = webView_.url();
  if (current && *current != pending) publishPageChange(*current, BrowserPageDirection::replace(pending));
}

void BrowserModel::webViewTitleChanged(const std::optional<std::string>& title) {
  title_ = title && !title->empty() ? *title : std::string(kDefaultTitle);
  changed.emit();
}

void BrowserModel::webViewURLChanged(const std::optional<std::string>& url) {
  pageURL_ = url;
  location_ = url.value_or("");
  changed.emit();
}

void BrowserModel::openNewWindow(const std::optional<std::string>& url) {
  if (url) webView_.load(*url);
}

void BrowserModel::receiveVideoPlaying(std::string_view json, bool fromMainFrame,
                                       const std::optional<std::string>& frameURL) {
  if (!fromMainFrame || showsHome_ || !frameURL || !isLocalServiceURL(*frameURL)) return;
  auto page = Platform::UrlComponents::parse(*frameURL);
  if (!page) return;
  const std::string& path = page->percentEncodedPath;
  if (path != "/watch" && path != "/embed" && !path.starts_with("/embed/")) return;
  std::string onSite = std::string("https://") + std::string(PlatformHosts::kWebHost) + path;
  if (page->percentEncodedQuery) onSite += "?" + *page->percentEncodedQuery;
  auto local = URLRouting::youtubeDestination(onSite, localServerURL());
  if (!local) return;
  auto id = Platform::firstQueryValue(local->queryItems(), "v");
  if (!id || id->empty()) return;

  boost::json::value body;
  try {
    body = Platform::decodeJson(json, {.maxBytes = 16 * 1024, .maxDepth = 2});
  } catch (const Platform::JsonDecodeError&) {
    return;
  }
  const auto* object = body.if_object();
  if (!object) return;
  for (const auto& member : *object) {
    if (!member.value().is_string()) return;
  }
  const auto* title = object->if_contains("title");
  if (!title || title->get_string().empty()) return;
  services_.history.record(*id, Text::replaceAll(std::string(title->get_string()), " - Pavona", ""));
}

}  // namespace Nimbrel
