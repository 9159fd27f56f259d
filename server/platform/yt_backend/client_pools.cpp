/*
 * Makes the connection pools for the platform's hosts and keeps the ones for image subdomains in a
 * table shared by the whole process. The web and avatar pools are built and handed straight to the
 * caller, while get_ytimg_pool looks a subdomain up in the table and adds a pool on a miss.
 * Forgetting and idle closing work on that same table, so they reach only the image subdomain
 * pools.
 */
#include "server/platform/yt_backend/client_pools.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/log.hpp"
#include "server/platform/yt_backend/printed_form.hpp"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace Pavona::YtBackend {

namespace {

using SubdomainPools = std::map<std::string, YoutubeConnectionPool, std::less<>>;

SubdomainPools& subdomain_pools() {
  static SubdomainPools table;
  return table;
}

Web::Url https_url(std::string_view host) {
  Web::Url url;
  url.scheme = "https";
  url.host = std::string(host);
  return url;
}

bool is_dns_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

}  // namespace

// Destroys the pools themselves, so a reference got earlier from get_ytimg_pool must not be used
// after this call.
void forget_image_subdomain_pools() { subdomain_pools().clear(); }

void close_idle_image_subdomain_connections(Core::Duration quiet) {
  for (auto& [subdomain, pool] : subdomain_pools()) pool.close_idle(quiet);
}

YoutubeConnectionPool make_platform_client_pool(std::int32_t pool_size) {
  return YoutubeConnectionPool(https_url(Addresses::kPlatformWebHost), pool_size);
}

YoutubeConnectionPool make_image_client_pool(std::int32_t pool_size) {
  return YoutubeConnectionPool(https_url(Addresses::kPlatformAvatarHost), pool_size);
}

YoutubeConnectionPool& get_ytimg_pool(std::string_view subdomain) {
  auto& table = subdomain_pools();
  if (auto found = table.find(subdomain); found != table.end()) return found->second;
  // Names already in the table passed this test when they were added, so only a miss needs it. It
  // has to come before the name is joined into a host: "i9" passes, while "a.b", "a/b" and "-a"
  // throw.
  if (!is_dns_label(subdomain)) throw std::invalid_argument("Invalid image subdomain");

  Web::Url url = https_url(std::string(subdomain) + "." + std::string(Addresses::kPlatformImageDomain));
  if (Core::log_enabled(Core::LogLevel::Info))
    Core::write_log(Core::LogLevel::Info, "ytimg_pool: Creating a new HTTP pool for " + quoted_text(url.text()));
  // A map keeps its elements in place when others are added, so references handed out earlier stay
  // valid.
  auto made = table.emplace(std::string(subdomain), YoutubeConnectionPool(url, CONFIG().pool_size));
  return made.first->second;
}

}  // namespace Pavona::YtBackend
