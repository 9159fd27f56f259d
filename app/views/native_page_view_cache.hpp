#pragma once
#include <gtkmm/stack.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace Nimbrel {
class NoticeCenter;
}

namespace Nimbrel::Pages {
class NativePageRoute;
}

namespace Nimbrel::Views {

class NativePageView;

// The native pages opened last, kept built (widgets and models) as the hidden pages of a
// stack, so that going back to one shows it as it was left at the next frame instead of building
// its cards again. Keyed by the route; the `capacity` most recently shown pages are kept, the
// others destroyed. A change of the interface language drops the hidden pages (they are built
// again, in the new language, when they are opened).
class NativePageViewCache : public Gtk::Stack {
 public:
  // `notices` tells of the language changes.
  explicit NativePageViewCache(NoticeCenter& notices, std::size_t capacity = 8);
  ~NativePageViewCache() override;

  // Shows the kept page of `route`, or the one `make` builds (then kept); returns it.
  NativePageView& show(const Pages::NativePageRoute& route,
                       const std::function<std::unique_ptr<NativePageView>()>& make);
  std::size_t size() const { return views_.size(); }
  // Drops every kept page but the one shown.
  void dropHidden();
  // Drops the kept page of `route`, shown or not.
  void drop(const Pages::NativePageRoute& route);

 private:
  std::size_t capacity_;
  // Most recently shown first.
  std::list<std::pair<std::string, std::unique_ptr<NativePageView>>> views_;
  sigc::connection languageChanged_;
};

}  // namespace Nimbrel::Views
