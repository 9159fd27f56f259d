/*
 * Holds the built pages twice: in a list ordered by last showing, which owns them, and as children
 * of the stack, which displays them. show() brings a page to the front of the list and trims the
 * back; every way out takes the widget from the stack before the list frees it.
 */
#include "app/views/native_page_view_cache.hpp"

#include "app/platform/notice_center.hpp"
#include "app/views/native_page_view.hpp"

#include <algorithm>

namespace Nimbrel::Views {

// A capacity of 0 becomes 1; otherwise the trimming in show() would destroy the page it is about
// to return.
NativePageViewCache::NativePageViewCache(NoticeCenter& notices, std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {
  set_transition_type(Gtk::StackTransitionType::NONE);
  set_hhomogeneous(false);
  set_vhomogeneous(false);
  languageChanged_ = notices.appLanguageDidChange.observe([this] { dropHidden(); });
}

NativePageViewCache::~NativePageViewCache() {
  languageChanged_.disconnect();
  for (auto& kept : views_) remove(*kept.second);
}

NativePageView& NativePageViewCache::show(const Pages::NativePageRoute& route,
                                          const std::function<std::unique_ptr<NativePageView>()>& make) {
  const std::string key = route.id();
  auto found = std::find_if(views_.begin(), views_.end(), [&](const auto& kept) { return kept.first == key; });
  if (found != views_.end()) {
    // Relinks the node only, so the page is neither moved nor rebuilt.
    views_.splice(views_.begin(), views_, found);
  } else {
    views_.emplace_front(key, make());
    add(*views_.front().second);
  }
  NativePageView& shown = *views_.front().second;
  set_visible_child(shown);
  // The page shown is the one opened last, so it is never the one dropped.
  while (views_.size() > capacity_) {
    // With a capacity of 2, showing A, B, then C removes A.
    remove(*views_.back().second);
    views_.pop_back();
  }
  return shown;
}

void NativePageViewCache::drop(const Pages::NativePageRoute& route) {
  const std::string key = route.id();
  views_.remove_if([&](auto& kept) {
    if (kept.first != key) return false;
    remove(*kept.second);
    return true;
  });
}

void NativePageViewCache::dropHidden() {
  Gtk::Widget* shown = get_visible_child();
  views_.remove_if([&](auto& kept) {
    if (kept.second.get() == shown) return false;
    remove(*kept.second);
    return true;
  });
}

}  // namespace Nimbrel::Views
