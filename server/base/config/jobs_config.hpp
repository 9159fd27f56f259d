#pragma once
// The `jobs` section: one settings record per background job, each with the one switch
// `enable`. Members are in declaration order, which is the order of the YAML keys.
namespace Pavona::Jobs {

// The settings record of one job. A job class keeps its own as `Config`
// (`using Config = JobSettings;`).
struct JobSettings {
  bool enable = true;
  bool operator==(const JobSettings&) const = default;
};

struct JobsConfig {
  JobSettings clear_expired_items;
  JobSettings instance_list_refresh;
  JobSettings notification;
  JobSettings pull_popular_videos;
  JobSettings refresh_channels;
  JobSettings refresh_feeds;
  JobSettings statistics_refresh;
  JobSettings subscribe_to_feeds;

  bool operator==(const JobsConfig&) const = default;
};

}  // namespace Pavona::Jobs
