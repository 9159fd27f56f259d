// A cached copy played without the network: the store caches a video from a loopback host
// (picture and sound apart, a caption), the host goes away, and a plain WebKitGTK view plays the
// copy's player page from its folder: the video runs, the caption track loads, and the page
// runs no script of its own.
#include "app/video_cache/video_cache_store.hpp"

#include "app/api/video_api.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_metadata.hpp"
#include "tests/app/video_cache/media_host.hpp"
#include "tests/app/video_cache/test_media.hpp"
#include "tests/app/views/web_view_script.hpp"
#include "tests/app/views/x_display.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>

namespace Nimbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using NimbrelTest::MediaHost;

constexpr const char* kVideoID = "Cached_Clip";
constexpr const char* kMediaHost = "rr2---sn-gui.googlevideo.com";

void iterateFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

std::string evaluate(WebKitWebView* view, const std::string& script) { return NimbrelTest::evaluateIn(view, script); }

TEST(CachedPlayerPage, PlaysTheCopyWithTheNetworkGone) {
  NimbrelTest::TempFolder root("nimbrel-cache-gui");
  auto host = std::make_unique<MediaHost>();
  const auto picture = std::make_shared<const std::string>(NimbrelTest::contentOf(NimbrelTest::testMedia().picture));
  const auto sound = std::make_shared<const std::string>(NimbrelTest::contentOf(NimbrelTest::testMedia().sound));
  host->handle("/direct/videoplayback", [picture, sound](const MediaHost::Request& request) {
    return MediaHost::ranged(request, request.target.find("itag=140") != std::string::npos ? *sound : *picture);
  });
  host->handle(std::string("/api/v1/captions/") + kVideoID, [](const MediaHost::Request&) {
    return MediaHost::Answer{200, {}, "WEBVTT\n\n00:00.000 --> 00:04.000\nOffline and fine\n"};
  });

  VideoCacheSession::Options options;
  options.connectTo = [port = host->port()](const std::string& url) {
    const auto parsed = Platform::Url::parse(url);
    return "http://127.0.0.1:" + std::to_string(port) + (parsed->host() == kMediaHost ? "/direct" : "") +
           parsed->path() + (parsed->query() ? "?" + *parsed->query() : "");
  };
  VideoCacheStore store(root / "VideoCache", std::make_shared<VideoCacheSession>(options),
                        [](VideoCacheEntry) -> Platform::Task<void> { co_return; });
  const auto format = [](const char* itag, const char* label, const char* type, const char* container,
                         std::size_t size) {
    return std::string(R"({"url":"http://127.0.0.1:38473/videoplayback?itag=)") + itag + "&host=" + kMediaHost +
           R"(","type":")" + type + R"(","container":")" + container + R"(")" +
           (label[0] ? std::string(R"(,"qualityLabel":")") + label + "\"" : "") + R"(,"clen":")" +
           std::to_string(size) + "\"}";
  };
  const VideoMetadata metadata = VideoAPI::decodeRecord<VideoMetadata>(
      std::string(R"({"videoId":")") + kVideoID + R"(","title":"Clip","author":"A","authorId":"UC1",)" +
          R"("captions":[{"label":"English <cc>","language_code":"en","url":"/api/v1/captions/)" + kVideoID +
          R"(?label=English"}],"adaptiveFormats":[)" +
          format("136", "720p", R"(video/mp4; codecs=\"avc1.4d401f\")", "mp4", picture->size()) + "," +
          format("140", "", R"(audio/mp4; codecs=\"mp4a.40.2\")", "m4a", sound->size()) + "]}",
      Platform::JsonLimits{1 << 20, 32});
  store.cache(metadata, metadata.cacheOptions().at(0));
  iterateFor([&] { return !store.isCaching(kVideoID); }, 120s);
  ASSERT_TRUE(store.entries().contains(kVideoID)) << (store.errors().empty() ? "" : store.errors().begin()->second);
  host.reset();  // the network is gone

  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // The display has no sound card: the media player's sound goes to GStreamer's stand-in sink.
  ::setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 600);
  gtk_window_set_title(GTK_WINDOW(window), "cached-player");
  // The web process runs in a sandbox: it sees the entry folder, read-only, and nothing else of
  // the cache (the page is loaded with read access to that folder only).
  webkit_web_context_add_path_to_sandbox(webkit_web_context_get_default(), store.readAccessURL(kVideoID)->c_str(),
                                         TRUE);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));

  bool finished = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &finished);
  const std::string page = *store.playerPageURL(kVideoID, "1");
  webkit_web_view_load_uri(view, page.c_str());
  iterateFor([&] { return finished; });
  ASSERT_TRUE(finished);

  EXPECT_EQ(evaluate(view, "document.scripts.length"), "0");
  EXPECT_EQ(evaluate(view, "document.querySelector('video.vjs-tech').dataset.quality"), "720p（本地缓存）");
  // The page starts muted playback itself (autoplay); the test only waits for the clock to run.
  evaluate(view, "const v = document.querySelector('video'); v.muted = true; v.play(); 'ok'");
  std::string time = "0";
  iterateFor([&] {
    time = evaluate(view, "String(document.querySelector('video').currentTime)");
    return std::atof(time.c_str()) > 0.5;
  });
  EXPECT_GT(std::atof(time.c_str()), 0.5)
      << evaluate(view,
                  "const w = document.querySelector('video'); `ready ${w.readyState} network ${w.networkState} error "
                  "${w.error && w.error.code} ${w.error && w.error.message} src ${w.currentSrc}`");
  EXPECT_EQ(
      evaluate(
          view,
          "String(document.querySelector('video').duration > 3.9 && document.querySelector('video').duration < 4.1)"),
      "true");
  evaluate(view, "const t = document.querySelector('video').textTracks[0]; t.mode = 'showing'; 'ok'");
  std::string cues;
  iterateFor([&] {
    cues = evaluate(view,
                    "String(document.querySelector('video').textTracks[0].cues ? "
                    "document.querySelector('video').textTracks[0].cues.length : -1)");
    return cues == "1";
  });
  EXPECT_EQ(cues, "1");
  EXPECT_EQ(evaluate(view, "document.querySelector('track').label"), "English <cc>");
  evaluate(view, "document.querySelector('video').pause(); document.querySelector('video').currentTime = 1.5; 'ok'");
  g_usleep(1'500'000);
  iterateFor([] { return false; }, 2s);

  NimbrelTest::XDisplay display;
  const char* artefacts = std::getenv("NIMBREL_GUI_ARTEFACTS");
  ASSERT_TRUE(artefacts);
  display.screenshot(fs::path(artefacts) / "cached-player-offline.png");
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace Nimbrel
