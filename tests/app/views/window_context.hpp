/*
 * Builds the stores, timers and model that parts of the main window need, around a directory and a
 * GTK window supplied by the caller, and hands them on together as `context`. The model's
 * callbacks do nothing or give fixed answers, apart from the folder lookup, which asks the same
 * favorites store that `context` carries. Lines the window parts trace end up in `traced`. Two
 * callbacks capture the struct's address, so it has to stay where it was built and outlive
 * whatever uses `context`.
 */
#pragma once
// The main window's context for pieces of the window shown in a window of a test's own (the
// sidebar, the folder sheet, a folder's page): the real stores on files in `root`, a
// supervisor whose services are never started, the window's model with the main loop's
// timers, and the process's user defaults.
#include "app/library/channel_notifications.hpp"
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/platform/notice_center.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/routing/watch_history.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/window/main_window_model.hpp"
#include "app/window/shortcut_hints.hpp"
#include "app/window/window_timers.hpp"

#include <gtkmm/window.h>

#include <filesystem>
#include <string>
#include <vector>

namespace NimbrelTest {

struct TestWindowContext {
  // `notices` and `timers` are absent from the list because they are default-constructed; `timers`
  // still exists before `model` and `hints` take it, since members are built in the order of their
  // declaration. The `true` starts the model with its sidebar open.
  TestWindowContext(const std::filesystem::path& root, Gtk::Window& window)
      : services(serviceOptions(root)),
        videoCache(root / "VideoCache", nullptr),
        images(imageOptions(root)),
        favorites(root / "favorites.json"),
        subscriptions(root / "subscriptions.json"),
        notifications(root / "channel-notifications.json", nullptr),
        history(Nimbrel::Platform::UserDefaults::standard()),
        model(modelEnvironment(), timers, true),
        hints(timers),
        context{services,      notices,
                videoCache,    images,
                favorites,     subscriptions,
                notifications, history,
                model,         hints,
                minuteTick,    window,
                [] {},         [this](const std::string& line) { traced.push_back(line); }} {
    // Runs in the body, when every member including `context` has been built.
    favorites.reload();
  }

  static Nimbrel::LocalServiceManager::Options serviceOptions(const std::filesystem::path& root) {
    Nimbrel::LocalServiceManager::Options options;
    options.dataRoot = root;
    // Never bound: the services are not started.
    options.ports = Nimbrel::ServicePorts{1, 2, 3};
    return options;
  }
  static Nimbrel::Pages::ImageCacheStore::Options imageOptions(const std::filesystem::path& root) {
    Nimbrel::Pages::ImageCacheStore::Options options;
    options.directory = root / "images";
    return options;
  }
  // Called while the members are still being built. `folderExists` captures `this`, and
  // `favorites` is declared ahead of `model`, so a lookup finds a constructed store even then.
  Nimbrel::Window::MainWindowModel::Environment modelEnvironment() {
    Nimbrel::Window::MainWindowModel::Environment e;
    e.load = [](const std::string&, std::optional<Nimbrel::Window::ReplayDirection>) {};
    e.loadHome = [] {};
    e.reload = [] {};
    e.shownSearchPage = [] { return std::optional<Nimbrel::Window::NativeSearchPage>(); };
    e.hasVideoDetail = [] { return false; };
    e.theaterMode = [] { return false; };
    e.setTheaterMode = [](bool) {};
    // Stays idle for good, as `startServices` does nothing: a page that needs the services, such
    // as a playlist, remains the model's pending load and does not reach `load`.
    e.serviceState = [] { return Nimbrel::Window::ServiceCase::idle; };
    e.startServices = [] {};
    e.cachedVideoIDs = [] { return std::set<std::string>(); };
    e.folderExists = [this](const std::string& id) { return favorites.folder(id) != nullptr; };
    e.reloadFolders = [] {};
    e.reloadHome = [] {};
    e.subscriptionsLoaded = [] { return true; };
    e.checkChannelUpdates = [] {};
    e.receiveBrowserRequests = [] {};
    e.resignSearchEditor = [] {};
    return e;
  }

  // The order of these members matters: `timers` has to come before `model` and `hints`, and
  // `context` after the members it is given. Destruction runs the other way, so `context` goes
  // first.
  Nimbrel::LocalServiceManager services;
  Nimbrel::NoticeCenter notices;
  Nimbrel::VideoCacheStore videoCache;
  Nimbrel::Pages::ImageCacheStore images;
  Nimbrel::Library::FavoritesStore favorites;
  Nimbrel::Library::ChannelSubscriptionStore subscriptions;
  Nimbrel::Library::ChannelNotificationStore notifications;
  Nimbrel::WatchHistory history;
  Nimbrel::Window::MainLoopTimers timers;
  Nimbrel::Window::MainWindowModel model;
  Nimbrel::Window::SidebarShortcutHintController hints;
  sigc::signal<void()> minuteTick;
  std::vector<std::string> traced;
  Nimbrel::Views::WindowContext context;
};

}  // namespace NimbrelTest
