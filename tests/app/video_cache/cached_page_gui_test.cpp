// A cached copy played in the application's own player web view: the store caches a video from
// a loopback host (picture and sound apart, a caption) into the application's cache folder, the
// host stays or goes away, and a view from the player web view pool plays the copy's player
// page. Nothing here opens the web process's sandbox: the application must. The video runs (its
// frames change between screenshots taken seconds apart), the caption track loads, and the page
// runs no script of its own.
#include "app/video_cache/video_cache_store.hpp"

#include "app/api/video_api.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/views/player_web_view.hpp"
#include "tests/app/video_cache/media_host.hpp"
#include "tests/app/video_cache/test_media.hpp"
#include "tests/app/views/web_view_script.hpp"
#include "tests/app/views/x_display.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>

namespace Nimbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using NimbrelTest::MediaHost;

constexpr const char* kMediaHost = "rr2---sn-gui.googlevideo.com";

void iterateFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

std::string evaluate(WebKitWebView* view, const std::string& script) { return NimbrelTest::evaluateIn(view, script); }

double currentTime(WebKitWebView* view) {
  return std::atof(evaluate(view, "String(document.querySelector('video').currentTime)").c_str());
}

// The window's pixels on a grid of 24 by 16 points.
std::vector<NimbrelTest::Pixel> gridOf(NimbrelTest::XDisplay& display, const NimbrelTest::WindowGeometry& window) {
  std::vector<NimbrelTest::Pixel> pixels;
  for (int row = 1; row <= 16; ++row)
    for (int column = 1; column <= 24; ++column)
      pixels.push_back(display.pixelAt(window.x + window.width * column / 25, window.y + window.height * row / 17));
  return pixels;
}

int differing(const std::vector<NimbrelTest::Pixel>& a, const std::vector<NimbrelTest::Pixel>& b) {
  int count = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (std::abs(a[i].red - b[i].red) + std::abs(a[i].green - b[i].green) + std::abs(a[i].blue - b[i].blue) > 24)
      ++count;
  return count;
}

struct Network {
  const char* name;
  bool present;
  const char* videoID;
};

class CachedPlayerPage : public ::testing::TestWithParam<Network> {
 protected:
  static void SetUpTestSuite() {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    // The display has no sound card: the media player's sound goes to GStreamer's stand-in sink.
    ::setenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
    gtk_init();
  }
};

TEST_P(CachedPlayerPage, PlaysTheCopyInThePoolsPlayerView) {
  const std::string videoID = GetParam().videoID;
  auto host = std::make_unique<MediaHost>();
  const auto picture = std::make_shared<const std::string>(NimbrelTest::contentOf(NimbrelTest::testMedia().picture));
  const auto sound = std::make_shared<const std::string>(NimbrelTest::contentOf(NimbrelTest::testMedia().sound));
  host->handle("/direct/videoplayback", [picture, sound](const MediaHost::Request& request) {
    return MediaHost::ranged(request, request.target.find("itag=140") != std::string::npos ? *sound : *picture);
  });
  host->handle("/api/v1/captions/" + videoID, [](const MediaHost::Request&) {
    return MediaHost::Answer{200, {}, "WEBVTT\n\n00:00.000 --> 00:04.000\nOffline and fine\n"};
  });

  VideoCacheSession::Options options;
  options.connectTo = [port = host->port()](const std::string& url) {
    const auto parsed = Platform::Url::parse(url);
    return "http://127.0.0.1:" + std::to_string(port) + (parsed->host() == kMediaHost ? "/direct" : "") +
           parsed->path() + (parsed->query() ? "?" + *parsed->query() : "");
  };
  // The application's own cache folder (in the data folder of this run).
  VideoCacheStore store(VideoCacheStore::defaultDirectory(), std::make_shared<VideoCacheSession>(options),
                        [](VideoCacheEntry) -> Platform::Task<void> { co_return; });
  const auto format = [](const char* itag, const char* label, const char* type, const char* container,
                         std::size_t size) {
    return std::string(R"({"url":"http://127.0.0.1:38473/videoplayback?itag=)") + itag + "&host=" + kMediaHost +
           R"(","type":")" + type + R"(","container":")" + container + R"(")" +
           (label[0] ? std::string(R"(,"qualityLabel":")") + label + "\"" : "") + R"(,"clen":")" +
           std::to_string(size) + "\"}";
  };
  const VideoMetadata metadata = VideoAPI::decodeRecord<VideoMetadata>(
      R"({"videoId":")" + videoID + R"(","title":"Clip","author":"A","authorId":"UC1",)" +
          R"("captions":[{"label":"English <cc>","language_code":"en","url":"/api/v1/captions/)" + videoID +
          R"(?label=English"}],"adaptiveFormats":[)" +
          format("136", "720p", R"(video/mp4; codecs=\"avc1.4d401f\")", "mp4", picture->size()) + "," +
          format("140", "", R"(audio/mp4; codecs=\"mp4a.40.2\")", "m4a", sound->size()) + "]}",
      Platform::JsonLimits{1 << 20, 32});
  store.cache(metadata, metadata.cacheOptions().at(0));
  iterateFor([&] { return !store.isCaching(videoID); }, 120s);
  ASSERT_TRUE(store.entries().contains(videoID)) << (store.errors().empty() ? "" : store.errors().begin()->second);
  if (!GetParam().present) host.reset();

  const std::string title = std::string("cached-player-") + GetParam().name;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 600);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  const PlayerWebViewPool::Acquired acquired = PlayerWebViewPool::shared().acquire();
  auto* view = WEBKIT_WEB_VIEW(acquired.view);
  gtk_window_set_child(GTK_WINDOW(window), acquired.view);
  g_object_unref(acquired.view);
  gtk_window_present(GTK_WINDOW(window));

  bool finished = false;
  const gulong handler =
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                       }),
                       &finished);
  const std::string page = *store.playerPageURL(videoID, "0");
  webkit_web_view_load_uri(view, page.c_str());
  iterateFor([&] { return finished; });
  g_signal_handler_disconnect(view, handler);
  ASSERT_TRUE(finished);

  EXPECT_EQ(evaluate(view, "document.scripts.length"), "0");
  EXPECT_EQ(evaluate(view, "document.querySelector('video.vjs-tech').dataset.quality"), "720p（本地缓存）");
  evaluate(view, "const v = document.querySelector('video'); v.muted = true; v.play(); 'ok'");
  iterateFor([&] { return currentTime(view) > 0.3; });
  ASSERT_GT(currentTime(view), 0.3) << evaluate(
      view,
      "const w = document.querySelector('video'); `ready ${w.readyState} network ${w.networkState} error "
      "${w.error && w.error.code} ${w.error && w.error.message} src ${w.currentSrc}`");

  // Frames advance: two screenshots, at least a second and a half of the video apart. The clip
  // lasts four seconds, which a loaded machine may spend before the first: it starts again
  // near its beginning.
  NimbrelTest::XDisplay display;
  const char* artefacts = std::getenv("NIMBREL_GUI_ARTEFACTS");
  ASSERT_TRUE(artefacts);
  const auto geometry = display.windowOf(getpid(), title);
  ASSERT_TRUE(geometry);
  evaluate(view, "document.querySelector('video').pause(); document.querySelector('video').currentTime = 0.2; 'ok'");
  iterateFor([&] { return evaluate(view, "String(document.querySelector('video').seeking)") == "false"; });
  const double first = currentTime(view);
  const auto before = gridOf(display, *geometry);
  display.screenshot(fs::path(artefacts) / (title + "-1.png"));
  evaluate(view, "document.querySelector('video').play(); 'ok'");
  iterateFor([&] { return currentTime(view) > first + 1.5; });
  ASSERT_GT(currentTime(view), first + 1.5);
  // On a loaded machine the drawn frame trails the clock: look until the picture has moved on.
  auto after = gridOf(display, *geometry);
  iterateFor([&] { return differing(before, after = gridOf(display, *geometry)) > 20; }, 10s);
  display.screenshot(fs::path(artefacts) / (title + "-2.png"));
  EXPECT_GT(differing(before, after), 20) << "frames at " << first << " and " << currentTime(view);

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
  gtk_window_destroy(GTK_WINDOW(window));
}

INSTANTIATE_TEST_SUITE_P(Network, CachedPlayerPage,
                         ::testing::Values(Network{"offline", false, "Cached_Clip"},
                                           Network{"online", true, "Cached_Cli2"}),
                         [](const ::testing::TestParamInfo<Network>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Nimbrel
