/*
 * Delivers named notices through one signal per name, created at the first observe.
 */
#include "app/services/notice_center.hpp"

namespace Nimbrel {

NoticeCenter& NoticeCenter::defaultCenter() {
  static NoticeCenter center;
  return center;
}

sigc::connection NoticeCenter::observe(std::string_view name, std::function<void()> observer) {
  auto found = signals_.find(name);
  if (found == signals_.end()) found = signals_.emplace(std::string(name), sigc::signal<void()>()).first;
  return found->second.connect(std::move(observer));
}

void NoticeCenter::post(std::string_view name) {
  const std::string copy(name);
  posted.emit(copy);
  // Looked up after `posted` has run, so an observer that a `posted` handler adds is called too. A
  // name without observers creates no entry.
  if (const auto found = signals_.find(name); found != signals_.end()) found->second.emit();
}

}  // namespace Nimbrel
