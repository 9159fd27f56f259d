#pragma once
// The page host: the one object through which the main window shows a page of the local
// server. A video address opens a native detail page (one VideoDetailModel at a time, the old
// one stopped first), an address with a native form opens that page, every other address
// loads in one long-lived web view. It publishes every page change so that the main window
// keeps its history in step, mirrors that history's steps onto the web view's own, and decides
// the web view's navigations (see browser_navigation.hpp). Confined to the main loop.
#include "app/player/browser_navigation.hpp"
#include "app/player/video_detail_model.hpp"

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Nimbrel {

class WatchHistory;

// The page host's web view, as the page host drives it.
class BrowserWebView {
 public:
  virtual ~BrowserWebView() = default;
  virtual std::optional<std::string> url() const = 0;
  virtual std::optional<std::string> backURL() const = 0;
  virtual std::optional<std::string> forwardURL() const = 0;
  // Loads the address. (The page host limits every load to 60 seconds.)
  virtual void load(const std::string& url) = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual void reload() = 0;
  virtual void stopLoading() = 0;
  virtual void evaluate(const std::string& script) = 0;
};

class BrowserModel {
 public:
  static constexpr std::string_view kDefaultTitle = "Nimbrel";

  struct Services {
    WatchHistory& history;
    NativeAddressRules rules;
    // A detail model for the route; `navigate` opens an address through this page host.
    std::function<std::unique_ptr<VideoDetailModel>(VideoRoute route,
                                                    std::function<void(const Platform::Url&)> navigate)>
        makeDetail;
    // Hands an address to the user's browser (or mail program).
    std::function<void(const std::string&)> openExternally;
    // Forgets the cached content of a native page before it is reloaded.
    std::function<void(const std::string&)> invalidateNativePage = [](const std::string&) {};
    // The time limit of the web view's loads runs on this clock.
    PlayerClock* clock = &PlayerClock::system();
  };

  // The message of a load that the page host stopped at its time limit (translated where it is
  // shown).
  static constexpr std::string_view kTimedOutMessage = "请求超时。";

  BrowserModel(BrowserWebView& webView, Services services);
  ~BrowserModel();
  BrowserModel(const BrowserModel&) = delete;
  BrowserModel& operator=(const BrowserModel&) = delete;

  // After every change of what is shown, and with each page change.
  sigc::signal<void()> changed;
  // Just before the shown video's detail model goes away: views of it let go of it here.
  sigc::signal<void()> detailWillEnd;

  void load(const Platform::Url& url, BrowserPageDirection direction,
            std::optional<BrowserHistoryReplayDirection> replayDirection = std::nullopt);
  void loadHome(BrowserPageDirection direction);
  void reload();

  const std::string& title() const { return title_; }
  const std::string& location() const { return location_; }
  const BrowserPageChange& pageChange() const { return pageChange_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  bool showsHome() const { return showsHome_; }
  VideoDetailModel* videoDetail() const { return videoDetail_.get(); }
  const std::optional<std::string>& nativeRoute() const { return nativeRoute_; }
  std::int64_t nativePageReloadSequence() const { return nativePageReloadSequence_; }
  const std::optional<std::string>& pendingWebPageURL() const { return pendingWebPageURL_; }

  // The web view's events.
  // Answers whether the web view may run the navigation, and does what the rules ask.
  bool decidePolicy(std::optional<std::string> url, bool mainFrame, NavigationType type);
  void didStartProvisionalNavigation();
  void didFailNavigation(bool cancelled, const std::string& message);
  void didFinishNavigation();
  void webViewTitleChanged(const std::optional<std::string>& title);
  void webViewURLChanged(const std::optional<std::string>& url);
  // A page asked for a new window: its address loads in the same web view.
  void openNewWindow(const std::optional<std::string>& url);
  // The "videoPlaying" message of a server page: records the video in the watch history.
  void receiveVideoPlaying(std::string_view json, bool fromMainFrame, const std::optional<std::string>& frameURL);

 private:
  void publishPageChange(std::optional<std::string> url, BrowserPageDirection direction);
  // Ends the shown detail; false when a page was shown meanwhile (from a detailWillEnd
  // handler), which the caller then leaves in place.
  bool stopDetail();
  void quietWebView();
  Platform::Task<void> limitLoad(std::shared_ptr<Platform::Cancellation> cancellation);
  void endLoadLimit();

  BrowserWebView& webView_;
  Services services_;
  std::string title_{kDefaultTitle};
  std::string location_;
  std::optional<std::string> pageURL_;
  BrowserPageChange pageChange_;
  std::int64_t pageChangeSequence_ = 0;
  std::optional<std::string> errorMessage_;
  bool showsHome_ = true;
  std::unique_ptr<VideoDetailModel> videoDetail_;
  // Counts the starts of showing something (each ends the shown detail first).
  std::uint64_t showSequence_ = 0;
  std::optional<std::string> nativeRoute_;
  std::int64_t nativePageReloadSequence_ = 0;
  std::optional<std::string> pendingWebPageURL_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The time limit of the web view's load under way.
  std::optional<Platform::TaskHandle> loadLimitTask_;
  // Last, so that its tasks are destroyed before the state they use.
  Platform::TaskGroup tasks_;
};

}  // namespace Nimbrel
