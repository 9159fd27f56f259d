#pragma once
// The statistics document served at /api/v1/stats. The start-up builds the server's one and
// hands it to the routes and jobs through the services.
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/base/statistics/software_info.hpp"

namespace Pavona::Statistics {

// The statistics document: an object whose members keep the order in which they were first
// stored. The initial document holds, in this order, "version" "2.0"; "software" with
// "name" "pavona" and empty "version" and "branch"; "openRegistrations" true; "usage" with
// "users" {"total", "activeHalfyear", "activeMonth"} all 0; "metadata" with "updatedAt" the
// start time and "lastChannelRefreshedAt" 0; "playback" empty.
class InstanceStatistics {
 public:
  // `started_at`: seconds since 1970-01-01 UTC.
  explicit InstanceStatistics(std::int64_t started_at);

  // Replaces the member `key` where it stands, or appends it when it is new.
  void store(std::string_view key, boost::json::value value);
  // Stores "software" from `info`.
  void store_software(const SoftwareInfo& info);

  const boost::json::object& document() const { return document_; }
  // The document as compact JSON.
  std::string to_json() const;

 private:
  boost::json::object document_;
};

}  // namespace Pavona::Statistics
