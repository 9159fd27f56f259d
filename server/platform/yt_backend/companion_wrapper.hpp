#pragma once
// A client of one companion entry, and the pool of them.
#include "server/base/config/config.hpp"
#include "server/base/core/resource_pool.hpp"
#include "server/base/core/task.hpp"
#include "server/platform/http_client/client.hpp"

#include <cstdint>

namespace Pavona::YtBackend {

struct CompanionWrapper {
  HttpClient::Client client;          // for the entry's private_url, never through the proxy
  Config::CompanionConfig companion;  // the entry the client talks to

  // A wrapper for `companion` (make_client without the proxy). Throws std::invalid_argument
  // for a private_url that names no http(s) host.
  static Core::Task<CompanionWrapper> new_(Config::CompanionConfig companion);
};

using CompanionPool = Core::ResourcePool<CompanionWrapper>;

// An entry of `pavona_companion` chosen uniformly at random. Throws std::out_of_range
// "Can't sample empty collection" when there is none.
const Config::CompanionConfig& random_companion();

// A pool of up to `capacity` wrappers, each made for a randomly chosen entry; it starts empty
// and a checkout waits at most 5 seconds.
CompanionPool make_companion_pool(std::int32_t capacity);

// Closes the connections of the wrappers idle for `quiet` or longer; they stay in the pool.
void close_idle_companion_connections(CompanionPool& pool, Core::Duration quiet);

}  // namespace Pavona::YtBackend
