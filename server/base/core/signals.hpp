#pragma once
#include "server/base/core/task.hpp"

#include <vector>

namespace Pavona::Core {

// Waits until one of `signals` arrives and returns its number. While the wait is pending the
// signals do not end the process.
Task<int> wait_for_signal(std::vector<int> signals);

}  // namespace Pavona::Core
