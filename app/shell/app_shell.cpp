/*
 * Builds the application's shared parts from Options and runs its launch, settings changes and
 * quit. What the caller supplies is used as given; gaps are filled with process-wide instances,
 * some in the constructor and some at first use. launch() creates the delegate over the same
 * services, notices and settings, and quit() goes through it when it exists.
 */
#include "app/shell/app_shell.hpp"

#include "app/pages/image_cache_store.hpp"
#include "app/pages/page_caches.hpp"
#include "app/platform/notice_center.hpp"
#include "app/platform/settings_table.hpp"
#include "app/player/media_relay.hpp"
#include "app/routing/watch_time_store.hpp"
#include "app/shell/window_controller.hpp"
#include "app/translations/l10n.hpp"
#include "app/updates/app_updater.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "bridge/protocol/app_data_directory.hpp"

namespace Nimbrel::Shell {

namespace {

VideoCacheStore& processVideoCache(const AppShell::Options& options) {
  if (options.videoCache) return *options.videoCache;
  // Set before shared() is called, so that the store is asked for with its folder already known; a
  // supplied store skips both.
  VideoCacheStore::useDataRoot(options.dataRoot);
  return VideoCacheStore::shared();
}

LocalServiceManager::Options serviceOptions(const AppShell::Options& options) {
  LocalServiceManager::Options o;
  o.dataRoot = options.dataRoot;
  o.resourceFolder = options.resourceFolder;
  o.ports = options.ports;
  // Callbacks rather than values, so the language is looked up when they are called, not when the
  // shell is built.
  o.translate = [](std::string_view text) { return L10n::t(text); };
  o.serverLocale = [] { return std::string(serverLocale(currentAppLanguage())); };
  return o;
}

}  // namespace

// Only the trace function and the media pool are moved out of options; serviceOptions() still
// reads the data root, resource folder and ports from it at the end.
AppShell::AppShell(Options options)
    : trace_(std::move(options.trace)),
      defaults_(options.defaults ? *options.defaults : Platform::UserDefaults::standard()),
      notices_(options.notices ? *options.notices : NoticeCenter::defaultCenter()),
      videoCache_(processVideoCache(options)),
      images_(options.images),
      updater_(options.updater),
      watchTimes_(options.watchTimes),
      mediaSessions_(options.mediaSessions ? std::move(options.mediaSessions) : MediaSessionPool::shared()),
      services_(serviceOptions(options)) {}

AppShell::Options AppShell::options(const CommandLine& line) {
  Options options;
  options.dataRoot = line.dataRoot.value_or(Orvel::Bridge::AppDataDirectory::rootURL());
  options.ports = line.ports;
  return options;
}

// Members are destroyed in reverse order of declaration, so the delegate goes before the services
// it refers to.
AppShell::~AppShell() = default;

Pages::ImageCacheStore& AppShell::images() {
  // A pointer from Options wins; otherwise the shared store is fetched once and kept, as in
  // updater() and watchTimes().
  if (!images_) images_ = &Pages::ImageCacheStore::shared();
  return *images_;
}

AppUpdater& AppShell::updater() {
  if (!updater_) updater_ = &AppUpdater::shared();
  return *updater_;
}

WatchTimeStore& AppShell::watchTimes() {
  if (!watchTimes_) watchTimes_ = &WatchTimeStore::shared();
  return *watchTimes_;
}

Pages::SearchResultsCache& AppShell::searchResults() { return Pages::SearchResultsCache::shared(); }

Pages::PlaylistPageCache& AppShell::playlistPages() { return Pages::PlaylistPageCache::shared(); }

void AppShell::trace(const std::string& line) const {
  if (trace_) trace_(line);
}

std::unique_ptr<WindowController> AppShell::makeWindow(WindowSurfaces& surfaces) {
  return std::make_unique<WindowController>(*this, surfaces);
}

void AppShell::launch(AppDelegate::Hooks hooks) {
  delegate_ = std::make_unique<AppDelegate>(services_, std::move(hooks), notices_, defaults_);
  if (traces()) services_.stateChanged.connect([this](const LocalServiceManager::State& s) { trace(s.traceLine()); });
  delegate_->applicationDidFinishLaunching();
  updater();
}

void AppShell::quit() {
  if (delegate_) {
    delegate_->applicationWillTerminate();
  } else {
    // Without an earlier launch() there is no delegate, yet the services must still stop.
    services_.stop();
  }
  videoCache_.stopWorkers();
  mediaSessions_->stopTransfers();
}

bool AppShell::setLanguage(AppLanguage language) {
  if (currentAppLanguage(defaults_) == language) return false;
  // Written before the post, so listeners that read the setting find the new value; if the write
  // throws, nothing is announced.
  defaults_.set(Platform::Settings::appLanguage.key, rawValue(language));
  notices_.appLanguageDidChange.post();
  return true;
}

bool AppShell::setAppearance(AppAppearance appearance) {
  if (currentAppAppearance(defaults_) == appearance) return false;
  defaults_.set(Platform::Settings::appAppearance.key, rawValue(appearance));
  notices_.appAppearanceDidChange.post();
  return true;
}

}  // namespace Nimbrel::Shell
