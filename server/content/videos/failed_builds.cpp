/*
 * Hands out one map of failed builds for the whole process, constructed on the first call.
 */
#include "server/content/videos/failed_builds.hpp"

namespace Pavona::Videos {

FailedBuilds& FAILED_BUILDS() {
  static FailedBuilds failed(4096);
  return failed;
}

}  // namespace Pavona::Videos
