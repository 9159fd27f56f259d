#pragma once
// A channel's header and about data as the platform shows them on the channel's page. Built
// for each request, never stored.
#include "server/base/core/task.hpp"
#include "server/base/records/time.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {

struct AboutChannel {
  std::string ucid;  // the canonical id, which may differ from the id asked for
  std::string author;
  bool auto_generated = false;  // made by the platform (topic channels and the like)
  std::string author_url;
  std::string author_thumbnail;
  std::optional<std::string> banner;
  std::string description;
  std::string description_html;
  std::int64_t total_views = 0;
  std::int32_t subscriber_count = 0;  // also when the count cannot be read or exceeds 32 bits
  Time joined{};                      // the Unix epoch when the platform does not say
  bool is_family_friendly = false;
  std::optional<std::string> pronouns;
  std::vector<std::string> allowed_regions;
  std::vector<std::string> tabs;  // lower-case tab names; "streams" for the live tab
  std::vector<std::string> tags;
  bool verified = false;
  bool is_age_gated = false;
};

// Asks the platform for the channel's page and reads its header and about data.
// Throws:
//  - NotFoundException "This channel does not exist." when the platform's error alert says so,
//    InfoException with the alert's text for any other (a channel removed or terminated);
//  - ChannelRedirect when the platform has moved the channel to another id;
//  - Json::MissingMember / Json::TypeError when a required element is missing or of another
//    kind (also for a tab list without a selected tab);
//  - what YoutubeAPI::_post_json throws.
Core::Task<AboutChannel> get_about_info(YtBackend::YoutubeConnectionPool& platform, std::string ucid);

// The same reading of an answer already at hand (the browse answer for `ucid`).
AboutChannel parse_about_info(const boost::json::value& answer, std::string_view ucid);

}  // namespace Pavona
