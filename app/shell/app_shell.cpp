#include "app/shell/app_shell.hpp"

#include "app/platform/notice_center.hpp"
#include "app/platform/settings_table.hpp"
#include "app/player/media_relay.hpp"
#include "app/shell/window_controller.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "bridge/protocol/app_data_directory.hpp"

namespace Nimbrel::Shell {

namespace {

VideoCacheStore& processVideoCache(const AppShell::Options& options) {
  if (options.videoCache) return *options.videoCache;
  VideoCacheStore::useDataRoot(options.dataRoot);
  return VideoCacheStore::shared();
}

LocalServiceManager::Options serviceOptions(const AppShell::Options& options) {
  LocalServiceManager::Options o;
  o.dataRoot = options.dataRoot;
  o.resourceFolder = options.resourceFolder;
  o.ports = options.ports;
  o.translate = [](std::string_view text) { return L10n::t(text); };
  o.serverLocale = [] { return std::string(serverLocale(currentAppLanguage())); };
  return o;
}

}  // namespace

AppShell::AppShell(Options options)
    : trace_(std::move(options.trace)),
      defaults_(options.defaults ? *options.defaults : Platform::UserDefaults::standard()),
      videoCache_(processVideoCache(options)),
      services_(serviceOptions(options)) {}

AppShell::Options AppShell::options(const CommandLine& line) {
  Options options;
  options.dataRoot = line.dataRoot.value_or(Orvel::Bridge::AppDataDirectory::rootURL());
  options.ports = line.ports;
  return options;
}

AppShell::~AppShell() = default;

void AppShell::trace(const std::string& line) const {
  if (trace_) trace_(line);
}

std::unique_ptr<WindowController> AppShell::makeWindow(WindowSurfaces& surfaces) {
  return std::make_unique<WindowController>(*this, surfaces);
}

void AppShell::launch(AppDelegate::Hooks hooks) {
  delegate_ = std::make_unique<AppDelegate>(services_, std::move(hooks), defaults_);
  if (traces()) services_.stateChanged.connect([this](const LocalServiceManager::State& s) { trace(s.traceLine()); });
  delegate_->applicationDidFinishLaunching();
}

void AppShell::quit() {
  if (delegate_) {
    delegate_->applicationWillTerminate();
  } else {
    services_.stop();
  }
  videoCache_.stopWorkers();
  MediaSessionPool::shared()->stopTransfers();
}

bool AppShell::setLanguage(AppLanguage language) {
  if (currentAppLanguage(defaults_) == language) return false;
  defaults_.set(Platform::Settings::appLanguage.key, rawValue(language));
  NoticeCenter::defaultCenter().appLanguageDidChange.post();
  return true;
}

bool AppShell::setAppearance(AppAppearance appearance) {
  if (currentAppAppearance(defaults_) == appearance) return false;
  defaults_.set(Platform::Settings::appAppearance.key, rawValue(appearance));
  NoticeCenter::defaultCenter().appAppearanceDidChange.post();
  return true;
}

}  // namespace Nimbrel::Shell
