/*
 * Reads the recorded platform exchanges and turns them back into exchanges a fake platform can
 * serve. load fills a static deque on first use; find_playlists and find_mix_pages index it with
 * raw pointers, so its contents must stay put. The readers parse an answer's body on each call,
 * then search it with walk or follow a fixed path. The playlist builders put recorded bodies
 * behind new requests whose tokens come from the server's own produce_playlist_continuation.
 * Searches are read afresh on each call and handed over by value.
 */
#include "tests/server/content/playlists/recorded_playlists.hpp"

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "server/content/playlists/mix.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/request_meaning.hpp"
#include "tests/support/solid_picture.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace PlaylistsTest {

namespace json = boost::json;
using TestSupport::PlatformExchange;

namespace {

// A body that cannot be parsed becomes JSON null, in which walk visits nothing.
json::value parsed(const std::string& body) {
  try {
    return Json::parse(body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Goes depth first in document order, a member before what is nested in it. Array elements have no
// key, so only the members inside them are visited. The order of entry ids and the choice of the
// last token rest on this.
void walk(const json::value& value, const std::function<void(std::string_view, const json::value&)>& visit) {
  if (value.is_object()) {
    for (const auto& member : value.get_object()) {
      visit(member.key(), member.value());
      walk(member.value(), visit);
    }
  } else if (value.is_array()) {
    for (const json::value& element : value.get_array()) walk(element, visit);
  }
}

constexpr const char* kBrowsePath = "/youtubei/v1/browse";

// Absent and non-string values both give an empty string. The result is a copy, so callers may
// pass a temporary document.
std::string text_at(const json::value& value, Json::Path path) {
  const json::value* found = Json::dig(value, path);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

// Whether the token asks for a page of the browse id, however it was written.
bool token_names(const std::string& token, const std::string& browse_id) {
  // The token is wrapped in a browse request because request_meaning works on requests. A token
  // without a meaning names nothing.
  const std::optional<TestSupport::RequestMeaning> meaning =
      TestSupport::request_meaning("POST", kBrowsePath, json::object{{"continuation", token}});
  return meaning && meaning->subject == browse_id;
}

// These two keys must match those recorded_entry_ids looks for, or the ids and the copied entries
// would disagree.
bool is_entry(const json::value& item) {
  return item.is_object() &&
         (item.get_object().contains("playlistVideoRenderer") || item.get_object().contains("lockupViewModel"));
}

// The list of a recorded page that holds its entries.
json::array* entry_list(json::value& document) {
  if (document.is_array()) {
    // An array is tested before its elements are searched, so an outer list with a direct entry
    // wins over a nested one. The pointer leads into the caller's document, and
    // served_playlist_page_at replaces the list through it.
    json::array& list = document.get_array();
    if (std::any_of(list.begin(), list.end(), is_entry)) return &list;
    for (json::value& element : list) {
      if (json::array* found = entry_list(element)) return found;
    }
  } else if (document.is_object()) {
    for (auto& member : document.get_object()) {
      if (json::array* found = entry_list(member.value())) return found;
    }
  }
  return nullptr;
}

const json::value* mix_panel(const PlatformExchange& exchange) {
  // The returned pointer leads into this per-thread document, which the next call on the same
  // thread overwrites. Use it at once or copy it, as recorded_panel_ids does.
  static thread_local json::value document;
  document = parsed(exchange.response.body);
  return Json::dig(document, {"contents", "twoColumnWatchNextResults", "playlist", "playlist"});
}

std::deque<std::vector<PlatformExchange>> load() {
  TestSupport::PlatformFixtures fixtures;
  std::deque<std::vector<PlatformExchange>> cases;
  for (const std::string& name : fixtures.cases()) cases.push_back(fixtures.exchanges(name));
  return cases;
}

// First collects headers and continuations, then the tokens that pages lead on to, then builds
// each chain. Each step needs the one before it complete, because a page may be recorded ahead of
// the page that leads to it.
std::vector<RecordedPlaylist> find_playlists() {
  std::vector<const PlatformExchange*> continuations;
  std::vector<RecordedPlaylist> found;
  for (const std::vector<PlatformExchange>& exchanges : recorded_cases()) {
    for (const PlatformExchange& exchange : exchanges) {
      if (exchange.request.path() != "/youtubei/v1/browse") continue;
      const std::string browse_id = exchange.request.body_text("browseId");
      if (browse_id.starts_with("VL")) {
        const bool known = std::any_of(found.begin(), found.end(),
                                       [&](const RecordedPlaylist& p) { return "VL" + p.id == browse_id; });
        if (!known) found.push_back({browse_id.substr(2), &exchange, {}});
      }
      if (!exchange.request.body_text("continuation").empty()) continuations.push_back(&exchange);
    }
  }
  std::vector<std::string> followed;
  // A token some page ends with cannot belong to a first page. If page A ends with the token of
  // page B, followed holds B's token and only A can start a chain.
  for (const PlatformExchange* page : continuations) {
    if (std::optional<std::string> next = recorded_next_token(page->response.body)) followed.push_back(*next);
  }
  auto is_followed = [&](const std::string& token) {
    return std::any_of(followed.begin(), followed.end(), [&](const std::string& next) {
      return TestSupport::same_continuation(kBrowsePath, next, token);
    });
  };
  for (RecordedPlaylist& playlist : found) {
    const PlatformExchange* page = nullptr;
    for (const PlatformExchange* candidate : continuations) {
      const std::string token = candidate->request.body_text("continuation");
      // Continuations of all playlists share one list, so the token must also name this playlist.
      if (is_followed(token) || !token_names(token, "VL" + playlist.id)) continue;
      if (recorded_entry_ids(candidate->response.body).empty()) continue;
      page = candidate;
      break;
    }
    // A header that holds entries itself is the playlist's first page (our recordings asked for
    // the header alone; another client may have asked for the whole first page).
    if (!recorded_entry_ids(playlist.header->response.body).empty()) page = playlist.header;
    // Follows tokens until a page has none or the next page was not recorded. The limit of 20 also
    // ends a chain that leads back to an earlier page.
    while (page && playlist.pages.size() < 20) {
      playlist.pages.push_back(page);
      const std::optional<std::string> next = recorded_next_token(page->response.body);
      page = nullptr;
      if (!next) break;
      // There is no break: if several recordings answer the same token, the last one is used.
      for (const PlatformExchange* candidate : continuations) {
        if (TestSupport::same_continuation(kBrowsePath, candidate->request.body_text("continuation"), *next)) {
          page = candidate;
        }
      }
    }
  }
  return found;
}

std::vector<RecordedMixPage> find_mix_pages() {
  std::vector<RecordedMixPage> found;
  for (const std::vector<PlatformExchange>& exchanges : recorded_cases()) {
    for (const PlatformExchange& exchange : exchanges) {
      if (exchange.request.path() != "/youtubei/v1/next") continue;
      const std::string rdid = exchange.request.body_text("playlistId");
      const std::string video = exchange.request.body_text("videoId");
      // recorded_mix_title and recorded_panel_ids dereference the panel, so only answers that have
      // one may enter the list.
      if (rdid.empty() || !mix_panel(exchange)) continue;
      const bool known = std::any_of(found.begin(), found.end(),
                                     [&](const RecordedMixPage& p) { return p.rdid == rdid && p.video_id == video; });
      // If a mix was asked for v1 with a playlistIndex, then for v2 and v3 without one, only v2 is
      // marked as opening: v1 was asked at a position, and v3 comes after an opening was found.
      const bool opened = std::any_of(found.begin(), found.end(),
                                      [&](const RecordedMixPage& p) { return p.rdid == rdid && p.opening; });
      const bool at_position = exchange.request.body_has("playlistIndex");
      if (!known) found.push_back({rdid, video, &exchange, !opened && !at_position});
    }
  }
  return found;
}

}  // namespace

const std::deque<std::vector<PlatformExchange>>& recorded_cases() {
  // The playlist and mix indexes call this while they are being built, so the deque is finished
  // before them and destroyed after them. Their pointers therefore hold for as long as they exist.
  static const std::deque<std::vector<PlatformExchange>> cases = load();
  return cases;
}

const std::vector<RecordedPlaylist>& recorded_playlists() {
  static const std::vector<RecordedPlaylist> playlists = find_playlists();
  return playlists;
}

const std::vector<RecordedMixPage>& recorded_mix_pages() {
  static const std::vector<RecordedMixPage> pages = find_mix_pages();
  return pages;
}

const RecordedMixPage* find_mix_page(const std::string& rdid, const std::string& video_id) {
  for (const RecordedMixPage& page : recorded_mix_pages()) {
    if (page.rdid == rdid && page.video_id == video_id) return &page;
  }
  return nullptr;
}

std::vector<std::string> recorded_entry_ids(const std::string& answer) {
  std::vector<std::string> ids;
  walk(parsed(answer), [&](std::string_view key, const json::value& value) {
    // An entry without a video id adds an empty string, so an empty result means no entries at
    // all. find_playlists relies on that to recognise entry pages.
    if (key == "playlistVideoRenderer") ids.push_back(text_at(value, {"videoId"}));
    if (key == "lockupViewModel") {
      ids.push_back(text_at(
          value, {"rendererContext", "commandContext", "onTap", "innertubeCommand", "watchEndpoint", "videoId"}));
    }
  });
  return ids;
}

std::optional<std::string> recorded_next_token(const std::string& answer) {
  std::optional<std::string> token;
  walk(parsed(answer), [&](std::string_view key, const json::value& value) {
    if (key != "continuationItemRenderer") return;
    const std::string found = text_at(value, {"continuationEndpoint", "continuationCommand", "token"});
    // Later tokens replace earlier ones, so the last continuation item with a token decides.
    if (!found.empty()) token = found;
  });
  return token;
}

std::optional<std::int64_t> recorded_video_count(const PlatformExchange& header) {
  const json::value document = parsed(header.response.body);
  const json::value* stat = Json::dig(
      document, {"sidebar", "playlistSidebarRenderer", "items", 0, "playlistSidebarPrimaryInfoRenderer", "stats", 0});
  if (!stat) return std::nullopt;
  // The text may be whole or split into runs. The pieces are joined before the digits are read, so
  // a number split over runs stays in one piece.
  std::string text = text_at(*stat, {"simpleText"});
  if (const json::value* runs = Json::dig(*stat, {"runs"}); runs && runs->is_array()) {
    for (const json::value& run : runs->get_array()) text += text_at(run, {"text"});
  }
  std::int64_t count = 0;
  for (const char c : text) {
    // Other characters are skipped: "1,234 videos" goes 1, 12, 123, 1234. A statistic without
    // digits gives 0, while nullopt means there is no statistic.
    if (c >= '0' && c <= '9') count = count * 10 + (c - '0');
  }
  return count;
}

bool has_sidebar(const PlatformExchange& header) {
  // The parsed document is a temporary that ends with this statement, so the pointer is only
  // compared with null.
  return Json::dig(parsed(header.response.body),
                   {"sidebar", "playlistSidebarRenderer", "items", 0, "playlistSidebarPrimaryInfoRenderer"}) != nullptr;
}

std::string recorded_title(const PlatformExchange& header) {
  return text_at(parsed(header.response.body), {"sidebar", "playlistSidebarRenderer", "items", 0,
                                                "playlistSidebarPrimaryInfoRenderer", "title", "runs", 0, "text"});
}

std::string recorded_owner(const PlatformExchange& header) {
  return text_at(parsed(header.response.body),
                 {"sidebar", "playlistSidebarRenderer", "items", 1, "playlistSidebarSecondaryInfoRenderer",
                  "videoOwner", "videoOwnerRenderer", "title", "runs", 0, "text"});
}

std::string recorded_mix_title(const RecordedMixPage& page) { return text_at(*mix_panel(*page.page), {"title"}); }

std::vector<std::string> recorded_panel_ids(const RecordedMixPage& page, const std::string& from) {
  const json::value panel = *mix_panel(*page.page);
  std::vector<std::string> all;
  std::vector<bool> titled;
  for (const json::value& entry : panel.at("contents").as_array()) {
    all.push_back(text_at(entry, {"playlistPanelVideoRenderer", "videoId"}));
    titled.push_back(Json::dig(entry, {"playlistPanelVideoRenderer", "title"}) != nullptr);
  }
  // Untitled entries are still in the list here, so from can be found even when it has no title;
  // they are dropped on output. In a panel a, b, c with b untitled, starting from b gives just c.
  auto start = std::find(all.begin(), all.end(), from);
  std::size_t first = start == all.end() ? 0 : static_cast<std::size_t>(start - all.begin());
  std::vector<std::string> ids;
  for (std::size_t i = first; i < all.size(); ++i) {
    if (titled[i]) ids.push_back(all[i]);
  }
  return ids;
}

// The continuation and watch-next builders start from this exchange for its case name, status and
// headers, then replace the file name and the request.
PlatformExchange handmade_browse(const std::string& browse_id, std::string body) {
  json::object request;
  request["browseId"] = browse_id;
  PlatformExchange exchange;
  exchange.case_name = "handmade";
  exchange.file_name = browse_id + ".json";
  exchange.request = ContentTest::api_request("/youtubei/v1/browse", request);
  exchange.response.status = 200;
  exchange.response.headers = {{"content-type", "application/json; charset=UTF-8"}};
  exchange.response.body = std::move(body);
  return exchange;
}

PlatformExchange handmade_continuation(const std::string& token, std::string body) {
  json::object request;
  request["continuation"] = token;
  PlatformExchange exchange = handmade_browse("", std::move(body));
  exchange.file_name = "continuation.json";
  exchange.request = ContentTest::api_request("/youtubei/v1/browse", request);
  return exchange;
}

PlatformExchange handmade_mix_next(const std::string& rdid, const std::string& video_id, std::string body) {
  json::object request;
  for (const auto& [name, value] : Pavona::mix_next_fields(rdid, video_id)) request[name] = value;
  PlatformExchange exchange = handmade_browse("", std::move(body));
  exchange.file_name = "next.json";
  exchange.request = ContentTest::api_request("/youtubei/v1/next", request);
  return exchange;
}

std::optional<std::vector<std::string>> recorded_mix_ids(const RecordedMixPage& page,
                                                         const std::optional<std::string>& from) {
  const std::vector<std::string> first = recorded_panel_ids(page, from.value_or(page.video_id));
  // The second page is looked up by the last id of the first part; an empty first part has no last
  // id and gives nothing.
  const RecordedMixPage* next = first.empty() ? nullptr : find_mix_page(page.rdid, first.back());
  if (!next) return std::nullopt;
  std::vector<std::string> ids;
  // The second part starts at the video the first one ended with, so repeats are expected. {a, b,
  // c} followed by {c, d, a} gives a, b, c, d.
  for (const std::vector<std::string>& part : {first, recorded_panel_ids(*next, first.back())}) {
    for (const std::string& id : part) {
      if (ids.size() < Pavona::kMaxMixVideos && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  return ids;
}

std::vector<PlatformExchange> served_playlists(const std::vector<RecordedPlaylist>& playlists) {
  std::vector<PlatformExchange> served;
  for (const RecordedPlaylist& playlist : playlists) {
    PlatformExchange header = handmade_browse("VL" + playlist.id, playlist.header->response.body);
    // Replaces the hand-made case name, so the exchange still tells which recording its body came
    // from.
    header.case_name = playlist.header->case_name;
    served.push_back(std::move(header));
    std::int64_t position = 0;
    for (const PlatformExchange* page : playlist.pages) {
      // Positions count full pages, not the entries a page really holds. With a page size of 100,
      // the third page answers position 200 even if an earlier one was short.
      PlatformExchange entry =
          handmade_continuation(Pavona::produce_playlist_continuation(playlist.id, position), page->response.body);
      entry.case_name = page->case_name;
      served.push_back(std::move(entry));
      position += Pavona::kPlaylistPage;
    }
    // Without pages the end would fall at position 0 and present the playlist as empty, so none is
    // added.
    if (!playlist.pages.empty()) served.push_back(served_playlist_end(playlist));
  }
  return served;
}

namespace {

// The platform's answer to the server's token at `offset` into `playlist` past its entries.
PlatformExchange end_of_list_at(const RecordedPlaylist& playlist, std::int64_t offset) {
  PlatformExchange end = handmade_continuation(Pavona::produce_playlist_continuation(playlist.id, offset), "{}");
  end.case_name = playlist.header->case_name;
  return end;
}

}  // namespace

PlatformExchange served_playlist_end(const RecordedPlaylist& playlist) {
  return end_of_list_at(playlist, static_cast<std::int64_t>(playlist.pages.size()) * Pavona::kPlaylistPage);
}

std::optional<PlatformExchange> served_playlist_page_at(const RecordedPlaylist& playlist, std::int64_t offset) {
  // The entries of all pages are joined first, so offset counts entries across page borders and
  // may fall in the middle of a recorded page.
  json::array entries;
  for (const PlatformExchange* page : playlist.pages) {
    json::value document = parsed(page->response.body);
    if (const json::array* list = entry_list(document)) {
      std::copy_if(list->begin(), list->end(), std::back_inserter(entries), is_entry);
    }
  }
  // This also turns away a playlist without pages, so pages.size() - 1 below cannot wrap round.
  if (offset < 0 || static_cast<std::size_t>(offset) >= entries.size()) return std::nullopt;
  const std::size_t first = static_cast<std::size_t>(offset);
  const std::size_t last = std::min(entries.size(), first + static_cast<std::size_t>(Pavona::kPlaylistPage));
  // With recorded pages of 100 and 60 entries and a page size of 100, offset 50 takes entries 50
  // to 149 in the first page's shape, and offset 120 takes 120 to 159 in the second's. The upper
  // limit matters when pages hold more entries than the page size.
  const std::size_t shape = std::min(first / Pavona::kPlaylistPage, playlist.pages.size() - 1);
  json::value answer = parsed(playlist.pages[shape]->response.body);
  json::array& list = *entry_list(answer);
  json::array page(entries.begin() + static_cast<std::ptrdiff_t>(first),
                   entries.begin() + static_cast<std::ptrdiff_t>(last));
  // The recorded page's other items (its continuation) stay while entries remain after this page.
  if (last < entries.size()) std::copy_if(list.begin(), list.end(), std::back_inserter(page), std::not_fn(is_entry));
  // list refers into answer, so this changes the document that is serialized next. It must follow
  // the copy above, which still reads the recorded items.
  list = std::move(page);
  PlatformExchange served =
      handmade_continuation(Pavona::produce_playlist_continuation(playlist.id, offset), json::serialize(answer));
  served.case_name = playlist.pages[shape]->case_name;
  return served;
}

std::vector<PlatformExchange> served_playlist_pages_from(const RecordedPlaylist& playlist, std::int64_t offset) {
  std::vector<PlatformExchange> served;
  // With 160 entries, a page size of 100 and a start at 50, this serves 50 and 150 and leaves
  // offset at 250, where the end goes. A start past the entries gives the end alone.
  for (;; offset += Pavona::kPlaylistPage) {
    std::optional<PlatformExchange> page = served_playlist_page_at(playlist, offset);
    if (!page) break;
    served.push_back(std::move(*page));
  }
  served.push_back(end_of_list_at(playlist, offset));
  return served;
}

std::vector<PlatformExchange> served_mix_pages(const std::vector<RecordedMixPage>& pages) {
  std::vector<PlatformExchange> served;
  served.reserve(pages.size());
  for (const RecordedMixPage& page : pages) served.push_back(*page.page);
  return served;
}

std::vector<TestSupport::PlatformExchange> recorded_search_exchanges() {
  // Read again instead of taken from recorded_cases, whose exchanges are const and pointed to;
  // these can be moved out to the caller.
  const TestSupport::PlatformFixtures fixtures;
  std::vector<TestSupport::PlatformExchange> found;
  for (const std::string& name : fixtures.cases()) {
    for (TestSupport::PlatformExchange& e : fixtures.exchanges(name)) {
      if (e.request.path() != "/youtubei/v1/search" || !e.request.body.is_object() || e.response.status != 200)
        continue;
      const boost::json::object& body = e.request.body.get_object();
      if (!body.contains("query") || body.contains("continuation")) continue;
      found.push_back(std::move(e));
    }
  }
  return found;
}

std::optional<RecordedSearch> recorded_search() {
  for (TestSupport::PlatformExchange& e : recorded_search_exchanges()) {
    std::vector<std::string> videos = TestSupport::recorded_search_video_ids(e.response.body);
    // Braced initialisers are evaluated left to right, so the query is copied before e is moved
    // from.
    if (!videos.empty()) return RecordedSearch{e.request.body_text("query"), std::move(videos), std::move(e)};
  }
  return std::nullopt;
}

std::vector<TestSupport::PlatformExchange> served_searches(const std::optional<RecordedSearch>& search) {
  std::vector<TestSupport::PlatformExchange> served;
  for (TestSupport::PlatformExchange& e : recorded_search_exchanges()) {
    // Drops every recording of the chosen query, the chosen one included, which is then added once
    // at the end.
    if (!search || e.request.body_text("query") != search->query) served.push_back(std::move(e));
  }
  if (search) served.push_back(search->answer);
  return served;
}

TestSupport::PlatformExchange handmade_thumbnail(const std::string& video_id, std::size_t n) {
  TestSupport::PlatformExchange exchange;
  exchange.case_name = "pictures";
  exchange.file_name = std::to_string(n) + ".json";
  exchange.request = {"GET", "https://i.ytimg.com/vi/" + video_id + "/mqdefault.jpg", nullptr};
  exchange.response.status = 200;
  exchange.response.headers = {{"content-type", "image/png"}};
  const std::uint32_t colours[] = {0x4a7bbd, 0xbd7b4a, 0x4abd7b, 0x7b4abd};
  // n wraps round the colours, so n = 5 takes index 1, while the file name keeps the full n.
  exchange.response.body = TestSupport::solid_png(320, 180, colours[n % 4]);
  return exchange;
}

}  // namespace PlaylistsTest
