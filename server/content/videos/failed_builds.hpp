#pragma once
// Videos whose build failed a moment ago, with the error it raised: while an id stands here its
// build is not tried again, so a video that fails cannot turn every request for it into
// requests to the platform. Nothing is kept until get_shared_video's memory rules set the
// window (VideoMemory::keep).
#include "server/base/core/windowed_map.hpp"
#include "server/base/records/time.hpp"

#include <exception>

namespace Pavona::Videos {

using FailedBuilds = Core::WindowedMap<std::exception_ptr, Time>;

}  // namespace Pavona::Videos
