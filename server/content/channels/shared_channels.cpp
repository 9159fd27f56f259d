#include "server/content/channels/shared_channels.hpp"

#include <utility>

namespace Pavona::Channel {

Core::Task<std::shared_ptr<const AboutChannel>> shared_about_info(YtBackend::YoutubeConnectionPool& platform,
                                                                  std::string ucid) {
  auto read = [&platform, &ucid] { return get_about_info(platform, ucid); };
  Core::Task<std::shared_ptr<const AboutChannel>> reading =
      Core::shared_read(platform.reads(), "channel about\n" + ucid, read);
  co_return co_await std::move(reading);
}

std::string tab_page_key(std::string_view ucid, std::string_view tab, std::string_view sort,
                         const std::optional<std::string>& continuation) {
  // Each part after its length, so that no two requests' parts run together into one key; a
  // missing continuation differs from any given.
  std::string out = "channel tab\n";
  out.reserve(out.size() + ucid.size() + tab.size() + sort.size() + (continuation ? continuation->size() : 0) + 24);
  for (std::string_view part : {ucid, tab, sort}) out.append(std::to_string(part.size())).append(1, ':').append(part);
  if (continuation) out.append(1, '+').append(*continuation);
  return out;
}

}  // namespace Pavona::Channel
