/*
 * Runs the desktop application around one GTK application object. Start-up registers the actions,
 * keys and menu; each command line is then parsed, and the first that needs a window launches the
 * shell and the main window, while later ones raise that window or open links in it. The local
 * services start when the window is mapped. Quitting ends the main loop, after which shutdown()
 * stops the shell and destroys the windows. The windows are built on the shell, so it has to
 * outlive them. With tracing on, the steps print lines to standard output.
 */
#include "app/views/tessary_app.hpp"

#include "app/platform/notice_center.hpp"
#include "app/settings/data_settings.hpp"
#include "app/shell/app_delegate.hpp"
#include "app/shell/app_shell.hpp"
#include "app/shell/command_line.hpp"
#include "app/shell/desktop_entry.hpp"
#include "app/shell/window_commands.hpp"
#include "app/supervisor/runtime_layout.hpp"
#include "app/translations/app_language.hpp"
#include "app/translations/l10n.hpp"
#include "app/updates/app_updater.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/help_dialogs.hpp"
#include "app/views/main_window.hpp"
#include "app/views/next_frame.hpp"
#include "app/views/player_web_view.hpp"
#include "app/views/settings_window.hpp"
#include "app/views/theme.hpp"

#include <gdkmm/frameclock.h>
#include <gdkmm/surface.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/shortcutcontroller.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

namespace Nimbrel::Views {

namespace {

constexpr const char* kApplicationID = "app.orvel.Nimbrel";

// The settings window's figures of the offline video cache, read from its store.
class StoreCacheSummary final : public Settings::VideoCacheSummary {
 public:
  explicit StoreCacheSummary(VideoCacheStore& store)
      : store_(store), connection_(store.changed.connect([this] { changed.emit(); })) {}
  // The store belongs to the shell and can outlive this object, whose pointer the handler
  // captured.
  ~StoreCacheSummary() override { connection_.disconnect(); }

  std::size_t entryCount() const override { return store_.entries().size(); }
  std::int64_t totalByteCount() const override { return store_.totalByteCount(); }
  bool isBusy() const override { return !store_.cachingVideoIDs().empty() || !store_.timingTasks().empty(); }
  void removeAll() override { store_.removeAll(); }

 private:
  VideoCacheStore& store_;
  sigc::connection connection_;
};

// Flushes after each line, since output to a pipe is otherwise held in a buffer and a waiting
// reader would see it late.
void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class TessaryApp {
 public:
  TessaryApp() : app_(Gtk::Application::create(kApplicationID, Gio::Application::Flags::HANDLES_COMMAND_LINE)) {
    app_->signal_startup().connect([this] { startup(); });
    // The false connects this ahead of the default handler, so its return value becomes the exit
    // status the calling process gets.
    app_->signal_command_line().connect(
        [this](const Glib::RefPtr<Gio::ApplicationCommandLine>& line) { return commandLine(line); }, false);
    app_->signal_shutdown().connect([this] { shutdown(); });
  }

  int run(int argc, char** argv) { return app_->run(argc, argv); }

 private:
  // Runs once in the primary instance, before the first command line is handled. The shell and the
  // windows do not exist yet, as launch() makes them later; that is why the actions that use them
  // test their pointers when activated.
  void startup() {
    display_.emplace(DisplayServices{Theme::shared(), PlayerWebViewPool::shared()});
    menu_ = Gio::Menu::create();
    // The main window holds these actions; their keys are the application's to give.
    for (const WindowCommand& command : windowCommands())
      app_->set_accels_for_action(command.action(), {command.accelerators.begin(), command.accelerators.end()});
    app_->add_action("settings", [this] { showSettings(); });
    app_->set_accel_for_action("app.settings", "<Control>comma");
    app_->add_action("quit", [this] { requestQuit(); });
    app_->set_accel_for_action("app.quit", "<Control>q");
    // The main window's close asks whether the application ends with it; any other window
    // just closes.
    app_->add_action("close-window", [this] {
      if (Gtk::Window* active = app_->get_active_window()) active->close();
    });
    app_->set_accel_for_action("app.close-window", "<Control>w");
    app_->add_action("shortcuts", [this] {
      if (window_) traceFirstFrame(showShortcutsWindow(window_->window()), "shortcuts-frame");
    });
    // GNOME's key for an application's shortcuts window.
    app_->set_accel_for_action("app.shortcuts", "<Control>question");
    app_->add_action("about", [this] {
      if (window_) traceFirstFrame(showAboutDialog(window_->window()), "about-frame");
    });
    // A click on a system notification: its "videoID" is the action's target.
    auto open = Gio::SimpleAction::create("open-channel-update-video", Glib::VariantType("s"));
    // A target of another type is passed on as no id, and a click that comes before the shell
    // exists is dropped.
    open->signal_activate().connect([this](const Glib::VariantBase& parameter) {
      std::optional<std::string> videoID;
      if (parameter.is_of_type(Glib::VariantType("s")))
        videoID = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
      if (shell_ && shell_->delegate()) shell_->delegate()->didReceiveNotificationResponse(videoID);
    });
    app_->add_action(open);
    buildMenu();
  }

  // Refills the same menu object instead of making a new one, because the main window was given
  // its pointer. A language change therefore reaches the open window's menu. Called at start-up
  // and on each language notice.
  void buildMenu() {
    menu_->remove_all();
    auto view = Gio::Menu::create();
    for (const WindowCommand& command : windowCommands()) view->append(menuTitle(command.title), command.action());
    menu_->append_section(view);
    // The shown video's; the main window holds the action.
    auto playback = Gio::Menu::create();
    playback->append(L10n::t("画中画"), "win.picture-in-picture");
    menu_->append_section(playback);
    auto other = Gio::Menu::create();
    other->append(L10n::t("设置"), "app.settings");
    other->append(L10n::t("键盘快捷键"), "app.shortcuts");
    other->append(L10n::t("关于 Nimbrel"), "app.about");
    menu_->append_section(other);
    auto quit = Gio::Menu::create();
    quit->append(L10n::t("退出"), "app.quit");
    menu_->append_section(quit);
  }

  // Handles the first start and those forwarded by later processes. The result is the exit status:
  // 2 for bad arguments, 1 for a desktop entry that could not be installed, 0 otherwise. Both
  // cases are dealt with before a window is considered, so neither opens one.
  int commandLine(const Glib::RefPtr<Gio::ApplicationCommandLine>& line) {
    int argc = 0;
    char** argv = line->get_arguments(argc);
    const std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const Shell::CommandLine options = Shell::CommandLine::parse(args);
    if (!options.error.empty()) {
      line->printerr("nimbrel: " + options.error + "\n");
      return 2;
    }
    if (options.installDesktopEntry) return installDesktopEntry(line);
    // Only the first launch builds the window; later a background start leaves it where it is,
    // though a link below can still raise it.
    if (!window_) {
      launch(options);
    } else if (!options.background) {
      window_->window().present();
    }
    for (const std::string& link : options.links)
      if (window_ && window_->openSharedLink(link)) window_->window().present();
    return 0;
  }

  int installDesktopEntry(const Glib::RefPtr<Gio::ApplicationCommandLine>& line) {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::optional<std::filesystem::path> resources = applicationResourceFolder();
    if (ec || !resources) {
      line->printerr("nimbrel: the program does not run from its bundle\n");
      return 1;
    }
    try {
      DesktopEntry::install(executable, *resources);
    } catch (const std::exception& error) {
      line->printerr(std::string("nimbrel: ") + error.what() + "\n");
      return 1;
    }
    // Without a window the process was started for this task alone and ends; a running application
    // carries on.
    if (!window_) app_->quit();
    return 0;
  }

  // Builds everything in dependency order: options, shell, notices, window. If the options cannot
  // be made, the error is printed and the application quits with shell_ and window_ still null.
  void launch(const Shell::CommandLine& options) {
    trace_ = options.trace;
    Shell::AppShell::Options shellOptions;
    try {
      shellOptions = Shell::AppShell::options(options);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "nimbrel: %s\n", error.what());
      app_->quit();
      return;
    }
    if (trace_) shellOptions.trace = say;
    shell_ = std::make_unique<Shell::AppShell>(std::move(shellOptions));
    // Ahead of every web view the window makes.
    allowWebProcessesToReadVideoCache(shell_->videoCache().rootDirectory());
    NoticeCenter& notices = shell_->notices();
    noticeConnections_.push_back(notices.appLanguageDidChange.observe([this] { buildMenu(); }));
    noticeConnections_.push_back(
        notices.appAppearanceDidChange.observe([this] { display_->theme.applyStoredAppearance(); }));
    if (trace_) {
      say("pid " + std::to_string(::getpid()));
      noticeConnections_.push_back(notices.posted.connect([](const std::string& name) { say("notice " + name); }));
    }
    // These hooks can be called before the window is made further down, hence the test in the
    // second one.
    shell_->launch(AppDelegate::Hooks{[this] { requestQuit(); },
                                      [this] {
                                        if (window_) window_->window().present();
                                      },
                                      {}});
    shell_->updater().finished.connect(
        [this](const AppUpdater::Result& result, bool userInitiated) { tellUpdate(result, userInitiated); });

    window_ = std::make_unique<MainWindow>(*shell_, *display_, menu_->gobj(), [this] { showSettings(); });
    Gtk::ApplicationWindow& window = window_->window();
    app_->add_window(window);
    if (trace_) traceWindowCommands(window);
    // True keeps GTK from destroying the window itself, so it stays alive while the application
    // quits and is destroyed by shutdown().
    window.signal_close_request().connect(
        [this] {
          if (AppDelegate::applicationShouldTerminateAfterLastWindowClosed()) requestQuit();
          return true;
        },
        false);
    // The services start once the window is on screen.
    window.signal_map().connect([this] {
      Gtk::ApplicationWindow& w = window_->window();
      shell_->services().start();
      afterNextFrame(w, firstFrame_, [this] {
        // The size of the window on screen, the frame GTK draws around the content included.
        const Glib::RefPtr<Gdk::Surface> surface = window_->window().get_surface();
        if (trace_ && surface)
          say("first-frame " + std::to_string(surface->get_width()) + "x" + std::to_string(surface->get_height()));
      });
    });
    // Comes after the map handler is connected, since presenting the window is what maps it and
    // starts the services.
    window.present();
  }

  // For each menu command: whether the main window holds its action, enabled, and the keys the
  // application gives it ("command win.go-home enabled <Shift><Control>h").
  void traceWindowCommands(Gtk::ApplicationWindow& window) {
    for (const WindowCommand& command : windowCommands()) {
      const std::string name(Window::windowActionName(command.kind));
      const Glib::RefPtr<Gio::Action> action = window.lookup_action(name);
      // The null test comes first because the enabled state can only be asked of an action that
      // exists. A command without keys ends after the state word.
      std::string line = "command " + command.action() +
                         (!action                 ? " missing"
                          : action->get_enabled() ? " enabled"
                                                  : " disabled");
      for (const Glib::ustring& accelerator : app_->get_accels_for_action(command.action()))
        line += " " + accelerator.raw();
      say(line);
    }
  }

  // Says `line` once `window`, just presented, has drawn its first frame: what a test waits
  // for before it takes a picture of the window.
  void traceFirstFrame(GtkWindow* window, const char* line) {
    if (!trace_) return;
    // Has the form of a map handler, so it can be connected, or called directly for a window that
    // is already mapped. The handler it adds to the frame clock would fire after each paint, so it
    // removes itself the first time, found by the address of the line. That line travels as a bare
    // pointer and has to live until then, as a literal does.
    static constexpr auto drawn = +[](GtkWidget* widget, gpointer line) {
      if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget))
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer line) {
                           g_signal_handlers_disconnect_by_data(clock, line);
                           say(static_cast<const char*>(line));
                         }),
                         line);
    };
    if (gtk_widget_get_mapped(GTK_WIDGET(window)))
      drawn(GTK_WIDGET(window), const_cast<char*>(line));
    else
      g_signal_connect(window, "map", G_CALLBACK(drawn), const_cast<char*>(line));
  }

  // Keeps one settings window at a time: an open one is only presented again. Does nothing until
  // the shell exists.
  void showSettings() {
    if (!shell_) return;
    if (!settings_) {
      // Made once and kept for later settings windows, which get it as a bare pointer.
      if (!videoCacheSummary_) videoCacheSummary_ = std::make_unique<StoreCacheSummary>(shell_->videoCache());
      settings_ = std::make_unique<SettingsWindow>(*shell_, display_->theme, videoCacheSummary_.get());
      app_->add_window(settings_->window());
      if (window_) settings_->window().set_transient_for(window_->window());
      auto escape = Gtk::ShortcutController::create();
      escape->add_shortcut(
          Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape), Gtk::NamedAction::create("window.close")));
      settings_->window().add_controller(escape);
      settings_->window().signal_map().connect([this] {
        afterNextFrame(settings_->window(), settingsFrame_, [this] {
          if (trace_) say("settings-frame");
        });
      });
      settings_->window().signal_close_request().connect(
          [this] {
            // A window cannot be destroyed inside its own close request: this one is hidden now
            // and goes on idle. It leaves settings_ at once, so a window opened before the idle
            // runs (a quick Ctrl+, on a busy machine) is a new one on its first category.
            closingSettings_ = std::move(settings_);
            closingSettings_->window().set_visible(false);
            Glib::signal_idle().connect_once([this] { closingSettings_.reset(); });
            return true;
          },
          false);
    }
    settings_->window().present();
  }

  // An automatic check speaks up only when there is an update; one the user asked for also reports
  // being up to date or failing. Without a main window there is no parent for the dialog and
  // nothing is shown.
  void tellUpdate(const AppUpdater::Result& result, bool userInitiated) {
    using Kind = AppUpdater::Result::Kind;
    if (!window_ || (!userInitiated && result.kind != Kind::available)) return;
    const AppLanguage language = currentAppLanguage();
    using UpdateTexts::Message;
    std::string text(UpdateTexts::text(result.kind == Kind::available  ? Message::available
                                       : result.kind == Kind::upToDate ? Message::upToDate
                                                                       : Message::failed,
                                       language));
    // Replaces the first placeholder, 7 characters long, with the version; a text without one
    // stays as it is.
    if (const std::size_t at = text.find("{value}"); at != std::string::npos) text.replace(at, 7, result.item.version);
    // Not managed by a parent: the response handler deletes it. Closing the dialog without a
    // button also gives a response, so it is freed then too.
    auto* dialog =
        new Gtk::MessageDialog(window_->window(), text, false, Gtk::MessageType::INFO, Gtk::ButtonsType::NONE, true);
    if (result.kind == Kind::available) {
      dialog->add_button(std::string(UpdateTexts::text(Message::later, language)), Gtk::ResponseType::CANCEL);
      dialog->add_button(std::string(UpdateTexts::text(Message::download, language)), Gtk::ResponseType::ACCEPT);
    } else {
      dialog->add_button(L10n::t("好"), Gtk::ResponseType::OK);
    }
    const std::string url = result.item.downloadURL;
    dialog->signal_response().connect([dialog, url, this](int response) {
      // The address was signed with the bundle's key; it opens in the user's browser.
      if (response == static_cast<int>(Gtk::ResponseType::ACCEPT) && !url.empty())
        gtk_show_uri(GTK_WINDOW(window_->window().gobj()), url.c_str(), GDK_CURRENT_TIME);
      delete dialog;
    });
    dialog->present();
  }

  // The call to quit() only ends the main loop; the cleaning up happens in shutdown(), which GTK's
  // shutdown signal runs on the way out.
  void requestQuit() {
    if (trace_) say("quit");
    app_->quit();
  }

  // The order matters. Notices are cut first, so nothing posted while the shell stops rebuilds the
  // menu or restyles the windows. The windows go after the shell has quit, the settings windows
  // ahead of the main window they are transient for. The shell object itself stays until the
  // application object is destroyed.
  void shutdown() {
    for (sigc::connection& c : noticeConnections_) c.disconnect();
    if (shell_) shell_->quit();
    settings_.reset();
    closingSettings_.reset();
    window_.reset();
    if (trace_) say("stopped");
  }

  Glib::RefPtr<Gtk::Application> app_;
  Glib::RefPtr<Gio::Menu> menu_;
  // Made on start-up, once GTK has started.
  std::optional<DisplayServices> display_;
  // Null until launch(). Declared ahead of the windows and the cache summary, since members are
  // destroyed in reverse order and those refer to it.
  std::unique_ptr<Shell::AppShell> shell_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<StoreCacheSummary> videoCacheSummary_;
  std::unique_ptr<SettingsWindow> settings_;
  std::unique_ptr<SettingsWindow> closingSettings_;  // closed, destroyed on idle
  std::vector<sigc::connection> noticeConnections_;
  sigc::connection firstFrame_;
  sigc::connection settingsFrame_;
  bool trace_ = false;
};

}  // namespace

int runTessaryApp(int argc, char** argv) {
  preferInterfaceLanguageForText(currentAppLanguage());
  TessaryApp app;
  return app.run(argc, argv);
}

}  // namespace Nimbrel::Views
