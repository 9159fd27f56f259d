#pragma once
// The server of an earlier run that still holds the cluster: PostgreSQL takes a while to stop
// after the application quits, and a new server on the same folder fails while the old one's
// lock file names a living postmaster.
#include "app/platform/main_loop_task.hpp"

#include <chrono>
#include <filesystem>

namespace Nimbrel {

// Whether no PostgreSQL server holds `clusterFolder` (the process its postmaster.pid names is
// gone or is no "postgres"): at once when none does, else checked every 50 ms until it has
// gone or `timeout` has passed.
Platform::Task<bool> waitForEarlierPostgres(std::filesystem::path clusterFolder, std::chrono::milliseconds timeout,
                                            const Platform::Cancellation& cancellation);

}  // namespace Nimbrel
