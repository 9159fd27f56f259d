#include "server/routing/route_table.hpp"

#include "server/api/account.hpp"
#include "server/api/annotations.hpp"
#include "server/api/captions.hpp"
#include "server/api/channels.hpp"
#include "server/api/clips.hpp"
#include "server/api/comments.hpp"
#include "server/api/feeds.hpp"
#include "server/api/misc.hpp"
#include "server/api/notifications.hpp"
#include "server/api/playlists.hpp"
#include "server/api/search.hpp"
#include "server/api/signed_in_playlists.hpp"
#include "server/api/storyboards.hpp"
#include "server/api/tokens.hpp"
#include "server/api/transcripts.hpp"
#include "server/api/videos.hpp"
#include "server/config/config.hpp"
#include "server/http/context.hpp"
#include "server/http/redirect.hpp"
#include "server/http/server.hpp"
#include "server/media/companion_relay.hpp"
#include "server/media/dash_route.hpp"
#include "server/media/hls_playlists.hpp"
#include "server/media/images.hpp"
#include "server/media/latest_version.hpp"
#include "server/media/video_playback.hpp"
#include "server/pages/misc/misc_pages.hpp"
#include "server/pages/misc/misc_redirects.hpp"
#include "server/pages/playlists/playlist_pages.hpp"
#include "server/pages/search/search_pages.hpp"
#include "server/pages/watch/download_route.hpp"
#include "server/pages/watch/embed_page.hpp"
#include "server/pages/watch/watch_routes.hpp"
#include "server/users/transfer/pavona_document.hpp"

#include <array>
#include <string>

namespace Pavona::Routing {

namespace {

constexpr std::array<RouteRow, kRouteCount> kRows = {{
  {1, "GET", "/"},
  {2, "GET", "/privacy"},
  {3, "GET", "/licenses"},
  {4, "GET", "/redirect"},
  {5, "GET", "/channel/:ucid"},
  {6, "GET", "/channel/:ucid/home"},
  {7, "GET", "/channel/:ucid/videos"},
  {8, "GET", "/channel/:ucid/shorts"},
  {9, "GET", "/channel/:ucid/streams"},
  {10, "GET", "/channel/:ucid/podcasts"},
  {11, "GET", "/channel/:ucid/releases"},
  {12, "GET", "/channel/:ucid/courses"},
  {13, "GET", "/channel/:ucid/playlists"},
  {14, "GET", "/channel/:ucid/community"},
  {15, "GET", "/channel/:ucid/posts"},
  {16, "GET", "/channel/:ucid/channels"},
  {17, "GET", "/channel/:ucid/about"},
  {18, "GET", "/channel/:ucid/live"},
  {19, "GET", "/user/:user/live"},
  {20, "GET", "/c/:user/live"},
  {21, "GET", "/post/:id"},
  {22, "GET", "/channel/:ucid/*"},
  {23, "GET", "/c/:user"},
  {24, "GET", "/c/:user/:tab"},
  {25, "GET", "/user/:user"},
  {26, "GET", "/user/:user/:tab"},
  {27, "GET", "/@:user"},
  {28, "GET", "/@:user/:tab"},
  {29, "GET", "/attribution_link"},
  {30, "GET", "/attribution_link/:tab"},
  {31, "GET", "/profile"},
  {32, "GET", "/profile/*"},
  {33, "GET", "/watch"},
  {34, "POST", "/watch_ajax"},
  {35, "GET", "/watch/:id"},
  {36, "GET", "/live/:id"},
  {37, "GET", "/shorts/:id"},
  {38, "GET", "/clip/:clip"},
  {39, "GET", "/w/:id"},
  {40, "GET", "/v/:id"},
  {41, "GET", "/e/:id"},
  {42, "POST", "/download"},
  {43, "GET", "/embed/"},
  {44, "GET", "/embed/:id"},
  {45, "GET", "/create_playlist"},
  {46, "POST", "/create_playlist"},
  {47, "GET", "/subscribe_playlist"},
  {48, "GET", "/delete_playlist"},
  {49, "POST", "/delete_playlist"},
  {50, "GET", "/edit_playlist"},
  {51, "POST", "/edit_playlist"},
  {52, "GET", "/add_playlist_items"},
  {53, "POST", "/playlist_ajax"},
  {54, "GET", "/playlist"},
  {55, "GET", "/mix"},
  {56, "GET", "/watch_videos"},
  {57, "GET", "/opensearch.xml"},
  {58, "GET", "/results"},
  {59, "GET", "/search"},
  {60, "POST", "/search"},
  {61, "GET", "/hashtag/:hashtag"},
  {62, "GET", "/login"},
  {63, "POST", "/login"},
  {64, "POST", "/signout"},
  {65, "GET", "/preferences"},
  {66, "POST", "/preferences"},
  {67, "GET", "/toggle_theme"},
  {68, "GET", "/data_control"},
  {69, "POST", "/data_control"},
  {70, "GET", "/change_password"},
  {71, "POST", "/change_password"},
  {72, "GET", "/delete_account"},
  {73, "POST", "/delete_account"},
  {74, "GET", "/clear_watch_history"},
  {75, "POST", "/clear_watch_history"},
  {76, "GET", "/authorize_token"},
  {77, "POST", "/authorize_token"},
  {78, "GET", "/token_manager"},
  {79, "POST", "/token_ajax"},
  {80, "POST", "/subscription_ajax"},
  {81, "GET", "/subscription_manager"},
  {82, "GET", "/view_all_playlists"},
  {83, "GET", "/feed/playlists"},
  {84, "GET", "/feed/popular"},
  {85, "GET", "/feed/trending"},
  {86, "GET", "/feed/subscriptions"},
  {87, "GET", "/feed/history"},
  {88, "GET", "/feed/channel/:ucid"},
  {89, "GET", "/feed/private"},
  {90, "GET", "/feed/playlist/:plid"},
  {91, "GET", "/feeds/videos.xml"},
  {92, "GET", "/feed/webhook/:token"},
  {93, "POST", "/feed/webhook/:token"},
  {94, "GET", "/modify_notifications"},
  {95, "GET", "/ggpht/*"},
  {96, "OPTIONS", "/sb/:authority/:id/:storyboard/:index"},
  {97, "GET", "/sb/:authority/:id/:storyboard/:index"},
  {98, "GET", "/s_p/:id/:name"},
  {99, "GET", "/yts/img/:name"},
  {100, "GET", "/vi/:id/:name"},
  {101, "GET", "/pl_c/:id/:name"},
  {102, "GET", "/tvfilm_banner/:id/:name"},
  {103, "GET", "/api/manifest/dash/id/:id"},
  {104, "GET", "/api/manifest/dash/id/videoplayback"},
  {105, "GET", "/api/manifest/dash/id/videoplayback/*"},
  {106, "OPTIONS", "/api/manifest/dash/id/videoplayback"},
  {107, "OPTIONS", "/api/manifest/dash/id/videoplayback/*"},
  {108, "GET", "/api/manifest/hls_playlist/*"},
  {109, "GET", "/api/manifest/hls_variant/*"},
  {110, "GET", "/videoplayback"},
  {111, "GET", "/videoplayback/*"},
  {112, "OPTIONS", "/videoplayback"},
  {113, "OPTIONS", "/videoplayback/*"},
  {114, "GET", "/latest_version"},
  {115, "GET", "/companion/*"},
  {116, "POST", "/companion/*"},
  {117, "OPTIONS", "/companion/*"},
  {118, "GET", "/api/v1/videos/:id"},
  {119, "GET", "/api/v1/storyboards/:id"},
  {120, "GET", "/api/v1/captions/:id"},
  {121, "GET", "/api/v1/annotations/:id"},
  {122, "GET", "/api/v1/comments/:id"},
  {123, "GET", "/api/v1/clips/:id"},
  {124, "GET", "/api/v1/transcripts/:id"},
  {125, "GET", "/api/v1/trending"},
  {126, "GET", "/api/v1/popular"},
  {127, "GET", "/api/v1/channels/:ucid"},
  {128, "GET", "/api/v1/channels/:ucid/latest"},
  {129, "GET", "/api/v1/channels/:ucid/videos"},
  {130, "GET", "/api/v1/channels/:ucid/shorts"},
  {131, "GET", "/api/v1/channels/:ucid/streams"},
  {132, "GET", "/api/v1/channels/:ucid/podcasts"},
  {133, "GET", "/api/v1/channels/:ucid/releases"},
  {134, "GET", "/api/v1/channels/:ucid/courses"},
  {135, "GET", "/api/v1/channels/:ucid/playlists"},
  {136, "GET", "/api/v1/channels/:ucid/community"},
  {137, "GET", "/api/v1/channels/:ucid/posts"},
  {138, "GET", "/api/v1/channels/:ucid/channels"},
  {139, "GET", "/api/v1/channels/:ucid/search"},
  {140, "GET", "/api/v1/post/:id"},
  {141, "GET", "/api/v1/post/:id/comments"},
  {142, "GET", "/api/v1/channels/comments/:ucid"},
  {143, "GET", "/api/v1/channels/:ucid/comments"},
  {144, "GET", "/api/v1/search"},
  {145, "GET", "/api/v1/search/suggestions"},
  {146, "GET", "/api/v1/hashtag/:hashtag"},
  {147, "GET", "/api/v1/auth/preferences"},
  {148, "POST", "/api/v1/auth/preferences"},
  {149, "GET", "/api/v1/auth/export/pavona"},
  {150, "POST", "/api/v1/auth/import/pavona"},
  {151, "GET", "/api/v1/auth/history"},
  {152, "POST", "/api/v1/auth/history/:id"},
  {153, "DELETE", "/api/v1/auth/history/:id"},
  {154, "DELETE", "/api/v1/auth/history"},
  {155, "GET", "/api/v1/auth/feed"},
  {156, "GET", "/api/v1/auth/subscriptions"},
  {157, "POST", "/api/v1/auth/subscriptions/:ucid"},
  {158, "DELETE", "/api/v1/auth/subscriptions/:ucid"},
  {159, "GET", "/api/v1/auth/playlists"},
  {160, "POST", "/api/v1/auth/playlists"},
  {161, "PATCH", "/api/v1/auth/playlists/:plid"},
  {162, "DELETE", "/api/v1/auth/playlists/:plid"},
  {163, "POST", "/api/v1/auth/playlists/:plid/videos"},
  {164, "DELETE", "/api/v1/auth/playlists/:plid/videos/:index"},
  {165, "GET", "/api/v1/auth/tokens"},
  {166, "POST", "/api/v1/auth/tokens/register"},
  {167, "POST", "/api/v1/auth/tokens/unregister"},
  {168, "GET", "/api/v1/auth/notifications"},
  {169, "POST", "/api/v1/auth/notifications"},
  {170, "GET", "/api/v1/stats"},
  {171, "GET", "/api/v1/playlists/:plid"},
  {172, "GET", "/api/v1/auth/playlists/:plid"},
  {173, "GET", "/api/v1/mixes/:rdid"},
  {174, "GET", "/api/v1/resolveurl"},
}};

Core::Task<std::string> view_all_playlists(Http::Context& ctx) {
  co_return Http::redirect(ctx, "/feed/playlists");
}

// The image route that relays its own path from the image subdomain `subdomain`.
Http::RouteAction image_on(std::string_view subdomain) {
  return [subdomain](Http::Context& ctx) { return Routes::Images::s_p_image(ctx, subdomain); };
}

std::optional<Http::RouteAction> action_of(const RouteRow& row) {
  switch (row.number) {
    case 1: return Http::RouteAction{Routes::Misc::home};
    case 2: return Http::RouteAction{Routes::Misc::privacy};
    case 3: return Http::RouteAction{Routes::Misc::licenses};
    case 4: return Http::RouteAction{Frontend::Misc::redirect_to_instance};
    case 33: return Http::RouteAction{Routes::Watch::handle};
    case 34: return Http::RouteAction{Routes::Watch::watch_ajax};
    case 35:
    case 36:
    case 37: return Http::RouteAction{Routes::Watch::redirect};
    case 38: return Http::RouteAction{Routes::Watch::clip};
    case 39:
    case 40:
    case 41: return Http::RouteAction{Routes::Watch::redirect};
    case 42: return Http::RouteAction{Routes::Download::download};
    case 43: return Http::RouteAction{Routes::Embed::redirect};
    case 44: return Http::RouteAction{Routes::Embed::show};
    case 54: return Http::RouteAction{Routes::Playlists::show};
    case 55: return Http::RouteAction{Routes::Playlists::mix};
    case 56: return Http::RouteAction{Routes::Watch::watch_videos};
    case 57: return Http::RouteAction{Frontend::Misc::opensearch};
    case 58: return Http::RouteAction{Frontend::Misc::results};
    case 59: return Http::RouteAction{Routes::Search::search};
    case 60: return Http::RouteAction{Routes::Search::search};
    case 61: return Http::RouteAction{Routes::Search::hashtag};
    case 82: return Http::RouteAction{view_all_playlists};
    case 95: return Http::RouteAction{Routes::Images::ggpht};
    case 96: return Http::RouteAction{Routes::Images::storyboard_preflight};
    case 97: return Http::RouteAction{Routes::Images::get_storyboard};
    case 98: return image_on("i9");
    case 99: return Http::RouteAction{Routes::Images::yts_image};
    case 100: return Http::RouteAction{Routes::Images::thumbnails};
    case 101: return image_on("i");
    case 102: return image_on("i");
    case 103: return Http::RouteAction{Routes::API::Manifest::get_dash_video_id};
    case 104: return Http::RouteAction{Routes::VideoPlayback::get_dash_video_playback};
    case 105: return Http::RouteAction{Routes::VideoPlayback::get_dash_video_playback_path};
    case 106: return Http::RouteAction{Routes::VideoPlayback::options_video_playback};
    case 107: return Http::RouteAction{Routes::VideoPlayback::options_video_playback};
    case 108: return Http::RouteAction{Routes::API::Manifest::get_hls_playlist};
    case 109: return Http::RouteAction{Routes::API::Manifest::get_hls_variant};
    case 110: return Http::RouteAction{Routes::VideoPlayback::get_video_playback};
    case 111: return Http::RouteAction{Routes::VideoPlayback::get_video_playback_path};
    case 112: return Http::RouteAction{Routes::VideoPlayback::options_video_playback};
    case 113: return Http::RouteAction{Routes::VideoPlayback::options_video_playback};
    case 114: return Http::RouteAction{Routes::VideoPlayback::latest_version};
    case 115: return Http::RouteAction{Routes::Companion::get_companion};
    case 116: return Http::RouteAction{Routes::Companion::post_companion};
    case 117: return Http::RouteAction{Routes::Companion::options_companion};
    case 118: return Http::RouteAction{Routes::API::V1::Videos::videos};
    case 119: return Http::RouteAction{Routes::API::V1::Videos::storyboards};
    case 120: return Http::RouteAction{Routes::API::V1::Videos::captions};
    case 121: return Http::RouteAction{Routes::API::V1::Videos::annotations};
    case 122: return Http::RouteAction{Routes::API::V1::Comments::comments};
    case 123: return Http::RouteAction{Routes::API::V1::Videos::clips};
    case 124: return Http::RouteAction{Routes::API::V1::Videos::transcripts};
    case 125: return Http::RouteAction{Routes::API::V1::Feeds::trending};
    case 126: return Http::RouteAction{Routes::API::V1::Feeds::popular};
    case 127: return Http::RouteAction{Routes::API::V1::Channels::home};
    case 128: return Http::RouteAction{Routes::API::V1::Channels::latest};
    case 129: return Http::RouteAction{Routes::API::V1::Channels::videos};
    case 130: return Http::RouteAction{Routes::API::V1::Channels::shorts};
    case 131: return Http::RouteAction{Routes::API::V1::Channels::streams};
    case 132: return Http::RouteAction{Routes::API::V1::Channels::podcasts};
    case 133: return Http::RouteAction{Routes::API::V1::Channels::releases};
    case 134: return Http::RouteAction{Routes::API::V1::Channels::courses};
    case 135: return Http::RouteAction{Routes::API::V1::Channels::playlists};
    case 136: return Http::RouteAction{Routes::API::V1::Channels::community};
    case 137: return Http::RouteAction{Routes::API::V1::Channels::community};
    case 138: return Http::RouteAction{Routes::API::V1::Channels::channels};
    case 139: return Http::RouteAction{Routes::API::V1::Channels::search};
    case 140: return Http::RouteAction{Routes::API::V1::Channels::post};
    case 141: return Http::RouteAction{Routes::API::V1::Channels::post_comments};
    case 142: return Http::RouteAction{Routes::API::V1::Channels::channel_comments_redirect};
    case 143: return Http::RouteAction{Routes::API::V1::Channels::channel_comments_redirect};
    case 144: return Http::RouteAction{Routes::API::V1::Search::search};
    case 145: return Http::RouteAction{Routes::API::V1::Search::suggestions};
    case 146: return Http::RouteAction{Routes::API::V1::Search::hashtag};
    case 147: return Http::RouteAction{Routes::API::V1::Authenticated::get_preferences};
    case 148: return Http::RouteAction{Routes::API::V1::Authenticated::set_preferences};
    case 149: return Http::RouteAction{Routes::API::V1::Authenticated::export_account};
    case 150: return Http::RouteAction{Routes::API::V1::Authenticated::import_account};
    case 151: return Http::RouteAction{Routes::API::V1::Authenticated::get_history};
    case 152: return Http::RouteAction{Routes::API::V1::Authenticated::mark_watched};
    case 153: return Http::RouteAction{Routes::API::V1::Authenticated::mark_unwatched};
    case 154: return Http::RouteAction{Routes::API::V1::Authenticated::clear_history};
    case 155: return Http::RouteAction{Routes::API::V1::Authenticated::feed};
    case 156: return Http::RouteAction{Routes::API::V1::Authenticated::get_subscriptions};
    case 157: return Http::RouteAction{Routes::API::V1::Authenticated::subscribe_channel};
    case 158: return Http::RouteAction{Routes::API::V1::Authenticated::unsubscribe_channel};
    case 159: return Http::RouteAction{Routes::API::V1::Authenticated::list_playlists};
    case 160: return Http::RouteAction{Routes::API::V1::Authenticated::create_playlist};
    case 161: return Http::RouteAction{Routes::API::V1::Authenticated::update_playlist_attribute};
    case 162: return Http::RouteAction{Routes::API::V1::Authenticated::delete_playlist};
    case 163: return Http::RouteAction{Routes::API::V1::Authenticated::insert_video_into_playlist};
    case 164: return Http::RouteAction{Routes::API::V1::Authenticated::delete_video_in_playlist};
    case 165: return Http::RouteAction{Routes::API::V1::Authenticated::get_tokens};
    case 166: return Http::RouteAction{Routes::API::V1::Authenticated::register_token};
    case 167: return Http::RouteAction{Routes::API::V1::Authenticated::unregister_token};
    case 168: return Http::RouteAction{Routes::API::V1::Authenticated::notifications};
    case 169: return Http::RouteAction{Routes::API::V1::Authenticated::notifications};
    case 170: return Http::RouteAction{Routes::API::V1::Misc::stats};
    case 171: return Http::RouteAction{Routes::API::V1::Playlists::get_playlist};
    case 172: return Http::RouteAction{Routes::API::V1::Playlists::get_playlist};
    case 173: return Http::RouteAction{Routes::API::V1::Playlists::mixes};
    case 174: return Http::RouteAction{Routes::API::V1::Misc::resolve_url};
    default: return std::nullopt;
  }
}

// What a row's action reads of a request body, when it is not the framework's default.
Http::RequestBody request_body_of(const RouteRow& row) {
  if (row.number == 116) return Http::RequestBody::up_to(Routes::Companion::kMaxRelayedBody);
  // An account import takes a whole export document, which a long history makes large.
  if (row.number == 150) return Http::RequestBody::up_to(Users::kMaxPavonaDocumentSize);
  return {};
}

}  // namespace

std::span<const RouteRow> route_rows() { return kRows; }

bool notification_route(int number) { return number == 94 || number == 168 || number == 169; }

void register_rows(Http::Server& server, const Config& config, int first, int last,
                   const ActionOf& action_of) {
  for (const RouteRow& row : kRows) {
    if (row.number < first || row.number > last) continue;
    if (notification_route(row.number) && !config.enable_user_notifications) continue;
    std::optional<Http::RouteAction> action = action_of(row);
    if (!action) continue;
    server.route(std::string{row.method}, std::string{row.path}, std::move(*action), request_body_of(row));
  }
}

void register_all(Http::Server& server, const Config& config) {
  register_rows(server, config, 1, kLastSiteRoute, action_of);
  register_api_v1_routes(server, config);
}

void register_api_v1_routes(Http::Server& server, const Config& config) {
  register_rows(server, config, kLastSiteRoute + 1, kRouteCount, action_of);
}

}  // namespace Pavona::Routing
