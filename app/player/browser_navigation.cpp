/*
 * Decides what the page host does with each navigation its web view asks about, and how a step in
 * the main window's history maps onto the web view. Both decisions rest on their arguments and the
 * local server's address: they change nothing themselves, and BrowserModel carries out the answer.
 * decideNavigation tests from the most specific address to the most general, so an earlier match
 * hides the later ones, and whatever matches nothing is cancelled.
 */
#include "app/player/browser_navigation.hpp"

#include "app/platform/url_components.hpp"
#include "app/routing/url_routing.hpp"
#include "app/routing/video_route.hpp"
#include "app/supervisor/local_service_manager.hpp"

namespace Nimbrel {

BrowserHistoryReplayAction resolveHistoryReplay(std::string_view target, const std::optional<std::string>& current,
                                                const std::optional<std::string>& back,
                                                const std::optional<std::string>& forward,
                                                BrowserHistoryReplayDirection direction) {
  // The neighbours are compared before the current page, so that two equal addresses in a row
  // still move the web view: at /a with /a behind it, a backward step answers goBack, not none.
  if (direction == BrowserHistoryReplayDirection::forward && forward == target) {
    return BrowserHistoryReplayAction::goForward;
  }
  if (direction == BrowserHistoryReplayDirection::backward && back == target) {
    return BrowserHistoryReplayAction::goBack;
  }
  if (current == target) return BrowserHistoryReplayAction::none;
  return BrowserHistoryReplayAction::load;
}

namespace {

bool sameParts(const Platform::UrlComponents& a, const Platform::UrlComponents& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

bool isLocalServiceURL(std::string_view url) {
  const auto local = *Platform::UrlComponents::parse(LocalServiceManager::pavonaURL());
  auto parts = Platform::UrlComponents::parse(url);
  return parts && sameParts(*parts, local);
}

NavigationDecision decideNavigation(const NavigationAction& action, const NativeAddressRules& rules) {
  using Follow = NavigationDecision::Follow;
  NavigationDecision cancel;
  if (!action.url) return cancel;
  auto parts = Platform::UrlComponents::parse(*action.url);
  if (!parts) return cancel;
  auto scheme = parts->lowerScheme();
  if (!scheme) return cancel;
  const std::string& url = *action.url;

  BrowserPageDirection direction = BrowserPageDirection::new_();
  if (action.mainFrame && action.type == NavigationType::backForward) {
    if (action.backURL == url) {
      direction = BrowserPageDirection::backward();
    } else if (action.forwardURL == url) {
      direction = BrowserPageDirection::forward();
    }
  }

  if (action.mainFrame) {
    if (auto destination = URLRouting::youtubeDestination(url, localServerURL())) {
      return {false, Follow::load, destination->string(), direction};
    }
  }
  bool local = isLocalServiceURL(url);
  if (local && parts->percentEncodedPath == "/") return {false, Follow::loadHome, {}, direction};

  auto web = Platform::Url::parse(url);
  if (action.mainFrame && web) {
    if ((rules.isVideo && rules.isVideo(*web)) || (rules.isNativePage && rules.isNativePage(*web))) {
      return {false, Follow::load, url, direction};
    }
  }
  bool httpLike = *scheme == "http" || *scheme == "https";
  // A subframe may load other hosts and passes on to the rule below; in the main frame only an
  // activated link leads anywhere.
  if (action.mainFrame && httpLike && !local) {
    if (action.type == NavigationType::linkActivated) return {false, Follow::openExternally, url, direction};
    return cancel;
  }
  if (httpLike || *scheme == "about" || *scheme == "javascript" || *scheme == "blob") {
    NavigationDecision allow{true, Follow::nothing, {}, direction};
    // An address already pending was published by load, so it is not published twice. A navigation
    // of type other to /b while /a is pending is left to didFinishNavigation, which publishes /b
    // as the replacement of /a.
    if (action.mainFrame && action.pendingWebPageURL != url &&
        (action.type != NavigationType::other || !action.pendingWebPageURL)) {
      allow.follow = Follow::publish;
      allow.url = url;
    }
    return allow;
  }
  if (*scheme == "mailto" && action.type == NavigationType::linkActivated) {
    return {false, Follow::openExternally, url, direction};
  }
  return cancel;
}

}  // namespace Nimbrel
