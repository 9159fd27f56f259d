#pragma once
// The player web view of a video detail page, over WebKitGTK: the embed page (or the offline
// copy's player page) dressed by the player skin script, its "detailPlayback" and
// "tessaryMedia" messages handed to the detail model and its media relay, its navigations
// decided by the model. The view is made once per detail page and never re-parented.
#include "app/player/media_relay.hpp"
#include "app/player/player_page.hpp"

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace Nimbrel {

class VideoDetailModel;

// The model's player page; `relay` receives the page's media requests.
std::unique_ptr<PlayerPage> makePlayerWebView(VideoDetailModel& model, std::shared_ptr<NativeMediaRelay> relay);

// The widget of a page made by makePlayerWebView, for the view that hosts it.
GtkWidget* playerWidget(PlayerPage& page);

}  // namespace Nimbrel
