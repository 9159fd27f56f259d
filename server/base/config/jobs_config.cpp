#include "server/base/config/jobs_config.hpp"

#include "server/base/config/record_fields.hpp"

#include <array>

namespace Pavona::ConfigSchema {
namespace {

// The position is the template argument of JobKind: JobKind<2> is named
// "Pavona::Jobs::NotificationJob::Config". Inserting a name in the middle shifts the text of every
// job after it.
constexpr std::array<std::string_view, 8> kJobClasses = {
    "ClearExpiredItemsJob", "InstanceListRefreshJob", "NotificationJob",      "PullPopularVideosJob",
    "RefreshChannelsJob",   "RefreshFeedsJob",        "StatisticsRefreshJob", "SubscribeToFeedsJob",
};

const std::vector<Field<Jobs::JobSettings>>& job_settings_fields() {
  static const std::vector<Field<Jobs::JobSettings>> kFields = {
      field<BoolKind>("enable", &Jobs::JobSettings::enable),
  };
  return kFields;
}

// The settings of job `I`. Each job's settings are a type of their own, so an alias to
// another job's settings does not resolve.
template <std::size_t I>
struct JobKind : SimpleKind<JobKind<I>, Jobs::JobSettings> {
  static std::string text() { return "Pavona::Jobs::" + std::string(kJobClasses[I]) + "::Config"; }
  static Jobs::JobSettings read(Yaml::ParseContext& ctx, const Yaml::Node& node) {
    return read_record<Jobs::JobSettings>(ctx, node, text(), job_settings_fields());
  }
  static Yaml::Node write(const Jobs::JobSettings& settings) { return write_record(settings, job_settings_fields()); }
};

}  // namespace

const std::vector<Field<Jobs::JobsConfig>>& RecordTraits<Jobs::JobsConfig>::fields() {
  using J = Jobs::JobsConfig;
  // All eight members have the type JobSettings, so the compiler accepts a wrong index; the job
  // would then carry another job's type text.
  static const std::vector<Field<J>> kFields = {
      field<JobKind<0>>("clear_expired_items", &J::clear_expired_items),
      field<JobKind<1>>("instance_list_refresh", &J::instance_list_refresh),
      field<JobKind<2>>("notification", &J::notification),
      field<JobKind<3>>("pull_popular_videos", &J::pull_popular_videos),
      field<JobKind<4>>("refresh_channels", &J::refresh_channels),
      field<JobKind<5>>("refresh_feeds", &J::refresh_feeds),
      field<JobKind<6>>("statistics_refresh", &J::statistics_refresh),
      field<JobKind<7>>("subscribe_to_feeds", &J::subscribe_to_feeds),
  };
  return kFields;
}

}  // namespace Pavona::ConfigSchema
