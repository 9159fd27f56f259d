#pragma once
// The application's composition root, without GTK: the supervisor of the local services on the
// data root and ports of the command line, the offline video cache, the user defaults, the
// application delegate and the --trace output; it makes each main window's WindowController.
// TessaryApp is the GTK shell over it: it draws, and hands the user's doings to it.
//
// Confined to the main loop.
#include "app/platform/user_defaults.hpp"
#include "app/settings/app_appearance.hpp"
#include "app/shell/app_delegate.hpp"
#include "app/shell/command_line.hpp"
#include "app/shell/window_surfaces.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "app/translations/app_language.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Nimbrel {
class AppUpdater;
class MediaSessionPool;
class NoticeCenter;
class VideoCacheStore;
class WatchTimeStore;
}  // namespace Nimbrel

namespace Nimbrel::Pages {
class ImageCacheStore;
class PlaylistPageCache;
class SearchResultsCache;
}  // namespace Nimbrel::Pages

namespace Nimbrel::Shell {

class WindowController;

class AppShell {
 public:
  struct Options {
    std::filesystem::path dataRoot;
    std::optional<ServicePorts> ports;
    // The bundle's resource folder; the running program's when absent.
    std::optional<std::filesystem::path> resourceFolder;
    // The offline cache and the settings; when null, the application's own (the cache in
    // "VideoCache" of the data root).
    VideoCacheStore* videoCache = nullptr;
    Platform::UserDefaults* defaults = nullptr;
    // The notices the windows hear; when null, the application's one centre.
    NoticeCenter* notices = nullptr;
    // The pictures' cache, the update controller and the watch-time record; when null, the
    // application's own, made when first asked for.
    Pages::ImageCacheStore* images = nullptr;
    AppUpdater* updater = nullptr;
    WatchTimeStore* watchTimes = nullptr;
    // The media relay's transfers; when null, the application's pool.
    std::shared_ptr<MediaSessionPool> mediaSessions;
    // Takes the lines of the --trace output; none: nothing is traced.
    std::function<void(const std::string&)> trace;
  };

  explicit AppShell(Options options);
  // The options of a command line: its data root (the application's when it names none) and
  // ports. Throws std::runtime_error when the application's data root cannot be found.
  static Options options(const CommandLine& line);
  ~AppShell();
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  LocalServiceManager& services() { return services_; }
  VideoCacheStore& videoCache() { return videoCache_; }
  Platform::UserDefaults& defaults() { return defaults_; }
  NoticeCenter& notices() { return notices_; }
  Pages::ImageCacheStore& images();
  AppUpdater& updater();
  WatchTimeStore& watchTimes();
  const std::shared_ptr<MediaSessionPool>& mediaSessions() const { return mediaSessions_; }
  // The native pages' kept search results and playlist pages.
  Pages::SearchResultsCache& searchResults();
  Pages::PlaylistPageCache& playlistPages();
  // One line of the --trace output.
  void trace(const std::string& line) const;
  bool traces() const { return static_cast<bool>(trace_); }

  // A main window's composition, drawn on `surfaces`, which must outlive it.
  std::unique_ptr<WindowController> makeWindow(WindowSurfaces& surfaces);

  // The delegate's launch steps (see AppDelegate), with the application's hooks, then the
  // update controller is made.
  void launch(AppDelegate::Hooks hooks);
  AppDelegate* delegate() const { return delegate_.get(); }
  // Every quit ends here: the local services stop, and the offline cache's and the media
  // relay's threads are cancelled and joined.
  void quit();

  // The interface language and the appearance: a change is written to the settings, then
  // announced once (notices()' appLanguageDidChange, appAppearanceDidChange), where the
  // windows relabel and the theme is applied. The current value changes nothing. Each answers
  // whether it changed; throws std::system_error when the settings cannot be written.
  bool setLanguage(AppLanguage language);
  bool setAppearance(AppAppearance appearance);

 private:
  std::function<void(const std::string&)> trace_;
  Platform::UserDefaults& defaults_;
  NoticeCenter& notices_;
  VideoCacheStore& videoCache_;
  Pages::ImageCacheStore* images_;
  AppUpdater* updater_;
  WatchTimeStore* watchTimes_;
  std::shared_ptr<MediaSessionPool> mediaSessions_;
  LocalServiceManager services_;
  std::unique_ptr<AppDelegate> delegate_;
};

}  // namespace Nimbrel::Shell
