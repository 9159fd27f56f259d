/*
 * Each cycle queries the database, sorts the rows and moves them into a list that belongs to the
 * caller, which therefore has to outlive the job.
 */
#include "server/content/jobs/pull_popular_videos_job.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "server/base/records/channel_video.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/jobs/job_cycle.hpp"

namespace Pavona::Jobs {

PullPopularVideosJob::PullPopularVideosJob(Pg::Pool& db, Options options)
    : BaseJob("PullPopularVideosJob"), db_(db), options_(options) {
  // Checked once here, so that refresh() can write through the pointer without a test.
  if (!options_.list) throw std::invalid_argument("PullPopularVideosJob needs a list to keep");
}

Core::Task<void> PullPopularVideosJob::begin() {
  co_await run_cycles(name(), options_.clock ? *options_.clock : loop_clock(), options_.interval,
                      [this] { return refresh(); });
}

Core::Task<void> PullPopularVideosJob::refresh() {
  std::vector<ChannelVideo> videos = co_await Database::ChannelVideos::select_popular(db_);
  // Stable, so videos with equal times keep the statement's order: times 5, 9, 5 become 9 and then
  // the two fives as they came.
  std::stable_sort(videos.begin(), videos.end(),
                   [](const ChannelVideo& a, const ChannelVideo& b) { return a.published > b.published; });
  *options_.list = std::move(videos);
}

}  // namespace Pavona::Jobs
