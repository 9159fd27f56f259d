/*
 * Turns the cache status of the current video into a button label, and builds the pull-down menu
 * afresh on each click. refresh() reduces the status to a tuple of control, stored height and
 * progress, and does as little widget work as the difference from the last tuple allows. Menu
 * choices go through an action group to the model, which does the storing and removing. The help
 * text is kept apart from the tooltip, because the tooltip is switched off while the menu is open.
 */
#include "app/views/video_cache_button.hpp"

#include "app/player/video_cache_status.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/cache_progress_ring.hpp"
#include "app/views/lumet_label.hpp"
#include "app/views/lumet_widgets.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/label.h>

#include <algorithm>

namespace Nimbrel::Views {

VideoCacheButton::VideoCacheButton(VideoDetailModel& model, VideoCacheStatus& cacheStatus)
    : model_(model), cacheStatus_(cacheStatus), label_(*Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8)) {
  // Setting the text also switches the tooltip back on after open() turned it off, and picks up
  // any help that changed meanwhile.
  menu_.signal_closed().connect([this] { set_tooltip_text(help_); });
  styleLumetButton(*this, LumetButtonVariant::secondary, true);
  set_child(label_);
  set_valign(Gtk::Align::CENTER);
  signal_clicked().connect([this] { openCacheMenu(); });
}

void VideoCacheButton::open() {
  set_has_tooltip(false);
  menu_.popup();
}

void VideoCacheButton::setHelp(const std::string& help) {
  help_ = help;
  // While the menu is open the text is only remembered; the closed handler applies it.
  if (!menu_.get_visible()) set_tooltip_text(help_);
}

void VideoCacheButton::refresh(const VideoMetadata& m) {
  const auto stored = cacheStatus_.stored(m.videoId);
  const bool caching = cacheStatus_.isCaching(m.videoId);
  const auto options = m.cacheOptions();
  const auto control = DetailSections::cacheControl(caching, stored.has_value(), options.size());
  // Progress is included only while caching, so it cannot make an idle button count as changed.
  const auto state = std::make_tuple(control, stored ? std::optional(stored->qualityHeight) : std::nullopt,
                                     caching ? cacheStatus_.progress(m.videoId) : std::nullopt);
  // Done before the early return, because the help depends on the number of options, which the
  // tuple does not hold itself.
  setHelp(
      L10n::t(DetailSections::cacheHelp(options.size(), stored ? std::optional(stored->qualityHeight) : std::nullopt)));
  if (state == shown_) return;
  // True when control label and stored height are unchanged, leaving progress or the enabled state
  // as possible differences.
  const bool sameLabel =
      shown_ && std::get<0>(*shown_).label == control.label && std::get<1>(*shown_) == std::get<1>(state);
  shown_ = state;
  set_sensitive(control.enabled);
  if (control.dimmedWhenDisabled) {
    remove_css_class("undimmed");
  } else {
    add_css_class("undimmed");
  }
  // A step from 0.40 to 0.45 just moves the existing ring. It is found as the first child, so it
  // must stay the first widget appended below.
  if (sameLabel && control.label == DetailSections::CacheControl::Label::caching) {
    if (auto* ring = dynamic_cast<CacheProgressRing*>(label_.get_first_child())) ring->setProgress(std::get<2>(state));
    return;
  }
  while (Gtk::Widget* child = label_.get_first_child()) label_.remove(*child);
  if (control.label == DetailSections::CacheControl::Label::caching) {
    auto* ring = Gtk::make_managed<CacheProgressRing>(16);
    ring->setProgress(std::get<2>(state));
    label_.append(*ring);
    label_.append(*Gtk::make_managed<Gtk::Label>(L10n::t("缓存中…")));
  } else if (control.label == DetailSections::CacheControl::Label::cached) {
    // Reading the stored height relies on cacheControl() answering cached only when a stored copy
    // exists.
    label_.append(*Gtk::make_managed<LumetLabel>(L10n::t("已缓存 " + std::to_string(stored->qualityHeight) + "p"),
                                                 "check-circle"));
  } else {
    label_.append(*Gtk::make_managed<LumetLabel>(L10n::t("缓存"), "download-simple"));
  }
}

void VideoCacheButton::openCacheMenu() {
  if (!model_.metadata()) return;
  const auto options = model_.metadata()->cacheOptions();
  const auto stored = cacheStatus_.stored(model_.route().id);
  auto group = Gio::SimpleActionGroup::create();
  auto menu = Gio::Menu::create();
  if (!options.empty()) {
    auto qualities = Gio::Menu::create();
    for (std::size_t i = 0; i < options.size(); ++i) {
      const std::string name = "quality-" + std::to_string(i);
      // The option is captured by value, since the action runs after this local list is gone. The
      // index ties entry to action: the first option is "detailcache.quality-0".
      group->add_action(name, [this, option = options[i]] { model_.cache(option); });
      qualities->append(L10n::t(DetailSections::cacheLabel(options[i].height)), "detailcache." + name);
    }
    menu->append_section(L10n::t("选择缓存清晰度"), qualities);
  }
  if (stored) {
    auto storage = Gio::Menu::create();
    group->add_action("remove", [this] { model_.removeCache(); });
    storage->append(L10n::t("删除本地缓存"), "detailcache.remove");
    // The function takes an unsigned size, so a negative count would wrap to an enormous one; it
    // is shown as 0 instead. The returned string is ours to free, after it has been copied into
    // the section title.
    gchar* size = g_format_size(static_cast<guint64>(std::max<std::int64_t>(stored->byteCount, 0)));
    menu->append_section(L10n::t(std::string("本地占用 ") + size), storage);
    g_free(size);
  }
  // Inserting under the same prefix replaces the group of the previous opening, along with the
  // options its actions captured.
  insert_action_group("detailcache", group);
  menu_.set_menu_model(menu);
  open();
}

}  // namespace Nimbrel::Views
