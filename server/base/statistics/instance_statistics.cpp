/*
 * Builds the server statistics as one JSON object in memory, replaces single members of it and
 * writes it out as text. The constructor lays down the initial members; later updates go through
 * `store`, which leaves existing members in their places.
 */
#include "server/base/statistics/instance_statistics.hpp"

#include <boost/json/value.hpp>

#include "lib/json/writer.hpp"

namespace Pavona::Statistics {

InstanceStatistics::InstanceStatistics(std::int64_t started_at) {
  boost::json::object software;
  software["name"] = "pavona";
  software["version"] = "";
  software["branch"] = "";

  boost::json::object users;
  users["total"] = std::int64_t{0};
  users["activeHalfyear"] = std::int64_t{0};
  users["activeMonth"] = std::int64_t{0};
  boost::json::object usage;
  usage["users"] = std::move(users);

  boost::json::object metadata;
  metadata["updatedAt"] = started_at;
  metadata["lastChannelRefreshedAt"] = std::int64_t{0};

  // The order of these assignments is the member order of the output, since a new key is appended.
  document_["version"] = "2.0";
  document_["software"] = std::move(software);
  document_["openRegistrations"] = true;
  document_["usage"] = std::move(usage);
  document_["metadata"] = std::move(metadata);
  // Left empty; get_playback_statistic puts the zero counters here on first use.
  document_["playback"] = boost::json::object();
}

void InstanceStatistics::store(std::string_view key, boost::json::value value) {
  document_.insert_or_assign(key, std::move(value));
}

void InstanceStatistics::store_software(const SoftwareInfo& info) {
  boost::json::object software;
  software["name"] = info.name;
  software["version"] = info.version;
  software["branch"] = info.branch;
  store("software", std::move(software));
}

std::string InstanceStatistics::to_json() const { return Json::write(document_); }

}  // namespace Pavona::Statistics
