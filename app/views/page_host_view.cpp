/*
 * Joins one WebKit web view to a BrowserModel: WebKit's signals become calls on the model, and the
 * model's changes decide whether an error box covers the page. The constructor builds the widgets,
 * adds the playback script and connects the signals, but nothing is reported until attach()
 * supplies the model. From then on the model rules on navigations and hears of loads, titles,
 * addresses and playback messages. The destructor cuts the signals before it gives up the widgets.
 */
#include "app/views/page_host_view.hpp"

#include "app/api/video_api.hpp"
#include "app/platform/glib_owners.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/player/player_clock.hpp"
#include "app/player/player_scripts.hpp"
#include "app/routing/video_prefetcher.hpp"
#include "app/routing/video_requests.hpp"
#include "app/routing/watch_time_store.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/player_web_view.hpp"
#include "app/views/server_page_view.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace Nimbrel::Views {

namespace {

// Only a null pointer becomes nullopt; an empty C string stays an empty string. The copy matters
// because WebKit keeps ownership of the strings its getters return.
std::optional<std::string> text(const char* value) {
  if (!value) return std::nullopt;
  return std::string(value);
}

// WebKit gives a null item when there is no entry in that direction, which comes out as nullopt.
std::optional<std::string> itemURL(WebKitBackForwardListItem* item) {
  return item ? text(webkit_back_forward_list_item_get_uri(item)) : std::nullopt;
}

// A first form submission and a repeated one count as the same kind; values not listed here fall
// to `other`.
NavigationType navigationType(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::reload;
    default: return NavigationType::other;
  }
}

}  // namespace

// The signal handlers receive the address of this struct as their data. It lives behind a
// unique_ptr, so the address stays the same until the destructor has disconnected them.
struct PageHostWebView::Parts {
  GtkWidget* view = nullptr;
  // The web view, with the page host's own message over it when a load failed.
  GtkWidget* overlay = nullptr;
  GtkWidget* errorBox = nullptr;
  GtkWidget* errorTitle = nullptr;
  GtkWidget* errorText = nullptr;
  GtkWidget* retryButton = nullptr;
  GtkWidget* homeButton = nullptr;
  sigc::connection hostChanged;
  WebKitUserContentManager* content = nullptr;
  // The references the view holds on them.
  Platform::GObjectPtr<GtkWidget> viewOwner, overlayOwner;
  Platform::GObjectPtr<WebKitUserContentManager> contentOwner;
  // Made once per view: the constructor writes it into the injected script, and onVideoPlaying
  // checks each message against it.
  std::string token = MessageToken::make();
  // Borrowed from attach(), and null before it; each handler tests it first. The model must stay
  // alive for as long as signals can arrive.
  BrowserModel* host = nullptr;
  // WebKit also sends its finished event after a failed load. This flag, set by onLoadFailed and
  // cleared when the next load starts, keeps such an ending from being reported as a success.
  bool failed = false;

  WebKitWebView* web() const { return WEBKIT_WEB_VIEW(view); }

  static GtkWidget* label(const char* cssClass) {
    GtkWidget* made = gtk_label_new("");
    gtk_widget_add_css_class(made, cssClass);
    gtk_label_set_wrap(GTK_LABEL(made), TRUE);
    gtk_label_set_justify(GTK_LABEL(made), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(made), 60);
    return made;
  }

  static GtkWidget* button() {
    GtkWidget* made = gtk_button_new();
    for (const char* name : {"lumet-button", "secondary", "dim-when-disabled"}) gtk_widget_add_css_class(made, name);
    return made;
  }

  // The box over the page while a load has failed: what failed in the page host's words, the
  // error itself, and a retry and a way home.
  void buildErrorBox() {
    // The labels and buttons are created without text, and the box stays hidden until showError()
    // finds something to show.
    errorBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_add_css_class(errorBox, "page-error-box");
    gtk_widget_set_halign(errorBox, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(errorBox, GTK_ALIGN_CENTER);
    errorTitle = label("page-error-title");
    errorText = label("page-error-message");
    gtk_box_append(GTK_BOX(errorBox), errorTitle);
    gtk_box_append(GTK_BOX(errorBox), errorText);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    retryButton = button();
    // The model is looked up at the click, not here, because the box is built before attach() has
    // run.
    g_signal_connect(retryButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto* self = static_cast<Parts*>(data);
                       if (self->host) self->host->reload();
                     }),
                     this);
    // The main window's action, found up the widget tree.
    homeButton = button();
    gtk_actionable_set_action_name(GTK_ACTIONABLE(homeButton), "win.go-home");
    gtk_box_append(GTK_BOX(row), retryButton);
    gtk_box_append(GTK_BOX(row), homeButton);
    gtk_box_append(GTK_BOX(errorBox), row);
    gtk_widget_set_visible(errorBox, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), errorBox);
  }

  // Runs on attach and on each change of the model, so the box also disappears here once the
  // message is gone or the model shows its home. The texts are looked up again at each showing
  // rather than kept from the first.
  void showError() {
    const bool shown = host && host->errorMessage() && !host->showsHome();
    gtk_widget_set_visible(errorBox, shown);
    // Past this point the model and its message are both known to be present, which the
    // dereference below relies on.
    if (!shown) return;
    gtk_label_set_text(GTK_LABEL(errorTitle), L10n::t("页面暂时无法加载").c_str());
    // WebKit words its failures in English only: a message the tables do not hold gives way to
    // the interface's own.
    const std::string& message = *host->errorMessage();
    const bool known = L10n::lookup(L10n::english(), message) || L10n::lookup(L10n::chineseByEnglish(), message);
    gtk_label_set_text(GTK_LABEL(errorText), L10n::t(known ? message : "页面未能打开，请检查网络连接后重试。").c_str());
    gtk_button_set_label(GTK_BUTTON(retryButton), L10n::t("重试").c_str());
    gtk_button_set_label(GTK_BUTTON(homeButton), L10n::t("返回首页").c_str());
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<Parts*>(data);
    // FALSE leaves the decision to WebKit's default handling. The two types that remain,
    // navigation and new window, both carry a navigation policy decision, so the cast below is
    // valid.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !self->host) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const auto url = text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // No second web view: the page asked for loads in this one, and the rules apply to it.
      webkit_policy_decision_ignore(decision);
      self->host->openNewWindow(url);
      return TRUE;
    }
    // Navigations of frames inside a page are allowed by WebKitGTK without asking; those asked
    // about here are the main frame's.
    if (self->host->decidePolicy(url, true, navigationType(action))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    // TRUE tells WebKit that the decision has been settled here; each path to this line has called
    // use or ignore exactly once.
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Parts*>(data);
    if (!self->host) return;
    // A failing load passes through as started (flag cleared), load-failed (flag set), finished
    // (skipped), so the model hears one start and one failure. A good load gives one start and one
    // finish.
    if (event == WEBKIT_LOAD_STARTED) {
      self->failed = false;
      self->host->didStartProvisionalNavigation();
    } else if (event == WEBKIT_LOAD_FINISHED && !self->failed) {
      self->host->didFinishNavigation();
    }
  }

  // The page host shows a failure itself: WebKit's own error page is never loaded.
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
    auto* self = static_cast<Parts*>(data);
    // Set even without a model, so that a model attached between the failure and the finished
    // event is not told of a success.
    self->failed = true;
    if (self->host) {
      // A stopped load and one interrupted by a policy decision are marked as cancelled, so the
      // model can tell them from real failures. g_error_matches() returns FALSE for a null error,
      // which then counts as a failure with an empty message.
      const bool cancelled =
          g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
          g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
      self->host->didFailNavigation(cancelled, error ? error->message : "");
    }
    return TRUE;
  }

  // The signal carries no value, so the current title is read from the view; it may be null, which
  // the model receives as nullopt.
  static void onTitle(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Parts*>(data);
    if (self->host) self->host->webViewTitleChanged(text(webkit_web_view_get_title(self->web())));
  }

  static void onURL(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Parts*>(data);
    if (self->host) self->host->webViewURLChanged(text(webkit_web_view_get_uri(self->web())));
  }

  // Only the main frame's script holds the view's token: other messages are not the page's own.
  static void onVideoPlaying(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<Parts*>(data);
    if (!self->host) return;
    // The JSON text belongs to the caller and may be null, in which case "null" is parsed instead.
    // `body` is a string of its own, so the text can be freed before it is used.
    char* json = jsc_value_to_json(value, 0);
    const std::optional<std::string> body = MessageToken::open(json ? json : "null", self->token);
    g_free(json);
    if (body) self->host->receiveVideoPlaying(*body, true, text(webkit_web_view_get_uri(self->web())));
  }
};

PageHostWebView::PageHostWebView() : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  p.view = makeServerPageWebView();
  // A new GTK widget has a floating reference. Sinking it makes this object an owner, so the view
  // stays valid whether or not it sits in a container; the overlay below is held the same way.
  p.viewOwner = Platform::GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref_sink(p.view)));
  gtk_widget_set_hexpand(p.view, TRUE);
  gtk_widget_set_vexpand(p.view, TRUE);
  p.overlay = gtk_overlay_new();
  p.overlayOwner = Platform::GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref_sink(p.overlay)));
  gtk_overlay_set_child(GTK_OVERLAY(p.overlay), p.view);
  p.buildErrorBox();
  // The window's material shows through where the page draws nothing.
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(p.web(), &clear);
  p.content = webkit_web_view_get_user_content_manager(p.web());
  // The getter passes no ownership, so a reference is added; the destructor still needs the
  // manager for its own cleanup.
  p.contentOwner = Platform::GObjectPtr<WebKitUserContentManager>::retain(p.content);
  const std::string playing = MessageToken::scope(PlayerScripts::kVideoPlayingWithToken, p.token);
  WebKitUserScript* script = webkit_user_script_new(playing.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  // The manager takes its own reference to the script, so the one from creation is released right
  // after.
  webkit_user_content_manager_add_script(p.content, script);
  webkit_user_script_unref(script);
  // The name has to match the detail of the signal connected next and the one the destructor
  // unregisters.
  webkit_user_content_manager_register_script_message_handler(p.content, "videoPlaying", nullptr);
  g_signal_connect(p.content, "script-message-received::videoPlaying", G_CALLBACK(Parts::onVideoPlaying), &p);
  g_signal_connect(p.view, "decide-policy", G_CALLBACK(Parts::onDecidePolicy), &p);
  g_signal_connect(p.view, "load-changed", G_CALLBACK(Parts::onLoadChanged), &p);
  g_signal_connect(p.view, "load-failed", G_CALLBACK(Parts::onLoadFailed), &p);
  g_signal_connect(p.view, "notify::title", G_CALLBACK(Parts::onTitle), &p);
  g_signal_connect(p.view, "notify::uri", G_CALLBACK(Parts::onURL), &p);
}

// Handlers go first, because releasing the widgets may still emit signals, and those would reach a
// struct that is being destroyed.
PageHostWebView::~PageHostWebView() {
  Parts& p = *parts_;
  p.hostChanged.disconnect();
  g_signal_handlers_disconnect_by_data(p.retryButton, &p);
  g_signal_handlers_disconnect_by_data(p.homeButton, &p);
  g_signal_handlers_disconnect_by_data(p.content, &p);
  g_signal_handlers_disconnect_by_data(p.view, &p);
  webkit_user_content_manager_unregister_script_message_handler(p.content, "videoPlaying", nullptr);
  p.contentOwner = {};
  p.viewOwner = {};
  p.overlayOwner = {};
}

// Replaces any earlier model. The old connection is cut before the new one is made, so only one
// model drives the box, and the direct call at the end shows a failure the model already holds.
void PageHostWebView::attach(BrowserModel& host) {
  Parts& p = *parts_;
  p.host = &host;
  p.hostChanged.disconnect();
  p.hostChanged = host.changed.connect([&p] { p.showError(); });
  p.showError();
}

// The overlay, not the web view, is what goes into a window, since the error box lies on it. The
// caller gets a plain pointer and no reference.
GtkWidget* PageHostWebView::widget() const { return parts_->overlay; }

GtkWidget* PageHostWebView::webView() const { return parts_->view; }

std::optional<std::string> PageHostWebView::url() const { return text(webkit_web_view_get_uri(parts_->web())); }

std::optional<std::string> PageHostWebView::backURL() const {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(parts_->web());
  return itemURL(webkit_back_forward_list_get_back_item(list));
}

std::optional<std::string> PageHostWebView::forwardURL() const {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(parts_->web());
  return itemURL(webkit_back_forward_list_get_forward_item(list));
}

// Returns before the page has loaded; the outcome arrives later through onLoadChanged or
// onLoadFailed.
void PageHostWebView::load(const std::string& url) { webkit_web_view_load_uri(parts_->web(), url.c_str()); }
void PageHostWebView::goBack() { webkit_web_view_go_back(parts_->web()); }
void PageHostWebView::goForward() { webkit_web_view_go_forward(parts_->web()); }
void PageHostWebView::reload() { webkit_web_view_reload(parts_->web()); }
void PageHostWebView::stopLoading() { webkit_web_view_stop_loading(parts_->web()); }

// The script's length is passed along, so it is not cut at an embedded zero byte. There is no
// callback: the result is dropped, and a script error is not reported to the caller.
void PageHostWebView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(parts_->web(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Returns at once, and without a callback a failed launch goes unreported.
void openInUsersBrowser(const std::string& url) {
  // The address goes to the desktop's handler as one argument; nothing is run through a shell.
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace Nimbrel::Views
