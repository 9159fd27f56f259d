#pragma once
// The page host's rules for its one long-lived web view: how a page change relates to the main
// window's history, how a step through that history maps onto the web view's own history, and
// which navigations the web view may run itself.
#include "app/platform/url.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

// How a page change relates to the main window's history.
struct BrowserPageDirection {
  enum class Kind { replace, new_, backward, forward };
  Kind kind = Kind::new_;
  // For `replace`: the address that was requested (the page ended elsewhere).
  std::string replacedURL;

  static BrowserPageDirection replace(std::string url) { return {Kind::replace, std::move(url)}; }
  static BrowserPageDirection new_() { return {Kind::new_, {}}; }
  static BrowserPageDirection backward() { return {Kind::backward, {}}; }
  static BrowserPageDirection forward() { return {Kind::forward, {}}; }

  bool operator==(const BrowserPageDirection& other) const {
    return kind == other.kind && (kind != Kind::replace || replacedURL == other.replacedURL);
  }
};

struct BrowserPageChange {
  std::int64_t sequence = 0;
  // The page shown; nothing for the home page.
  std::optional<std::string> url;
  BrowserPageDirection direction;
  bool operator==(const BrowserPageChange&) const = default;
};

enum class BrowserHistoryReplayDirection { backward, forward };
enum class BrowserHistoryReplayAction { none, goBack, goForward, load };

// What the web view does when the main window steps to `target` in its own history: step in
// the web view's history when the neighbour in that direction shows the target, nothing when
// the web view shows it already, else a new load.
BrowserHistoryReplayAction resolveHistoryReplay(std::string_view target, const std::optional<std::string>& current,
                                                const std::optional<std::string>& back,
                                                const std::optional<std::string>& forward,
                                                BrowserHistoryReplayDirection direction);

// The local server's own addresses: scheme, host and port each equal to those of the local
// server, as written (an address without an explicit port is not one of them).
bool isLocalServiceURL(std::string_view url);

enum class NavigationType { linkActivated, backForward, reload, formSubmitted, other };

// One navigation the web view asks about.
struct NavigationAction {
  std::optional<std::string> url;
  bool mainFrame = true;
  NavigationType type = NavigationType::other;
  // The web view's neighbours in its own history, and the address the page host is waiting for.
  std::optional<std::string> backURL;
  std::optional<std::string> forwardURL;
  std::optional<std::string> pendingWebPageURL;
};

// The answer to a navigation, and what the page host does after it.
struct NavigationDecision {
  enum class Follow { nothing, load, loadHome, openExternally, publish };
  bool allow = false;
  Follow follow = Follow::nothing;
  // For load, openExternally and publish: the address.
  std::string url;
  BrowserPageDirection direction;
};

// Recognisers of the addresses shown natively: a video of the local server, a native page.
struct NativeAddressRules {
  std::function<bool(const Platform::Url&)> isVideo;
  std::function<bool(const Platform::Url&)> isNativePage;
};

// Decides a navigation of the page host's web view: links of the video site and native
// addresses open through the page host, the local root shows home, other hosts never load in
// the web view (an activated link opens in the user's browser), local pages load and are
// published as page changes.
NavigationDecision decideNavigation(const NavigationAction& action, const NativeAddressRules& rules);

}  // namespace Nimbrel
