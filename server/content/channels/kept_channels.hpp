#pragma once
// Channels' about data and their video tabs' pages as read from the platform's answers, kept a
// while per channel (under the id asked for) and per tab page (channel, tab, order and
// continuation), so that a channel's page asked for again within the window is written
// without asking the platform and reading its large answers again; what a request adds of its
// own (language, preferences, the signed-in user) is applied when the page is written. One read
// of a key runs at a time; a failure is raised again for the failure window (kept_map.hpp). Nothing is kept until the
// window is set (set_window); the start-up builds the server's one and hands it to the channel pages through the
// services.
#include "server/base/core/kept_map.hpp"
#include "server/base/core/task.hpp"
#include "server/base/records/time.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/platform/extractors/extract_items.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Channel {

class KeptChannels {
 public:
  using Abouts = Core::KeptMap<std::shared_ptr<const AboutChannel>, Time>;
  using TabPages = Core::KeptMap<std::shared_ptr<const ExtractedItems>, Time>;

  // 512 channels and 512 tab pages at most, as many as the kept searches.
  KeptChannels() : abouts_(512), tab_pages_(512) {}

  void set_window(Core::Duration window) {
    abouts_.set_window(window);
    tab_pages_.set_window(window);
  }
  void set_failure_window(Core::Duration window) {
    abouts_.set_failure_window(window);
    tab_pages_.set_failure_window(window);
  }
  Abouts& abouts() { return abouts_; }
  TabPages& tab_pages() { return tab_pages_; }

 private:
  Abouts abouts_;
  TabPages tab_pages_;
};

// The channel's about data (get_about_info), from `kept` when read less than its window ago;
// what is read is kept there. Without `kept` it is read every time. Throws what
// get_about_info throws.
Core::Task<std::shared_ptr<const AboutChannel>> kept_about_info(YtBackend::YoutubeConnectionPool& platform,
                                                                KeptChannels* kept, std::string ucid);

// The key of one tab page: the channel's id, the tab, the order and the continuation.
std::string tab_page_key(std::string_view ucid, std::string_view tab, std::string_view sort,
                         const std::optional<std::string>& continuation);

}  // namespace Pavona::Channel
