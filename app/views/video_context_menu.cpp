/*
 * Builds a popover menu for a video card from the state at the moment it opens, and runs the
 * chosen action later from an idle callback. The target set by the card's list supplies the video
 * id and the callbacks; an empty id stands for no video, and then no menu opens. Choosing to cache
 * starts a cancellable fetch of the video's record, which ends in the quality dialog or an alert.
 * A target with another id cancels that fetch, so a reused card does not answer for its former
 * video. The two dialog functions at the end also serve the detail page.
 */
#include "app/views/video_context_menu.hpp"

#include "app/api/api_error.hpp"
#include "app/library/favorites_store.hpp"
#include "app/library/iso_date.hpp"
#include "app/player/video_detail_sections.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/main_window_parts.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/messagedialog.h>

#include <set>

namespace Nimbrel::Views {

using DetailSections::VideoMenuItem;

namespace {

// The names join the "videomenu." prefix to tie a menu item to its action, so two actions of one
// menu must not share a name. The return after the switch is for a value that no case lists.
const char* actionName(VideoMenuItem::Action action) {
  switch (action) {
    case VideoMenuItem::Action::play: return "play";
    case VideoMenuItem::Action::addToFolder: return "add-to-folder";
    case VideoMenuItem::Action::cache: return "cache";
    case VideoMenuItem::Action::removeLocalCache: return "remove-local-cache";
    case VideoMenuItem::Action::removeFromFolder: return "remove-from-folder";
  }
  return "play";
}

// The videos whose cache alert is showing: cards of one video on one page show one alert.
std::set<std::string>& cacheAlertsShowing() {
  // One set serves the whole process: an id stays in it from the moment an alert opens until its
  // dismissal erases it.
  static std::set<std::string> ids;
  return ids;
}

}  // namespace

VideoContextMenu::VideoContextMenu(Gtk::Widget& card, VideoMenuServices services)
    : card_(card), services_(std::move(services)), tie_(card, popover_) {
  popover_.set_has_arrow(false);
  popover_.add_css_class("video-context-menu");
  click_ = Gtk::GestureClick::create();
  // Button 0 makes the gesture listen to every mouse button instead of the primary one alone; the
  // handler below picks out the two clicks that open the menu.
  click_->set_button(0);
  // Before the card's own click: a menu click never reaches the card.
  click_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  click_->signal_pressed().connect([this](int, double x, double y) {
    const guint button = click_->get_current_button();
    const bool control =
        (click_->get_current_event_state() & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
    if (target_.videoID.empty()) return;
    if (button == GDK_BUTTON_SECONDARY || (button == GDK_BUTTON_PRIMARY && control)) {
      // Claiming the sequence takes it away from the card's other gestures. A plain primary click
      // is left unclaimed and goes on to the card.
      click_->set_state(Gtk::EventSequenceState::CLAIMED);
      open(x, y);
    }
  });
  card_.add_controller(click_);
  statusChanged_ = services_.cacheStatus.changed.connect([this] { cacheStatusChanged(); });
}

// Lowering the flag makes an action still queued in an idle callback do nothing. The store
// outlives a single card, so its connection is cut here as well.
VideoContextMenu::~VideoContextMenu() {
  *alive_ = false;
  statusChanged_.disconnect();
  if (cacheRequest_) cacheRequest_->cancel();
}

void VideoContextMenu::cancelFetch() {
  if (cacheRequest_) cacheRequest_->cancel();
  cacheRequest_.reset();
  // The flag has to fall here, because a cancelled fetchOptions returns without touching it; left
  // up, it would keep prepareCacheOptions from starting again.
  loadingCacheOptions_ = false;
}

void VideoContextMenu::setTarget(VideoMenuTarget target) {
  // With the same id only the texts and callbacks are replaced: a running fetch and an open menu
  // stay as they are.
  if (target.videoID != target_.videoID) {
    cancelFetch();
    if (popover_.get_visible()) popover_.popdown();
    // No store is asked for no video: lists clear their cards while the window is closing.
    seenError_ = target.videoID.empty() ? std::nullopt : services_.cacheStatus.error(target.videoID);
  }
  target_ = std::move(target);
}

void VideoContextMenu::clearTarget() { setTarget({}); }

// Reacts to a change of this video's error, not to each signal of the store. An error seen while
// the card is unmapped still counts as seen and is not shown later. After the error is cleared,
// seenError_ is empty again, so the same text coming back opens a new alert.
void VideoContextMenu::cacheStatusChanged() {
  if (target_.videoID.empty()) return;
  auto error = services_.cacheStatus.error(target_.videoID);
  if (error == seenError_) return;
  seenError_ = error;
  // A card of a page that is not shown keeps quiet; the page in view reports it.
  if (error && card_.get_mapped()) showError(*error);
}

bool VideoContextMenu::isOpen() const { return popover_.get_visible(); }

Gtk::Window* VideoContextMenu::window() const { return dynamic_cast<Gtk::Window*>(card_.get_root()); }

void VideoContextMenu::open(double x, double y) {
  if (target_.videoID.empty()) return;
  DetailSections::VideoMenuInputs inputs;
  inputs.foldersLoaded = services_.favorites.isLoaded();
  inputs.removesLocalCache = static_cast<bool>(target_.removeLocalCache);
  inputs.loadingCacheOptions = loadingCacheOptions_;
  inputs.isCaching = services_.cacheStatus.isCaching(target_.videoID);
  inputs.removesFromFolder = static_cast<bool>(target_.removeFromCurrentFolder);

  auto group = Gio::SimpleActionGroup::create();
  auto menu = Gio::Menu::create();
  auto section = Gio::Menu::create();
  for (const VideoMenuItem& item : DetailSections::videoContextMenu(inputs)) {
    // A separator is made by closing the current section and starting another: four items with the
    // mark on the third give two sections of two. The last section is appended after the loop.
    if (item.separatorBefore) {
      menu->append_section(section);
      section = Gio::Menu::create();
    }
    const std::string name = actionName(item.action);
    auto action =
        group->add_action(name, [this, kind = item.action, target = target_, alive = std::weak_ptr<bool>(alive_)] {
          // After the menu has closed, for the video the menu was opened on.
          Glib::signal_idle().connect_once([this, kind, target, alive] {
            if (auto live = alive.lock(); live && *live) run(kind, target);
          });
        });
    action->set_enabled(item.enabled);
    section->append(L10n::t(item.title), "videomenu." + name);
  }
  menu->append_section(section);
  // Inserting under the same prefix replaces the group of the previous opening, so the names lead
  // to the callbacks made for this menu.
  card_.insert_action_group("videomenu", group);
  popover_.set_menu_model(menu);
  // A one-pixel rectangle in the card's coordinates makes the popover point at the click rather
  // than at the whole card.
  Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
  popover_.set_pointing_to(at);
  popover_.popup();
  if (services_.trace) services_.trace("video-menu " + target_.videoID);
}

void VideoContextMenu::run(VideoMenuItem::Action kind, const VideoMenuTarget& target) {
  switch (kind) {
    case VideoMenuItem::Action::play:
      if (target.play) target.play();
      break;
    case VideoMenuItem::Action::addToFolder:
      if (Gtk::Window* parent = window())
        presentFavoritePicker(*parent, services_.favorites,
                              Library::FavoriteVideo{target.videoID, target.title, target.author, Library::now()});
      break;
    case VideoMenuItem::Action::cache:
      // The card may show another video by now.
      if (target.videoID == target_.videoID) prepareCacheOptions();
      break;
    case VideoMenuItem::Action::removeLocalCache: {
      // The list may drop this card while the copy goes.
      const std::weak_ptr<bool> alive = alive_;
      try {
        if (target.removeLocalCache) target.removeLocalCache();
      } catch (...) {
        if (!alive.expired()) showError(L10n::t("无法删除这个视频的本地缓存。"));
      }
      break;
    }
    case VideoMenuItem::Action::removeFromFolder:
      if (target.removeFromCurrentFolder) target.removeFromCurrentFolder();
      break;
  }
}

void VideoContextMenu::prepareCacheOptions() {
  // A second request is ignored while a fetch runs or the video is already being cached.
  if (loadingCacheOptions_ || services_.cacheStatus.isCaching(target_.videoID) || !services_.fetchMetadata) return;
  loadingCacheOptions_ = true;
  if (cacheRequest_) cacheRequest_->cancel();
  cacheRequest_ =
      tasks_.spawn([this](std::shared_ptr<Platform::Cancellation> c) { return fetchOptions(std::move(c)); });
}

Platform::Task<void> VideoContextMenu::fetchOptions(std::shared_ptr<Platform::Cancellation> cancellation) {
  // The id is copied before the first suspension, since target_ may change while the fetch is
  // waiting.
  const std::string id = target_.videoID;
  std::optional<VideoMetadata> record;
  std::optional<std::string> failure;
  try {
    VideoMetadata fetched = co_await services_.fetchMetadata(id, currentAppLanguage(), *cancellation);
    cancellation->check();
    // A record for another video counts as a failure, so its qualities are never offered under
    // this id.
    if (fetched.videoId != id) throw VideoAPI::APIError::unavailable();
    record = std::move(fetched);
  } catch (const Platform::CancelledError&) {
    // Leaves the members alone: whoever cancelled has already reset them, and they may by now
    // belong to a newer fetch.
    co_return;
  } catch (const VideoAPI::APIError& error) {
    failure = error.errorDescription([](std::string_view text) { return L10n::t(text); });
  } catch (const std::exception& error) {
    failure = L10n::t(error.what());
  }
  // The request is marked finished before a dialog opens, on success and on failure alike, so the
  // user can ask again.
  loadingCacheOptions_ = false;
  cacheRequest_.reset();
  if (failure) {
    showError(*failure);
  } else if (record->cacheOptions().empty()) {
    showError(L10n::t("当前视频没有可缓存的兼容格式"));
  } else if (Gtk::Window* parent = window()) {
    presentCachePicker(
        *parent, *record,
        [this, record = *record](const VideoCacheOption& option) { services_.cache.cache(record, option); }, {});
  }
}

void VideoContextMenu::showError(const std::string& message) {
  Gtk::Window* parent = window();
  if (!parent) return;
  const std::string id = target_.videoID;
  if (!cacheAlertsShowing().insert(id).second) return;
  // The callback takes the store and the id instead of `this`, because the alert can stay open
  // longer than the card's menu exists.
  VideoCacheStatus& status = services_.cacheStatus;
  presentCacheError(*parent, message, [&status, id] {
    cacheAlertsShowing().erase(id);
    status.clearError(id);
  });
}

void presentCachePicker(Gtk::Window& parent, const VideoMetadata& record,
                        std::function<void(const VideoCacheOption&)> cache, std::function<void()> remove) {
  auto* dialog = new Gtk::MessageDialog(parent, L10n::t("选择缓存清晰度"), false, Gtk::MessageType::QUESTION,
                                        Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text(L10n::t("选择要保存在这台电脑的视频分辨率。"));
  const auto options = record.cacheOptions();
  for (std::size_t i = 0; i < options.size(); ++i)
    dialog->add_button(L10n::t(DetailSections::cacheLabel(options[i].height)), static_cast<int>(i));
  // Quality buttons use their index as response, so the third one answers 2 and picks options[2].
  // The remove button's number must stay above those indexes, while GTK's own responses such as
  // CANCEL are negative and match neither test.
  constexpr int kRemove = 10000;
  if (remove) dialog->add_button(L10n::t("删除本地缓存"), kRemove)->add_css_class("destructive-action");
  dialog->add_button(L10n::t("取消"), Gtk::ResponseType::CANCEL);
  dialog->signal_response().connect(
      [dialog, options, cache = std::move(cache), remove = std::move(remove)](int response) {
        if (response >= 0 && static_cast<std::size_t>(response) < options.size())
          cache(options[static_cast<std::size_t>(response)]);
        if (response == kRemove && remove) remove();
        // The dialog is not managed and has to be deleted by hand, but not inside its own response
        // signal, so this waits for the next idle.
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
      });
  dialog->present();
}

void presentCacheError(Gtk::Window& parent, const std::string& message, std::function<void()> dismissed) {
  auto* dialog = new Gtk::MessageDialog(parent, L10n::t("缓存视频"), false, Gtk::MessageType::WARNING,
                                        Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text(L10n::t(message));
  dialog->add_button(L10n::t("好"), Gtk::ResponseType::OK);
  // Closing the window also arrives as a response, so `dismissed` runs for that as well as for the
  // button.
  dialog->signal_response().connect([dialog, dismissed = std::move(dismissed)](int) {
    if (dismissed) dismissed();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  });
  dialog->present();
}

}  // namespace Nimbrel::Views
