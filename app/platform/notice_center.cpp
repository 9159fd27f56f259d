/*
 * Builds the shared centre on first use and posts notices through two signals in turn.
 */
#include "app/platform/notice_center.hpp"

namespace Nimbrel {

NoticeCenter& NoticeCenter::defaultCenter() {
  static NoticeCenter center;
  return center;
}

void Notice::post() {
  center_.posted.emit(std::string(name_));
  signal_.emit();
}

}  // namespace Nimbrel
