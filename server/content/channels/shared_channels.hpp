#pragma once
// Channels' about data and the keys of their tabs' pages as read from the platform's answers,
// one read shared by the askers of the same channel or tab page while it runs (the platform
// pool's reads, Core::shared_read); nothing is kept once it has landed. What a request adds of
// its own (language, preferences, the signed-in user) is applied when its page is written.
#include "server/base/core/shared_reads.hpp"
#include "server/base/core/task.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Channel {

// The channel's about data (get_about_info) of `ucid`. Throws what get_about_info throws.
Core::Task<std::shared_ptr<const AboutChannel>> shared_about_info(YtBackend::YoutubeConnectionPool& platform,
                                                                  std::string ucid);

// The key of one tab page: the channel's id, the tab, the order (or whatever else tells the
// tab's pages apart) and the continuation.
std::string tab_page_key(std::string_view ucid, std::string_view tab, std::string_view sort,
                         const std::optional<std::string>& continuation);

}  // namespace Pavona::Channel
