#pragma once
// A search as a request asks for it: which kind of search runs, the text that goes to the
// platform, the filters and the page.
#include "server/base/core/task.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/content/search/filters.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {
struct User;
namespace Pg {
class Pool;
}
namespace Web {
class QueryParams;
}
}  // namespace Pavona

namespace Pavona::Search {

// What a search finds: listing items from the platform, or the signed-in user's own
// subscription videos.
using Results = std::variant<std::vector<ListingItem>, std::vector<ChannelVideo>>;

class Query {
 public:
  enum class Type : std::int32_t { Regular = 0, Channel = 1, Subscriptions = 2, Playlist = 3 };

  // Reads the search of a request's parameters: the text from "q" (for Regular also
  // "search_query"), trimmed, one leading backslash dropped (`escaped`); "page" (1 when absent
  // or not a whole number); the filters from "sp", from the separate "type", "date",
  // "duration", "sort" and "features" parameters, or from key:value words in the text; and
  // the channel from "channel" or a "channel:" word, which makes the search a Channel search
  // ("subscriptions:yes" makes it a Subscriptions search). The filter parameters it reads are
  // removed from `params` ("sp" only when it is not empty); the caller keeps the rest.
  // Throws what Filters::from_platform_params throws for a bad "sp".
  Query(Web::QueryParams& params, Type kind, std::optional<std::string> region_code = std::nullopt);

  // Runs the search. An empty `query` finds nothing without asking anyone. Regular and
  // Playlist searches ask the platform's search through `platform`,
  // Channel searches the channel's own search (ChannelSearchException when the channel cannot
  // be found); a Subscriptions search needs the signed-in user and finds nothing without one.
  // The platform's errors pass through.
  Core::Task<Results> process(YtBackend::YoutubeConnectionPool& platform) const;
  Core::Task<Results> process(YtBackend::YoutubeConnectionPool& platform, const User& user, Pg::Pool& db) const;

  Type type = Type::Regular;
  std::string raw_query;  // as typed, trimmed, without one leading backslash
  std::string query;      // what goes to the platform: raw_query without its filter words
  Filters filters;
  std::int32_t page = 1;
  std::optional<std::string> region;
  std::string channel;   // id, handle or name of the channel searched in; "" for none
  bool escaped = false;  // the typed text began with a backslash

 private:
  Core::Task<Results> run(YtBackend::YoutubeConnectionPool& platform, const User* user, Pg::Pool* db) const;
};

}  // namespace Pavona::Search
