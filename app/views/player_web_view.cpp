/*
 * Runs a video detail's player page inside a WebKitGTK view and keeps one such view ready in
 * advance. A view leaves the pool together with its token; the page object takes both over,
 * registers two message names and turns WebKit's signals into calls on the detail model and the
 * media relay. Page messages must pass the token check before they go further, and the relay's
 * answers return through sink_ as a script call. The sandbox path has to be added before the first
 * view is built, which build() sees to. The flags and counters have no locks, because all of this
 * belongs to the main loop.
 */
#include "app/views/player_web_view.hpp"

#include "app/platform/glib_owners.hpp"
#include "app/platform/url_components.hpp"
#include "app/player/player_scripts.hpp"
#include "app/player/player_skin.hpp"
#include "app/player/video_detail_model.hpp"
#include "app/video_cache/video_cache_store.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <utility>

namespace Nimbrel {
namespace {

// Gives JSON text in every case: a value for which WebKit returns no JSON comes out as the text
// null. The C string belongs to the caller, hence the copy and the g_free.
std::string jsonOf(JSCValue* value) {
  char* json = jsc_value_to_json(value, 0);
  std::string text = json ? json : "null";
  g_free(json);
  return text;
}

class PlayerWebView final : public PlayerPage {
 public:
  PlayerWebView(VideoDetailModel& model, std::shared_ptr<NativeMediaRelay> relay, PlayerWebViewPool& pool)
      : model_(model), relay_(std::move(relay)) {
    PlayerWebViewPool::Acquired acquired = pool.acquire();
    view_ = acquired.view;
    // acquire() hands over one reference, which this owner adopts without adding another. The
    // content manager is only borrowed from the view, so retain() below adds a reference that
    // keeps content_ valid until the destructor has used it.
    viewOwner_ = Platform::GObjectPtr<GtkWidget>(view_);
    token_ = std::move(acquired.token);
    content_ = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view_));
    contentOwner_ = Platform::GObjectPtr<WebKitUserContentManager>::retain(content_);
    // The pool does not register these names when it builds a view, so messages are received only
    // from here until detach().
    webkit_user_content_manager_register_script_message_handler(content_, "detailPlayback", nullptr);
    webkit_user_content_manager_register_script_message_handler(content_, "tessaryMedia", nullptr);
    g_signal_connect(content_, "script-message-received::detailPlayback", G_CALLBACK(onPlayback), this);
    g_signal_connect(content_, "script-message-received::tessaryMedia", G_CALLBACK(onMedia), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  }

  ~PlayerWebView() override {
    // A container may keep the view alive after this page through a reference of its own, so every
    // callback that carries this has to be disconnected. The owners release their references only
    // after this body, so both pointers are still valid here.
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
  }

  GtkWidget* widget() const { return view_; }

  void evaluate(const std::string& script) override {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  void evaluate(const std::string& script, ScriptResult done) override {
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the heap copy made at the call below, so that it is freed on both the
          // failing and the successful path. A script that fails gives nullopt, which differs from
          // one that yields the JSON text null.
          std::unique_ptr<ScriptResult> done(static_cast<ScriptResult*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            g_clear_error(&error);
            (*done)(std::nullopt);
            return;
          }
          const Platform::GObjectPtr<JSCValue> owned(value);
          (*done)(jsonOf(value));
        },
        new ScriptResult(std::move(done)));
  }
  NavigationID load(const Platform::Url& url) override {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.string().c_str());
    // Counts the loads asked for through this object, so the first is 1. The signal handlers
    // report whichever number is current when they run; a navigation the page starts itself gets
    // no number of its own.
    return ++navigation_;
  }
  void stopLoading() override { webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view_)); }
  NavigationID loadCachedPage(const std::string& pageURL, const std::filesystem::path&) override {
    // The web process reads the copy's folder through the cache folder granted before it
    // started (allowWebProcessesToReadVideoCache).
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), pageURL.c_str());
    return ++navigation_;
  }
  bool isInFullScreen() const override { return fullScreen_; }
  bool enterFullScreen() override {
    auto* window = GTK_WINDOW(gtk_widget_get_root(view_));
    // Without a window around the view nothing changes and the caller learns it from false.
    if (!window) return false;
    gtk_window_fullscreen(window);
    // Records what was asked for here; it is not read back from the window, so a change made by
    // other means does not show in isInFullScreen().
    fullScreen_ = true;
    return true;
  }
  void exitFullScreen() override {
    if (auto* window = GTK_WINDOW(gtk_widget_get_root(view_))) gtk_window_unfullscreen(window);
    fullScreen_ = false;
  }
  void layoutHost() override {
    if (GtkWidget* parent = gtk_widget_get_parent(view_)) gtk_widget_queue_resize(parent);
  }
  void detach() override {
    // Unregistering comes first, so that the pausing and the empty page below cannot send further
    // messages to the model or the relay. The signal handlers themselves stay connected until the
    // destructor.
    webkit_user_content_manager_unregister_script_message_handler(content_, "detailPlayback", nullptr);
    webkit_user_content_manager_unregister_script_message_handler(content_, "tessaryMedia", nullptr);
    evaluate("document.querySelectorAll('video,audio').forEach(v => v.pause())");
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view_));
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), "", nullptr);
  }

  void deliver(const std::string& documentID, const std::string& requestID, const std::string& event,
               const std::string& fieldsJSON) {
    // The values travel as named arguments and are not pasted into the script text, so quotes or
    // line breaks in them need no escaping. The fields are JSON text that the page parses itself,
    // and the ?. turns the call into nothing on a page that has no receiver.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "documentID", "s", documentID.c_str());
    g_variant_dict_insert(&arguments, "requestID", "s", requestID.c_str());
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "fields", "s", fieldsJSON.c_str());
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view_), "window.tessaryMediaReceive?.(documentID, requestID, event, JSON.parse(fields))", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  // Empty as long as the view has no address. The string belongs to WebKit and may change with the
  // next load, so a copy is returned.
  std::optional<std::string> currentURL() const {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
    if (!uri) return std::nullopt;
    return std::string(uri);
  }

  // WebKitGTK does not say which frame posted a message: only the main frame's skin script
  // holds the view's token, so a message with it is the main frame's, and any other is dropped.
  static void onPlayback(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<PlayerWebView*>(data);
    auto body = MessageToken::open(jsonOf(value), self->token_);
    if (!body) return;
    self->model_.receivePlaybackMessage(*body, true, self->currentURL());
  }

  static void onMedia(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<PlayerWebView*>(data);
    auto body = MessageToken::open(jsonOf(value), self->token_);
    if (!body) return;
    MediaMessageOrigin origin;
    origin.mainFrame = true;
    // The origin is taken from the view's own address, not from anything the message claims. An
    // https address that names no port is passed on with port 0, not 443. When there is no
    // address, or it does not parse, the origin fields keep their defaults and the relay still
    // gets the message.
    origin.frameURL = self->currentURL();
    if (origin.frameURL) {
      if (auto parts = Platform::UrlComponents::parse(*origin.frameURL)) {
        origin.originScheme = parts->lowerScheme().value_or("");
        origin.originHost = parts->lowerHost().value_or("");
        origin.originPort = parts->port.value_or(0);
      }
    }
    self->relay_->receive(*body, origin, self->sink_);
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<PlayerWebView*>(data);
    // Response decisions are left to WebKit's default handling. The cast below fits only the other
    // two kinds, navigations and new windows, which carry a navigation action.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request for a new window never counts as the main frame, whatever its frame name.
    bool mainFrame = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                     webkit_navigation_action_get_frame_name(action) == nullptr;
    // A request without an address is refused without asking the model. Either branch settles the
    // decision, and TRUE tells WebKit that it has been handled.
    if (uri && self->model_.decidePolicy(uri, mainFrame)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PlayerWebView*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) self->model_.didCommit(self->navigation_);
    // WebKit reports a failed load as finished too, after the failure. The flag keeps didFinish
    // from following didFail for the same load, and the next start clears it.
    if (event == WEBKIT_LOAD_FINISHED && !self->failed_) self->model_.didFinish(self->navigation_);
    if (event == WEBKIT_LOAD_STARTED) self->failed_ = false;
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
    auto* self = static_cast<PlayerWebView*>(data);
    self->failed_ = true;
    // The second argument lets the model tell a load that was merely cancelled, as stopLoading()
    // does, from a real failure.
    self->model_.didFail(self->navigation_,
                         g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED));
    return FALSE;
  }

  VideoDetailModel& model_;
  std::shared_ptr<NativeMediaRelay> relay_;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* view_ = nullptr;
  // The references this page holds on them.
  Platform::GObjectPtr<WebKitUserContentManager> contentOwner_;
  Platform::GObjectPtr<GtkWidget> viewOwner_;
  std::string token_;
  NavigationID navigation_ = 0;
  bool fullScreen_ = false;
  bool failed_ = false;

 public:
  // Where the relay sends events: it holds this weakly, so none arrive once the page is gone.
  std::shared_ptr<MediaEventSink> sink_;
};

// The page has a single owner, while the relay needs something it can hold weakly; this small
// shared object stands between them. The page owns it through sink_, which is why a plain
// reference back is enough.
class SinkForwarder final : public MediaEventSink {
 public:
  explicit SinkForwarder(PlayerWebView& page) : page_(page) {}
  void deliver(const std::string& d, const std::string& r, const std::string& e, const std::string& f) override {
    page_.deliver(d, r, e, f);
  }

 private:
  PlayerWebView& page_;
};

}  // namespace

PlayerWebViewPool& PlayerWebViewPool::shared() {
  static PlayerWebViewPool pool;
  return pool;
}

void allowWebProcessesToReadVideoCache(const std::filesystem::path& root) {
  static bool decided = false;
  if (decided) return;
  // Set before the folder is tried, so a relative path or a failed creation is not tried again in
  // this run.
  decided = true;
  // The sandbox binds what exists when a web process starts: a cache folder made later would
  // stay out of sight of every web process already running.
  std::error_code error;
  if (root.is_absolute()) std::filesystem::create_directories(root, error);
  if (error || !root.is_absolute()) {
    g_warning("Player: the video cache folder %s cannot be made readable: %s", root.c_str(), error.message().c_str());
    return;
  }
  // Views are built without a context of their own and so use the default one, whose sandbox is
  // extended here. TRUE makes the path read-only.
  webkit_web_context_add_path_to_sandbox(webkit_web_context_get_default(), root.c_str(), TRUE);
}

PlayerWebViewPool::Acquired PlayerWebViewPool::build() {
  // Has to come before the view is created below; after the first call it returns at once.
  allowWebProcessesToReadVideoCache(VideoCacheStore::defaultDirectory());
  ++built_;
  Acquired made;
  made.token = MessageToken::make();
  made.language = currentAppLanguage();
  const Platform::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string skin = MessageToken::scope(PlayerSkin::script(), made.token);
  // Runs before the page's own scripts and in the top frame only, so the token written into the
  // skin does not reach embedded frames.
  WebKitUserScript* script = webkit_user_script_new(skin.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  const Platform::GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  webkit_settings_set_enable_fullscreen(settings.get(), TRUE);
  // Pages may start audio and video without a gesture of the user.
  const Platform::GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  made.view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), "settings",
                                      settings.get(), "website-policies", policies.get(), nullptr));
  // Turns the new widget's floating reference into a real one held by the result. Whoever receives
  // it must adopt it, as PlayerWebView does, or unref it, as the pool does with a spare in the
  // wrong language.
  g_object_ref_sink(made.view);
  // With alpha 0, whatever lies behind the view shows wherever the page paints no background.
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(made.view), &clear);
  gtk_widget_set_hexpand(made.view, TRUE);
  gtk_widget_set_vexpand(made.view, TRUE);
  return made;
}

void PlayerWebViewPool::prewarm() {
  // A spare made in another language than the interface's now is made again.
  if (spare_.view && spare_.language != currentAppLanguage()) g_object_unref(std::exchange(spare_, Acquired{}).view);
  // At most one spare is kept, so calling this again while a fitting one waits builds nothing.
  if (spare_.view) return;
  spare_ = build();
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(spare_.view), "", nullptr);
}

bool PlayerWebViewPool::hasSpare() const { return spare_.view != nullptr; }

// On an empty pool the first call builds view 1 and schedules nothing. After a prewarm() the spare
// is view 1, the call hands it out and the idle callback builds view 2. If the language changed in
// between, view 1 is dropped, view 2 is handed out and view 3 becomes the spare.
PlayerWebViewPool::Acquired PlayerWebViewPool::acquire() {
  if (!spare_.view) return build();
  Acquired taken = std::exchange(spare_, Acquired{});
  // A spare made in another language counts as taken all the same: the page gets a view made in
  // its own, and the pool a new spare.
  if (taken.language != currentAppLanguage()) {
    g_object_unref(taken.view);
    taken = build();
  }
  // Keeps a single callback pending even when prewarm() refills the pool and that spare is taken
  // too before the callback has run.
  if (!prewarmScheduled_) {
    prewarmScheduled_ = true;
    // After the current work of the main loop, not at a set time.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* pool = static_cast<PlayerWebViewPool*>(data);
          // Cleared before the spare is made, so that taking it can schedule the next one. The
          // callback holds a bare pointer, so the pool must still exist when it runs.
          pool->prewarmScheduled_ = false;
          pool->prewarm();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return taken;
}

std::unique_ptr<PlayerPage> makePlayerWebView(VideoDetailModel& model, std::shared_ptr<NativeMediaRelay> relay,
                                              PlayerWebViewPool& pool) {
  auto page = std::make_unique<PlayerWebView>(model, std::move(relay), pool);
  // The forwarder needs the finished page, so it cannot be made in the constructor's argument
  // list. No message can slip in between, since the main loop does not run between these two
  // lines.
  page->sink_ = std::make_shared<SinkForwarder>(*page);
  return page;
}

namespace {

// The model's hold on the relay that its player web view shares.
class SharedRelay final : public MediaTransfers {
 public:
  explicit SharedRelay(std::shared_ptr<NativeMediaRelay> relay) : relay_(std::move(relay)) {}
  void cancelAll() override { relay_->cancelAll(); }
  void shutDown() override { relay_->shutDown(); }

 private:
  std::shared_ptr<NativeMediaRelay> relay_;
};

}  // namespace

void usePlayerWebView(VideoDetailModel::Services& services, PlayerWebViewPool& pool,
                      std::shared_ptr<MediaSessionPool> sessions) {
  auto relay = std::make_shared<NativeMediaRelay>(std::move(sessions));
  // The services and the player share one relay, so cancelAll() and shutDown() called through the
  // services reach the transfers the page asked for.
  services.mediaRelay = std::make_unique<SharedRelay>(relay);
  // Runs later, when a player is asked for. It holds the relay by shared ownership but the pool
  // only by reference, so the pool must outlive these services.
  services.makePlayer = [relay, &pool](VideoDetailModel& model) {
    relay->signal_geo_restricted_forbidden().connect(
        [&model](const std::string& region) { model.geoRestrictedForbidden(region); });
    return makePlayerWebView(model, relay, pool);
  };
}

// The cast is not checked at run time; another kind of PlayerPage passed here would be undefined
// behaviour. The caller gets no reference of its own.
GtkWidget* playerWidget(PlayerPage& page) { return static_cast<PlayerWebView&>(page).widget(); }

}  // namespace Nimbrel
