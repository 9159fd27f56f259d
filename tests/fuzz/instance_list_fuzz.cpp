// libFuzzer target for the reading of the public instance-list service's answer: any body is
// read without an exception escaping; every kept server has a host name for a domain and a
// region, every report names the failed element in the job's own words, and a version's date
// is a calendar date or refused with std::invalid_argument.
#include "server/content/jobs/instance_list_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  constexpr std::chrono::sys_days kOwnDate = std::chrono::sys_days(std::chrono::year(2026) / 9 / 4);
  std::size_t reports = 0;
  const auto entries = Pavona::Jobs::accepted_instances(body, kOwnDate, [&](const std::string& line) {
    ++reports;
    if (!line.starts_with("InstanceListRefreshJob: failed to parse information from ")) std::abort();
    if (!line.ends_with("\"\n\"\"  ")) std::abort();
  });
  for (const auto& [region, domain] : entries) {
    if (domain.empty() || domain.size() > Pavona::Jobs::kMaxInstanceDomainLength) std::abort();
    for (char c : domain)
      if (c == '/' || c == '@' || c == '\r' || c == '\n' || c == ' ' || c == '?' || c == '#') std::abort();
  }
  try {
    const auto date = Pavona::Jobs::version_date(body);
    if (date && !std::chrono::year_month_day(*date).ok()) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
