#include "server/content/jobs/instance_list_reader.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <stdexcept>

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"

namespace Pavona::Jobs {

namespace {

using std::chrono::sys_days;

constexpr std::string_view kFailedPrefix = "InstanceListRefreshJob: failed to parse information from ";
constexpr int kMostDaysApart = 30;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i)
    if (!is_digit(text[i])) return false;
  return true;
}

int number_at(std::string_view text, std::size_t at, std::size_t count) {
  int n = 0;
  for (std::size_t i = at; i < at + count; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

// The domain goes into the "Location" of the instance redirect, so only a host name (with an
// optional port) is taken: nothing that could end the header or add a path or user part.
bool is_host_name(std::string_view domain) {
  if (domain.empty() || domain.size() > kMaxInstanceDomainLength) return false;
  for (char c : domain) {
    const bool fits =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '.' || c == '-' || c == ':';
    if (!fits) return false;
  }
  return true;
}

// The message for an element that failed: the exception's text and its backtrace (which C++
// exceptions do not carry, so that part is empty).
std::string failure_line(std::string_view subject, const std::exception& e) {
  std::string line(kFailedPrefix);
  line.append(subject).append(" because \"").append(e.what()).append("\"\n\"\"  ");
  return line;
}

// How the report names the element of `domain`: the domain in quotes, or "an instance" for one
// that JSON cannot write (a number beyond a double, which the reader holds as an infinity), so
// that naming an element never ends the reading of the rest.
std::string subject_of(const boost::json::value& domain) {
  if (domain.is_string()) return "'" + std::string(domain.get_string()) + "'";
  try {
    return "'" + Json::write(domain) + "'";
  } catch (const Json::WriteError&) {
    return "an instance";
  }
}

bool date_is_close(std::string_view version, sys_days own_date) {
  const std::optional<sys_days> date = version_date(version);
  if (!date) return true;
  return std::abs((*date - own_date).count()) <= kMostDaysApart;
}

// The entry of a server the list keeps, or nothing for one it leaves out. Throws Json::Error
// or std::invalid_argument for an information object it cannot read.
std::optional<Process::InstanceEntry> entry_of(const boost::json::value& domain, const boost::json::value& info,
                                               sys_days own_date) {
  const boost::json::value& stats = Json::at(info, "stats");
  const boost::json::value& type = Json::at(info, "type");
  if (!type.is_string() || type.get_string() != "https") return std::nullopt;
  const boost::json::value& monitor = Json::at(info, "monitor");
  if (Json::as_bool(monitor, "down")) return std::nullopt;
  if (Json::as_double(monitor, "uptime") < 90.0) return std::nullopt;
  if (!date_is_close(Json::as_string(Json::at(stats, "software"), "version"), own_date)) return std::nullopt;
  const std::string_view region = Json::as_string(info, "region");
  const std::string_view name = Json::as_string(domain);
  if (!is_host_name(name)) throw std::invalid_argument("Not a host name");
  return Process::InstanceEntry{std::string(region), std::string(name)};
}

}  // namespace

std::optional<sys_days> version_date(std::string_view version) {
  constexpr std::size_t kLength = 10;  // dddd.dd.dd
  for (std::size_t at = 0; at + kLength <= version.size(); ++at) {
    if (!digits_at(version, at, 4) || version[at + 4] != '.' || !digits_at(version, at + 5, 2) ||
        version[at + 7] != '.' || !digits_at(version, at + 8, 2))
      continue;
    const std::chrono::year_month_day date{std::chrono::year(number_at(version, at, 4)),
                                           std::chrono::month(static_cast<unsigned>(number_at(version, at + 5, 2))),
                                           std::chrono::day(static_cast<unsigned>(number_at(version, at + 8, 2)))};
    if (!date.ok()) throw std::invalid_argument("Invalid date: " + std::string(version.substr(at, kLength)));
    return sys_days(date);
  }
  return std::nullopt;
}

std::vector<Process::InstanceEntry> accepted_instances(std::string_view body, sys_days own_date,
                                                       const std::function<void(const std::string&)>& report) {
  std::vector<Process::InstanceEntry> entries;
  boost::json::value document;
  try {
    document = Json::parse(body);
  } catch (const Json::Error&) {
    return entries;
  }
  if (!document.is_array()) return entries;
  for (const boost::json::value& element : document.get_array()) {
    const boost::json::value* domain = nullptr;
    try {
      domain = &Json::at(element, 0);
      const std::optional<Process::InstanceEntry> entry = entry_of(*domain, Json::at(element, 1), own_date);
      if (entry) entries.push_back(*entry);
    } catch (const std::exception& e) {
      report(failure_line(domain ? subject_of(*domain) : "an instance", e));
    }
  }
  return entries;
}

}  // namespace Pavona::Jobs
