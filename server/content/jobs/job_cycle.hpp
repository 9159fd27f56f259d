#pragma once
// The endless loop of a job that works in cycles.
#include <functional>
#include <string>
#include <vector>

#include "server/base/core/task.hpp"
#include "server/content/jobs/job_clock.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Jobs {

// Runs `cycle` for ever, each run followed by `clock.sleep(interval)`. A cycle that throws
// (a lost database, a failing listing statement) is logged at error level as "<job_name>:
// <message>"; the job then sleeps its interval as after any cycle and goes on. Only the
// clock's own exceptions end the loop.
Core::Task<void> run_cycles(std::string job_name, JobClock& clock, Core::Duration interval,
                            std::function<Core::Task<void>()> cycle);

// The first column of every row of `sql`, read whole before the caller fans out over it, so
// that the listing holds no pooled connection while the workers want theirs.
Core::Task<std::vector<std::string>> read_id_list(Pg::Pool& db, std::string sql);

}  // namespace Pavona::Jobs
