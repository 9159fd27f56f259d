#pragma once
// The software-update controller: checks the signed update feed (update_feed.hpp) on its own
// schedule, once a day while automatic checks are on, and when the user asks, and tells the
// user the outcome. It never downloads or installs anything: a newer version is announced
// with the address where the user can get it.
//
// The feed's address, the public key that signs it and the running version come from the
// bundle's information file "Resources/Info.json" ({"version", "updateFeedURL",
// "updatePublicKey"}). Without a feed or a key no check can start.
//
// Published to the settings window: canCheckForUpdates (false until the updater has started,
// and while a check runs) and automaticallyChecksForUpdates (true until the stored choice
// says otherwise). Main thread only.
#include "app/platform/main_loop_task.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/translations/app_language.hpp"
#include "app/updates/update_feed.hpp"

#include <sigc++/signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace Nimbrel {

class AppUpdater {
 public:
  struct Configuration {
    std::string currentVersion;
    std::string feedURL;
    std::string publicKey;

    bool canCheck() const { return !feedURL.empty() && !publicKey.empty(); }
    // The information file of the resource folder `resources` (at most 64 KiB, an object of
    // strings); an empty configuration when it is missing or unreadable.
    static Configuration fromBundle(const std::filesystem::path& resources);
    static Configuration fromBundle();
  };

  struct Result {
    enum class Kind { upToDate, available, failed };
    Kind kind = Kind::failed;
    // For `available`: the newer version.
    UpdateFeed::Item item;
  };

  // The stored choice of automatic checks, and the time of the last check (seconds since
  // 1970).
  static constexpr std::chrono::hours kCheckInterval{24};

  // The process's controller, created on first use from the bundle.
  static AppUpdater& shared();

  AppUpdater(Configuration configuration, Platform::UserDefaults& defaults);
  ~AppUpdater();
  AppUpdater(const AppUpdater&) = delete;
  AppUpdater& operator=(const AppUpdater&) = delete;

  bool canCheckForUpdates() const { return canCheckForUpdates_; }
  bool automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
  const Configuration& configuration() const { return configuration_; }

  // Stores the choice; the value the updater reports back is published.
  void setAutomaticallyChecksForUpdates(bool on);
  // A user-initiated check; nothing while canCheckForUpdates is false. Starts after the
  // current call has returned.
  void checkForUpdates();

  // After a change of either published value.
  sigc::signal<void()> changed;
  // After each check: the outcome, and whether the user asked for it. The views tell the
  // user about every outcome of a check they asked for, and about a newer version only
  // otherwise.
  sigc::signal<void(const Result&, bool userInitiated)> finished;

  // The checking itself, with the feed and signature texts already fetched.
  Result evaluate(const std::optional<std::string>& feed, const std::optional<std::string>& signature) const;

 private:
  void setCanCheck(bool value);
  Platform::Task<void> reportStarted();
  void scheduleAutomaticCheck(std::chrono::milliseconds delay);
  Platform::Task<void> runCheck(std::shared_ptr<Platform::Cancellation> cancellation, bool userInitiated);
  Platform::Task<void> runSchedule(std::shared_ptr<Platform::Cancellation> cancellation,
                                   std::chrono::milliseconds delay);

  Configuration configuration_;
  Platform::UserDefaults& defaults_;
  bool canCheckForUpdates_ = false;
  bool automaticallyChecksForUpdates_ = true;
  bool checking_ = false;
  std::optional<Platform::TaskHandle> schedule_;
  Platform::TaskGroup tasks_;
};

// The update dialogs' texts, which the update controller carries for every interface
// language itself.
namespace UpdateTexts {
enum class Message { upToDate, available, failed, download, later, noFeed };
// The text of `message` in `language`; "{value}" in `available` stands for the version.
// `noFeed` says why a build without an update feed offers no checks.
std::string_view text(Message message, AppLanguage language);
}  // namespace UpdateTexts

}  // namespace Nimbrel
