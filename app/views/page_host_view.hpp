#pragma once
// The page host's one long-lived web view over WebKitGTK. It carries the theme script of the
// server's pages and the script that reports a video started in them ("videoPlaying", with the
// view's message token), hands every navigation to the page host's rules, loads a page asked
// for in a new window in itself, and tells the page host its title, address and load events. A
// failed load shows the page host's own message over the page ("页面暂时无法加载", the error, retry and
// home), never WebKit's error page. It is made once, kept in a page of the window's content
// stack and never re-parented.
//
//   PageHostWebView view;
//   BrowserModel host(view, services);
//   view.attach(host);
#include "app/player/browser_model.hpp"

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace Nimbrel::Views {

class PageHostWebView final : public BrowserWebView {
 public:
  PageHostWebView();
  ~PageHostWebView() override;
  PageHostWebView(const PageHostWebView&) = delete;
  PageHostWebView& operator=(const PageHostWebView&) = delete;

  // Hands the view's events to `host` (made on this view), for as long as both live.
  void attach(BrowserModel& host);
  // The web view with the message box over it, for the window.
  GtkWidget* widget() const;
  // The WebKit web view itself.
  GtkWidget* webView() const;

  std::optional<std::string> url() const override;
  std::optional<std::string> backURL() const override;
  std::optional<std::string> forwardURL() const override;
  void load(const std::string& url) override;
  void goBack() override;
  void goForward() override;
  void reload() override;
  void stopLoading() override;
  void evaluate(const std::string& script) override;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Hands an address to the user's default browser (or mail program).
void openInUsersBrowser(const std::string& url);

}  // namespace Nimbrel::Views
