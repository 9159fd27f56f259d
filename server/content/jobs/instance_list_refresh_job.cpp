/*
 * Fetches the instance list over HTTP, filters it and swaps the result into the shared list, once
 * per cycle. begin() hands refresh() to run_cycles, which logs what escapes it and carries on
 * after the interval. Within refresh() the body passes from fetch() to a reader on the blocking
 * pool, and the list and the log are touched only once control is back in the job's fibre.
 */
#include "server/content/jobs/instance_list_refresh_job.hpp"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/core/log.hpp"
#include "server/base/net/host_overrides.hpp"
#include "server/base/statistics/software_info.hpp"
#include "server/content/jobs/instance_list_reader.hpp"
#include "server/content/jobs/job_cycle.hpp"
#include "server/platform/http_client/client.hpp"

namespace Pavona::Jobs {

namespace {

using namespace std::chrono_literals;

// Lookup and connection as the service's contract asks; the whole exchange is bounded too, so
// a service that trickles its answer cannot hold the job.
constexpr Core::Duration kLookupTimeout = 10s;
constexpr Core::Duration kConnectTimeout = 10s;
constexpr Core::Duration kExchangeTimeout = 60s;

// Carries the reader's log lines along with the entries, so that they are logged after the
// blocking call instead of from within it.
struct Reading {
  std::vector<Process::InstanceEntry> entries;
  std::vector<std::string> failures;
};

}  // namespace

InstanceListRefreshJob::InstanceListRefreshJob(Options options)
    : BaseJob("InstanceListRefreshJob"), options_(std::move(options)) {
  if (!options_.list) throw std::invalid_argument("InstanceListRefreshJob needs a list to keep");
  // Only the host is filled in; port and tls stay as the options give them.
  if (options_.host.empty()) options_.host = std::string(Addresses::kInstanceListHost);
}

Core::Task<void> InstanceListRefreshJob::begin() {
  co_await run_cycles(name(), options_.clock ? *options_.clock : loop_clock(), options_.interval,
                      [this] { return refresh(); });
}

Core::Task<std::string> InstanceListRefreshJob::fetch() const {
  const Net::HostOverrides& overrides = options_.overrides ? *options_.overrides : Net::HostOverrides::instance();
  HttpClient::Client client(options_.host, options_.port, options_.tls, overrides);
  client.timeouts().dns = kLookupTimeout;
  client.timeouts().connect = kConnectTimeout;
  client.timeouts().exchange = kExchangeTimeout;
  HttpClient::Request request;
  request.target = "/instances.json";
  HttpClient::Response response = co_await client.exec(request);
  // Read with a size limit and before the client is closed.
  std::string body = co_await response.read_decoded_body(kMaxInstanceListBytes);
  client.close();
  co_return body;
}

Core::Task<void> InstanceListRefreshJob::refresh() {
  // Without a date in the build's version this falls back to 1970-01-01. An instance versioned
  // 2026.01.01 is then far beyond 30 days and left out, while one whose version holds no date is
  // still accepted.
  const std::chrono::sys_days own_date =
      options_.own_date ? *options_.own_date
                        : version_date(Statistics::SoftwareInfo::of_build().version).value_or(std::chrono::sys_days{});
  // Stays empty when the fetch throws; empty text is no JSON, so the reader returns no entries and
  // the stored list is kept.
  std::string body;
  try {
    body = co_await fetch();
  } catch (const std::exception& e) {
    // Every failure of the fetch counts as an empty list: the old one stays.
    Core::log(Core::LogLevel::Debug,
              [&] { return std::string("InstanceListRefreshJob: no list fetched: ") + e.what(); });
  }
  // A list of some megabytes takes a while to read; it is read off the loop.
  Reading reading = co_await Core::run_blocking([&body, own_date] {
    Reading r;
    r.entries = accepted_instances(body, own_date, [&r](const std::string& line) { r.failures.push_back(line); });
    return r;
  });
  for (const std::string& line : reading.failures) Core::log(Core::LogLevel::Info, [&] { return line; });

  Process::InstanceList& list = *options_.list;
  // Replaces the whole entry rather than merging, so instances missing from the new answer
  // disappear.
  if (!reading.entries.empty()) list[std::string(Process::kInstancesKey)] = std::move(reading.entries);
  Core::log(Core::LogLevel::Info, [] { return std::string("InstanceListRefreshJob: Done, sleeping for 30 minutes"); });
}

}  // namespace Pavona::Jobs
