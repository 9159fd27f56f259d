// The web theme script in WebKitGTK on the real web server's pages: it styles the server's own
// pages but not the embed page of a video, another port or another host, a switch of the
// appearance restyles a loaded page without reloading it, and the forms of the preferences page
// stay legible in the dark appearance.
#include "app/views/server_page_view.hpp"

#include "app/platform/user_defaults.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/supervisor/service_ports.hpp"
#include "app/views/theme.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/service_port.hpp"
#include "tests/app/views/web_view_script.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using NimbrelTest::iterateUntil;

// Google Test runs the static set-up once for each suite, so the tests of a suite share one
// services process, one window and one web view. A page, a stored appearance or a script variable
// left by one test is still there in the next, which is why each test loads its own page first.
class ServerPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The settings folder is redirected ahead of gtk_init, because GLib keeps the first
    // configuration folder it reads.
    home = new NimbrelTest::TempFolder("nimbrel-web-theme");
    ::setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    Nimbrel::ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    // Xvfb has no GPU: pages drawn through WebKit's accelerated compositing never reach the
    // screen there, and the screenshots would show an empty view.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    gtk_init();
    web = NimbrelTest::servicePort();
    // The three services need three different ports, so each call is told which ones are already
    // taken.
    const int database = NimbrelTest::servicePort({web});
    companion = NimbrelTest::servicePort({web, database});
    services = new TestSupport::ChildProcess(
        {std::string(NIMBREL_APP_BUNDLE) + "/bin/nimbrel-services", "--data-root", (home->path() / "root").string(),
         "--ports", std::to_string(web) + "," + std::to_string(database) + "," + std::to_string(companion)});
    ASSERT_TRUE(services->wait_for_output("state ready\n", 120s)) << services->out() << services->err();
    // The address of the application's web server, the one origin the script acts on.
    Nimbrel::setPavonaPort(web);
    pageWindow = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(pageWindow), 1000, 700);
    // The X display lookup in the appearance test finds the window by this title, so both strings
    // must stay the same.
    gtk_window_set_title(GTK_WINDOW(pageWindow), "server-page");
    view = WEBKIT_WEB_VIEW(Nimbrel::Views::makeServerPageWebView());
    gtk_window_set_child(GTK_WINDOW(pageWindow), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(pageWindow));
  }
  static void TearDownTestSuite() {
    // Null if set-up stopped at its ASSERT, which comes before the window is made.
    if (pageWindow) gtk_window_destroy(GTK_WINDOW(pageWindow));
    // The services' data root lies inside the temporary folder, so the process object goes before
    // the folder.
    delete services;
    delete home;
  }

  // Runs the main loop until WebKit reports the end of the load. WebKit also reports it after a
  // failed load, so callers still have to check what the page shows. The handler writes to a local
  // variable and must be disconnected before this returns.
  static void load(const std::string& url) {
    bool finished = false;
    const gulong handler =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                           if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                         }),
                         &finished);
    webkit_web_view_load_uri(view, url.c_str());
    iterateUntil([&] { return finished; });
    g_signal_handler_disconnect(view, handler);
    ASSERT_TRUE(finished) << url;
  }

  // `url` with WEB and COMPANION replaced by the services' ports.
  static std::string onPorts(std::string url) {
    for (const auto& [name, port] : {std::pair<std::string, int>{"WEB", web}, {"COMPANION", companion}})
      if (const std::size_t at = url.find(name); at != std::string::npos)
        url.replace(at, name.size(), std::to_string(port));
    return url;
  }

  // The script's value as text.
  static std::string evaluate(const std::string& script) { return NimbrelTest::evaluateIn(view, script); }

  // The script's boolean arrives as the text "true". A failed script yields text starting with
  // "error: ", which counts as not themed.
  static bool themed() { return evaluate("document.getElementById('tessary-lumet-theme') !== null") == "true"; }
  static std::string background() { return evaluate("getComputedStyle(document.body).backgroundColor"); }

  static inline NimbrelTest::TempFolder* home = nullptr;
  static inline TestSupport::ChildProcess* services = nullptr;
  static inline GtkWidget* pageWindow = nullptr;
  static inline WebKitWebView* view = nullptr;
  // Zero until set-up. The database port is not kept, as no page address needs it.
  static inline int web = 0;
  static inline int companion = 0;
};

struct Page {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  std::string name;
  std::string url;
  bool themed;
};

// Google Test finds this through the argument's namespace; without it a failure would print the
// struct as raw bytes.
void PrintTo(const Page& p, std::ostream* out) { *out << p.name; }

class ThemedPages : public ServerPages, public ::testing::WithParamInterface<Page> {};

TEST_P(ThemedPages, GetTheStyleOnlyOnTheServersOwnPages) {
  const std::string url = onPorts(GetParam().url);
  load(url);
  EXPECT_EQ(themed(), GetParam().themed) << url;
  if (GetParam().themed) {
    // If the page has a toggle_theme element, it must be hidden. If not, both scripts fall back to
    // the body's display and the comparison holds by itself.
    EXPECT_EQ(evaluate("getComputedStyle(document.getElementById('toggle_theme') || document.body).display"),
              evaluate("document.getElementById('toggle_theme') ? 'none' : getComputedStyle(document.body).display"));
  }
}

// The first two cases mark the boundary with the third: "/embed" alone is still an ordinary page,
// while a video's id after it makes an embed page. "localhost" reaches the same machine but is a
// different origin from 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(Pages, ThemedPages,
                         ::testing::Values(Page{"Home", "http://127.0.0.1:WEB/", true},
                                           Page{"EmbedWithoutSlash", "http://127.0.0.1:WEB/embed", true},
                                           Page{"EmbedOfAVideo", "http://127.0.0.1:WEB/embed/dQw4w9WgXcQ", false},
                                           Page{"HostName", "http://localhost:WEB/", false},
                                           Page{"OtherPort", "http://127.0.0.1:COMPANION/healthz", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ServerPages, SwitchingToDarkRestylesThePageWithoutAReload) {
  // Light is stored explicitly, so the start does not depend on what an earlier test left behind.
  Nimbrel::Platform::UserDefaults::standard().set("appAppearance", "light");
  Nimbrel::Views::Theme::shared().applyStoredAppearance();
  load(onPorts("http://127.0.0.1:WEB/"));
  iterateUntil([] { return background() == "rgb(255, 255, 255)"; }, 20s);
  EXPECT_EQ(background(), "rgb(255, 255, 255)");
  NimbrelTest::XDisplay display;
  const auto window = display.windowOf(::getpid(), "server-page");
  ASSERT_TRUE(window);
  // A blank spot of the page, below its search field: the page's background as drawn.
  auto drawn = [&] { return display.pixelAt(window->x + 40, window->y + window->height - 60); };
  // The computed style changes before the new frame is on the screen, so the pixel gets a wait of
  // its own. For a window of height 700 at (0, 0) the sampled spot is (40, 640).
  iterateUntil([&] { return drawn().red == 255; }, 20s);
  EXPECT_EQ(drawn().red, 255);
  display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / "server-home-light.png");
  // A property of the window object lives as long as the document. After a reload it would read
  // "undefined".
  evaluate("window.tessaryLoadMarker = 'kept'");

  Nimbrel::Platform::UserDefaults::standard().set("appAppearance", "dark");
  Nimbrel::Views::Theme::shared().applyStoredAppearance();
  iterateUntil([] { return background() == "rgb(42, 42, 44)"; }, 20s);
  EXPECT_EQ(background(), "rgb(42, 42, 44)");
  EXPECT_EQ(evaluate("window.tessaryLoadMarker"), "kept") << "the page was reloaded";
  iterateUntil([&] { return drawn().red == 42; }, 20s);
  EXPECT_EQ(drawn().red, 42);
  // Blue differs from red in rgb(42, 42, 44), so this tells the theme's colour from a plain grey
  // of 42.
  EXPECT_EQ(drawn().blue, 44);
  display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / "server-home-dark.png");
}

// In the dark appearance every checkbox's edge stands out from the page (3:1) and every
// select's text and each of its options from their own background (4.5:1).
TEST_F(ServerPages, FormsStayLegibleInTheDarkAppearance) {
  Nimbrel::Platform::UserDefaults::standard().set("appAppearance", "dark");
  Nimbrel::Views::Theme::shared().applyStoredAppearance();
  load(onPorts("http://127.0.0.1:WEB/preferences"));
  iterateUntil([] { return background() == "rgb(42, 42, 44)"; }, 20s);
  // The checkbox ratios are measured against this colour, so the test stops here if the page is
  // not dark.
  ASSERT_EQ(background(), "rgb(42, 42, 44)");
  // The ratio is (lighter + 0.05) / (darker + 0.05) of the relative luminances. The page's rgb(42,
  // 42, 44) has about 0.023, so a checkbox edge needs about 0.17 to reach 3:1; even black would
  // give only about 1.5. The top border stands for the whole edge. The result is the two counts
  // followed by the list of faults.
  const std::string found = evaluate(R"js((() => {
    const luminance = (colour) => {
      const [r, g, b] = colour.match(/[\d.]+/g).map(Number).map((v) => {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => {
      const x = luminance(a), y = luminance(b);
      return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
    };
    const page = getComputedStyle(document.body).backgroundColor;
    const faults = [];
    const boxes = document.querySelectorAll('input[type=checkbox]');
    for (const box of boxes) {
      const style = getComputedStyle(box);
      if (ratio(style.borderTopColor, page) < 3) faults.push(`checkbox ${box.name}: ${style.borderTopColor}`);
    }
    const selects = document.querySelectorAll('select');
    for (const select of selects) {
      const style = getComputedStyle(select);
      if (ratio(style.color, style.backgroundColor) < 4.5)
        faults.push(`select ${select.name}: ${style.color} on ${style.backgroundColor}`);
      for (const option of select.options) {
        const own = getComputedStyle(option);
        if (ratio(own.color, own.backgroundColor) < 4.5)
          faults.push(`option ${select.name}/${option.value}: ${own.color} on ${own.backgroundColor}`);
      }
    }
    return `${boxes.length} ${selects.length} ${faults.join('; ')}`;
  })())js");
  SCOPED_TRACE(found);
  std::istringstream counts(found);
  int boxes = 0, selects = 0;
  counts >> boxes >> selects;
  if (boxes == 0 && selects == 0) GTEST_SKIP() << "the preferences page has no checkbox and no select";
  // With no faults the text ends right after the second count's space, as in "12 9 ". Comparing
  // the whole text makes a failure show each offending element with its colours.
  EXPECT_EQ(found, std::to_string(boxes) + " " + std::to_string(selects) + " ");
  NimbrelTest::XDisplay display;
  display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / "server-preferences-dark.png");
}

}  // namespace
