/*
 * Keeps the playback counters inside the shared statistics document. Counting takes a copy of the
 * counters, changes one and stores the whole object back, so a change shows in the document only
 * after `store`.
 */
#include "server/base/statistics/playback_statistic.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "server/base/statistics/instance_statistics.hpp"

#include <boost/json/value.hpp>

#include <cstdint>

namespace Pavona::Helpers {

boost::json::object get_playback_statistic(Statistics::InstanceStatistics& statistics) {
  const boost::json::value* playback = statistics.document().if_contains("playback");
  if (!playback) throw Json::MissingMember("playback");
  // An object with any member is returned as it is, so counters already running are not reset.
  if (!Json::as_object(*playback).empty()) return playback->get_object();
  boost::json::object counters;
  counters["totalRequests"] = std::int64_t{0};
  counters["successfulRequests"] = std::int64_t{0};
  counters["ratio"] = 0.0;
  // `counters` is copied here, not moved, because it is also returned.
  statistics.store("playback", counters);
  return counters;
}

void count_playback(Statistics::InstanceStatistics& statistics, std::string_view counter) {
  boost::json::object counters = get_playback_statistic(statistics);
  boost::json::value* value = counters.if_contains(counter);
  if (!value) throw Json::MissingMember(counter);
  if (value->is_double()) {
    *value = value->get_double() + 1.0;
  } else {
    *value = Json::as_int64(*value) + 1;
  }
  statistics.store("playback", std::move(counters));
}

}  // namespace Pavona::Helpers
