/*
 * Holds the loop that keeps a job going past failed cycles, and the listing query that gives a
 * cycle its ids as a plain vector.
 */
#include "server/content/jobs/job_cycle.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "server/base/core/log.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/pg/result.hpp"

namespace Pavona::Jobs {

Core::Task<void> run_cycles(std::string job_name, JobClock& clock, Core::Duration interval,
                            std::function<Core::Task<void>()> cycle) {
  for (;;) {
    // Keeps a copy of the message, because the exception is gone once its handler ends. The sleep
    // can then stand outside the try, where the clock's own exceptions are not caught.
    std::optional<std::string> failure;
    try {
      co_await cycle();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    if (failure) Core::log(Core::LogLevel::Error, [&] { return job_name + ": " + *failure; });
    co_await clock.sleep(interval);
  }
}

Core::Task<std::vector<std::string>> read_id_list(Pg::Pool& db, std::string sql) {
  const Pg::Result rows = co_await db.query(sql);
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(rows.size()));
  for (const Pg::Row row : rows) ids.push_back(row.get<std::string>(0));
  co_return ids;
}

}  // namespace Pavona::Jobs
