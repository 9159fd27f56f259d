#pragma once
// The client pools of the platform's hosts. The pools of the web host, of the avatar host and of
// the companion are the start-up's, handed in as services; the pools of the image subdomains
// are made on first use and kept for the life of the process.
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <cstdint>
#include <string_view>

namespace Pavona::YtBackend {

// Empties the table of image subdomain pools, whose clients were made under the configuration
// of their time.
void forget_image_subdomain_pools();

// A pool of `pool_size` clients of "https://" and the platform's web host, which every question
// to the platform goes through. Opens no connection.
YoutubeConnectionPool make_platform_client_pool(std::int32_t pool_size);

// A pool of `pool_size` clients of "https://" and the platform's avatar host. Opens no
// connection.
YoutubeConnectionPool make_image_client_pool(std::int32_t pool_size);

// The pool of "https://<subdomain>." and the platform's image domain, made with capacity
// `pool_size` (and an info line "ytimg_pool: Creating a new HTTP pool for \"<url>\"") when it
// is asked for the first time. The subdomain comes from a request, so it must be one DNS
// label (letters, digits and inner hyphens, at most 63); anything else throws
// std::invalid_argument "Invalid image subdomain".
YoutubeConnectionPool& get_ytimg_pool(std::string_view subdomain);

// Closes the connections idle for `quiet` or longer of the image subdomain pools
// (YoutubeConnectionPool::close_idle).
void close_idle_image_subdomain_connections(Core::Duration quiet);

}  // namespace Pavona::YtBackend
