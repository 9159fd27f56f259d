#pragma once
// The application's in-process notices: typed signals without a payload, posted by commands,
// the settings and the application delegate, and observed by the windows. Each keeps its name
// for the --trace output ("notice <name>"). Observers are called on the main thread,
// synchronously, in the order they registered.
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <functional>
#include <string>
#include <string_view>

namespace Nimbrel {

class NoticeCenter;

class Notice {
 public:
  Notice(NoticeCenter& center, std::string_view name) : center_(center), name_(name) {}
  Notice(const Notice&) = delete;
  Notice& operator=(const Notice&) = delete;

  std::string_view name() const { return name_; }
  // Calls `observer` after each post until the connection is disconnected.
  sigc::connection observe(std::function<void()> observer) { return signal_.connect(std::move(observer)); }
  // The centre's `posted`, then the observers.
  void post();

 private:
  NoticeCenter& center_;
  std::string_view name_;
  sigc::signal<void()> signal_;
};

class NoticeCenter {
 public:
  NoticeCenter() = default;
  NoticeCenter(const NoticeCenter&) = delete;
  NoticeCenter& operator=(const NoticeCenter&) = delete;

  // The application's one centre.
  static NoticeCenter& defaultCenter();

  // The interface language changed (after "appLanguage" was written).
  Notice appLanguageDidChange{*this, "Tessary.appLanguageDidChange"};
  // The appearance changed (after "appAppearance" was written), so that every window applies
  // the new colour scheme at once.
  Notice appAppearanceDidChange{*this, "Tessary.appAppearanceDidChange"};
  Notice openChannelUpdateVideo{*this, "Tessary.openChannelUpdateVideo"};
  Notice localDataImported{*this, "Tessary.localDataImported"};

  // Called with the name of every notice posted, before its observers.
  sigc::signal<void(const std::string&)> posted;
};

}  // namespace Nimbrel
