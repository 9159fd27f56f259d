/*
 * Turns request parameters into a search and runs it. The constructor settles everything first:
 * the trimmed text, the page, the filters and the final search type, which a channel or a
 * subscriptions word in the text can change from the one the caller gave. Filter parameters are
 * taken out of the caller's list as they are read. Both `process` overloads lead to `run`, which
 * picks the platform search, the channel search or the database search by that type and wraps the
 * items in `Results`.
 */
#include "server/content/search/query.hpp"

#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/search/processors.hpp"
#include "server/content/search/subscription_search.hpp"
#include "server/content/users/user.hpp"

#include <cctype>
#include <utility>

namespace Pavona::Search {

namespace {

// The cast matters: std::isspace is undefined for a negative value, which a plain char holding a
// UTF-8 byte can be.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Whether the text holds a word character, a colon and a word character in a row.
bool has_filter_word(std::string_view text) {
  // Starting at 1 and stopping one short of the end keeps both neighbours in range. "date:today"
  // matches at index 4, while "note: x" does not, as a blank follows the colon.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == ':' && is_word(text[i - 1]) && is_word(text[i + 1])) return true;
  }
  return false;
}

std::int32_t read_page(const Web::QueryParams& params) {
  const std::optional<std::string_view> page = params.get("page");
  if (!page) return 1;
  try {
    return to_int32(*page);
  } catch (const InvalidNumber&) {
    return 1;
  }
}

// Reads a separate filter parameter into `field` and removes it from the list.
template <class Enum>
void take(Web::QueryParams& params, std::string_view name, Enum& field) {
  // An absent parameter leaves `field` as it was. A present one that does not parse sets the
  // enum's zero value, and is still removed from the list.
  const std::optional<std::string_view> value = params.get(name);
  if (!value) return;
  field = Filters::parse<Enum>(*value).value_or(Enum{});
  params.remove_all(name);
}

void take_features(Web::QueryParams& params, Filters& filters) {
  const std::vector<std::string_view> values = params.get_all("features");
  if (values.empty()) return;
  std::vector<std::string> words;
  // A single value is a comma-separated list, so "a,b" gives the words "a" and "b". When the
  // parameter is repeated, each value is one word and its commas are not split.
  if (values.size() == 1) {
    std::string_view list = values.front();
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = list.find(',', start);
      words.emplace_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else {
    for (std::string_view value : values) words.emplace_back(value);
  }
  filters.features = Filters::parse_features(words);
  params.remove_all("features");
}

}  // namespace

Query::Query(Web::QueryParams& params, Type kind, std::optional<std::string> region_code)
    : type(kind), region(std::move(region_code)) {
  std::optional<std::string_view> text = params.get("q");
  // The fallback applies when "q" is absent; a "q" that is present but empty still wins.
  if (!text && type == Type::Regular) text = params.get("search_query");
  raw_query = trim(text.value_or(""));
  if (raw_query.starts_with('\\')) {
    escaped = true;
    raw_query.erase(0, 1);
  }
  // Read before the return below, so even a search without text knows its page. That return also
  // leaves the filter parameters in the list.
  page = read_page(params);
  if (raw_query.empty()) return;

  if (type == Type::Channel) {
    // Filter words are cut from the text and their values dropped. `channel` is not set on this
    // path, so the caller has to fill it in before running the search.
    query = Filters::from_legacy_filters(raw_query).query;
    return;
  }
  if (type == Type::Playlist) {
    Filters::Legacy legacy = Filters::from_legacy_filters(raw_query);
    filters = legacy.filters;
    query = std::move(legacy.query);
    return;
  }

  // A present "sp", even an empty one, rules out the other filter sources: the separate parameters
  // stay in the list and key:value words stay in the text.
  if (const std::optional<std::string_view> sp = params.get("sp")) {
    if (!sp->empty()) {
      filters = Filters::from_platform_params(*sp);
      params.remove_all("sp");
    }
    query = raw_query;
    return;
  }

  take(params, "type", filters.type);
  take(params, "date", filters.date);
  take(params, "duration", filters.duration);
  take_features(params, filters);
  take(params, "sort", filters.sort);
  channel = std::string(params.get("channel").value_or(""));

  bool subscriptions = false;
  // Words in the text count as filters when the separate parameters left every filter at its
  // default. Otherwise "date:today cats" is searched for as typed.
  if (filters.is_default() && has_filter_word(raw_query)) {
    Filters::Legacy legacy = Filters::from_legacy_filters(raw_query);
    filters = legacy.filters;
    channel = std::move(legacy.channel);
    query = std::move(legacy.query);
    subscriptions = legacy.subscriptions;
  } else {
    query = raw_query;
  }

  // A channel wins over "subscriptions:yes" when both are given.
  if (!channel.empty()) {
    type = Type::Channel;
  } else if (subscriptions) {
    type = Type::Subscriptions;
  }
}

Core::Task<Results> Query::process(YtBackend::YoutubeConnectionPool& platform) const {
  return run(platform, nullptr, nullptr);
}

Core::Task<Results> Query::process(YtBackend::YoutubeConnectionPool& platform, const User& user, Pg::Pool& db) const {
  return run(platform, &user, &db);
}

Core::Task<Results> Query::run(YtBackend::YoutubeConnectionPool& platform, const User* user, Pg::Pool* db) const {
  // Tests `query`, not `raw_query`: text made up of nothing but filter words can leave it empty
  // too.
  if (query.empty()) co_return Results{std::vector<ListingItem>{}};
  switch (type) {
    case Type::Regular:
    case Type::Playlist: {
      std::vector<ListingItem> items = co_await Processors::regular(platform, *this);
      co_return Results{std::move(items)};
    }
    case Type::Channel: {
      std::vector<ListingItem> items = co_await Processors::channel(platform, *this);
      co_return Results{std::move(items)};
    }
    case Type::Subscriptions: {
      // The empty answer holds the ChannelVideo alternative, so a caller that inspects the variant
      // sees the same type as for a signed-in user.
      if (!user || !db) co_return Results{std::vector<ChannelVideo>{}};
      std::vector<ChannelVideo> videos = co_await search_subscriptions(*db, user->email, query, page);
      co_return Results{std::move(videos)};
    }
  }
  co_return Results{std::vector<ListingItem>{}};
}

}  // namespace Pavona::Search
