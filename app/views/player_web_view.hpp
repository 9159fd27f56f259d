#pragma once
// The player web view of a video detail page, over WebKitGTK: the embed page (or the offline
// copy's player page) dressed by the player skin script, its "detailPlayback" and
// "tessaryMedia" messages handed to the detail model and its media relay, its navigations
// decided by the model. The view is made once per detail page and never re-parented.
#include "app/player/media_relay.hpp"
#include "app/player/player_page.hpp"
#include "app/player/video_detail_model.hpp"
#include "app/translations/app_language.hpp"

#include <filesystem>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace Nimbrel {

class PlayerWebViewPool;
class VideoDetailModel;

// The model's player page, taken from `pool`; `relay` receives the page's media requests.
std::unique_ptr<PlayerPage> makePlayerWebView(VideoDetailModel& model, std::shared_ptr<NativeMediaRelay> relay,
                                              PlayerWebViewPool& pool);

// One spare player web view, configured ahead of need (the skin script with the view's own
// message token, media without a user gesture, element full screen) with an empty page
// loaded, so that the first detail page does not wait for a web view to be built and started.
// A spare that is taken is replaced once the main loop has finished its current work; a view
// needed while there is no spare is built on the spot and schedules nothing. A spare whose
// skin speaks another language than the interface's now is never handed out: prewarm() and
// acquire() replace it. Main loop only.
class PlayerWebViewPool {
 public:
  // The application's pool.
  static PlayerWebViewPool& shared();
  void prewarm();
  bool hasSpare() const;
  // Views built so far (spares and views built on the spot), for tests.
  int built() const { return built_; }

  // A configured view (a floating-free GtkWidget reference for the caller) and its token.
  struct Acquired {
    GtkWidget* view = nullptr;
    std::string token;
    // The interface language the view's skin script was made in.
    AppLanguage language = AppLanguage::zhHans;
  };
  Acquired acquire();

 private:
  Acquired build();
  Acquired spare_;
  bool prewarmScheduled_ = false;
  int built_ = 0;
};

// Gives a detail model's services its player web view (from `pool`) and its media relay on
// `sessions`; a region-locked stream the relay sees refused reaches the model.
void usePlayerWebView(VideoDetailModel::Services& services, PlayerWebViewPool& pool,
                      std::shared_ptr<MediaSessionPool> sessions);

// Lets the sandboxed web processes read the offline video cache under `root` (read-only),
// creating the folder when it is missing: WebKitGTK takes sandbox paths only before its first
// web process starts, so the application calls this before it makes any web view. The first
// call wins; the web views this module makes call it with the default cache folder.
void allowWebProcessesToReadVideoCache(const std::filesystem::path& root);

// The widget of a page made by makePlayerWebView, for the view that hosts it.
GtkWidget* playerWidget(PlayerPage& page);

}  // namespace Nimbrel
