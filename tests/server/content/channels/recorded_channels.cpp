#include "tests/server/content/channels/recorded_channels.hpp"

#include "lib/json/parse.hpp"
#include "server/content/channels/other_tabs.hpp"
#include "server/content/channels/tabs.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/support/request_meaning.hpp"

#include <boost/json/object.hpp>

#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>

namespace ChannelsTest {

using boost::json::value;
using ContentTest::api_request;
using TestSupport::PlatformExchange;
namespace Tabs = Pavona::Channel::Tabs;

namespace {

bool is_browse(const PlatformExchange& exchange, const char* member) {
  const TestSupport::PlatformRequest& request = exchange.request;
  return request.path() == "/youtubei/v1/browse" && request.body.is_object() &&
         request.body.get_object().contains(member);
}

// The tab the recorded request asked for, however its params were written.
std::string tab_of(const PlatformExchange& exchange) {
  const std::optional<TestSupport::RequestMeaning> meaning =
      TestSupport::request_meaning(exchange.request.method, exchange.request.url, exchange.request.body);
  return meaning ? meaning->tab : "";
}

const value* at_path(const value& from, std::initializer_list<std::string_view> path) {
  const value* at = &from;
  for (std::string_view key : path) {
    at = at->is_object() ? at->get_object().if_contains(key) : nullptr;
    if (!at) return nullptr;
  }
  return at;
}

const boost::json::array* list_at(const value& from, std::initializer_list<std::string_view> path) {
  const value* at = at_path(from, path);
  return at && at->is_array() ? &at->get_array() : nullptr;
}

std::string text_at(const value& from, std::initializer_list<std::string_view> path) {
  const value* at = at_path(from, path);
  return at && at->is_string() ? std::string(at->get_string()) : std::string();
}

const value* selected_tab(const value& document) {
  const boost::json::array* tabs = list_at(document, {"contents", "twoColumnBrowseResultsRenderer", "tabs"});
  if (!tabs) return nullptr;
  for (const value& tab : *tabs) {
    const value* selected = at_path(tab, {"tabRenderer", "selected"});
    if (selected && selected->is_bool() && selected->get_bool()) return at_path(tab, {"tabRenderer"});
  }
  return nullptr;
}

// A recorded page's list as the page lays it out: its items ("v:" and the video id, "p:" and
// the playlist id, "" for any other item) and the tokens with which the list goes on.
struct RecordedList {
  std::vector<std::string> items;
  std::vector<std::string> tokens;
};

// The item an entry of a list shows, by the renderer that draws it.
std::string item_id(const value& item) {
  if (!item.is_object()) return "";
  for (const char* video : {"videoRenderer", "gridVideoRenderer", "reelItemRenderer"}) {
    if (const value* renderer = item.get_object().if_contains(video)) return "v:" + text_at(*renderer, {"videoId"});
  }
  if (const value* shorts = item.get_object().if_contains("shortsLockupViewModel")) {
    return "v:" + text_at(*shorts, {"onTap", "innertubeCommand", "reelWatchEndpoint", "videoId"});
  }
  if (const value* lockup = item.get_object().if_contains("lockupViewModel")) {
    // A lockup says what it shows: a video, or a collection of videos (a playlist, an album, ...).
    const bool video = text_at(*lockup, {"contentType"}) == "LOCKUP_CONTENT_TYPE_VIDEO";
    return (video ? "v:" : "p:") + text_at(*lockup, {"contentId"});
  }
  for (const char* playlist : {"gridPlaylistRenderer", "playlistRenderer"}) {
    if (const value* renderer = item.get_object().if_contains(playlist)) {
      return "p:" + text_at(*renderer, {"playlistId"});
    }
  }
  return "";
}

// Adds the entries of `entries` to `list`: a rich item's content; a grid's items, an item
// section's contents and a shelf's items in their places; the token of a continuation item,
// which goes on with the list when it stands in the list itself and not in a shelf.
void add_entries(const boost::json::array& entries, bool in_shelf, RecordedList& list) {
  for (const value& entry : entries) {
    if (!entry.is_object()) continue;
    if (const value* content = at_path(entry, {"richItemRenderer", "content"})) {
      if (std::string id = item_id(*content); !id.empty()) list.items.push_back(std::move(id));
    } else if (const boost::json::array* shelf =
                   list_at(entry, {"richSectionRenderer", "content", "richShelfRenderer", "contents"})) {
      add_entries(*shelf, true, list);
    } else if (entry.get_object().contains("richSectionRenderer")) {
      // A section of another kind (a notice, a survey) lists nothing.
    } else if (const boost::json::array* grid = list_at(entry, {"gridRenderer", "items"})) {
      add_entries(*grid, in_shelf, list);
    } else if (const boost::json::array* section = list_at(entry, {"itemSectionRenderer", "contents"})) {
      add_entries(*section, in_shelf, list);
    } else if (const value* shelf_content = at_path(entry, {"shelfRenderer", "content"})) {
      for (const char* layout :
           {"horizontalListRenderer", "gridRenderer", "expandedShelfContentsRenderer", "verticalListRenderer"}) {
        if (const boost::json::array* items = list_at(*shelf_content, {layout, "items"}))
          add_entries(*items, true, list);
      }
    } else if (const value* continuation = at_path(entry, {"continuationItemRenderer"})) {
      const std::string token = text_at(*continuation, {"continuationEndpoint", "continuationCommand", "token"});
      if (!in_shelf && !token.empty()) list.tokens.push_back(token);
    } else if (std::string id = item_id(entry); !id.empty()) {
      list.items.push_back(std::move(id));
    }
  }
}

// The list of a recorded page. A tab's page shows it in its selected tab's content: a rich
// grid, or a section list of item sections. A further page, or a page whose selected tab has
// no content, holds it in the items its actions add to the list: appended, or reloaded into
// any slot but the header.
RecordedList recorded_list(const std::string& answer) {
  RecordedList list;
  if (answer.empty() || answer.front() != '{') return list;
  const value document = Json::parse(answer);
  if (const value* tab = selected_tab(document); tab && tab->get_object().contains("content")) {
    const value& content = tab->at("content");
    if (const boost::json::array* grid = list_at(content, {"richGridRenderer", "contents"})) {
      add_entries(*grid, false, list);
    } else if (const boost::json::array* sections = list_at(content, {"sectionListRenderer", "contents"})) {
      add_entries(*sections, false, list);
    }
    return list;
  }
  for (const char* key : {"onResponseReceivedActions", "onResponseReceivedCommands"}) {
    const boost::json::array* actions = list_at(document, {key});
    if (!actions) continue;
    for (const value& action : *actions) {
      if (const boost::json::array* items = list_at(action, {"appendContinuationItemsAction", "continuationItems"})) {
        add_entries(*items, false, list);
      }
      const value* reload = at_path(action, {"reloadContinuationItemsCommand"});
      if (reload && text_at(*reload, {"slot"}) != "RELOAD_CONTINUATION_SLOT_HEADER") {
        if (const boost::json::array* items = list_at(*reload, {"continuationItems"})) add_entries(*items, false, list);
      }
    }
  }
  return list;
}

}  // namespace

std::optional<std::string> recorded_next_token(const std::string& answer) {
  const RecordedList list = recorded_list(answer);
  if (list.tokens.empty()) return std::nullopt;
  return list.tokens.back();
}

std::vector<std::string> recorded_ids(const std::string& answer) { return recorded_list(answer).items; }

namespace {

// The recorded answer to the token `token`, the first in recording order: the one a fake
// platform serving the recordings answers it with.
const PlatformExchange* recorded_continuation(const std::vector<const std::vector<PlatformExchange>*>& cases,
                                              const std::string& token) {
  for (const std::vector<PlatformExchange>* exchanges : cases) {
    for (const PlatformExchange& exchange : *exchanges) {
      if (exchange.response.status == 200 && is_browse(exchange, "continuation") &&
          TestSupport::same_continuation(exchange.request.path(), token, exchange.request.body_text("continuation"))) {
        return &exchange;
      }
    }
  }
  return nullptr;
}

}  // namespace

std::vector<const std::vector<PlatformExchange>*> in_order(const std::deque<std::vector<PlatformExchange>>& cases) {
  std::vector<const std::vector<PlatformExchange>*> folder;
  folder.reserve(cases.size());
  for (const std::vector<PlatformExchange>& exchanges : cases) folder.push_back(&exchanges);
  return folder;
}

std::vector<ChannelPage> channel_pages(const std::vector<PlatformExchange>& exchanges,
                                       const std::vector<const std::vector<PlatformExchange>*>& folder) {
  std::vector<const std::vector<PlatformExchange>*> cases = folder;
  if (cases.empty()) cases.push_back(&exchanges);
  std::vector<ChannelPage> pages;
  for (const PlatformExchange& exchange : exchanges) {
    if (!is_browse(exchange, "browseId")) continue;
    // Browse ids of playlists and of the platform's own feeds are no channels.
    const std::string id = exchange.request.body_text("browseId");
    if (id.starts_with("VL") || id.starts_with("FE")) continue;
    // The page's next page is the recorded answer to the token the page goes on with, wherever
    // the recordings asked for it.
    const PlatformExchange* next = nullptr;
    if (exchange.response.status == 200) {
      if (const std::optional<std::string> token = recorded_next_token(exchange.response.body)) {
        next = recorded_continuation(cases, *token);
      }
    }
    pages.push_back({id, tab_of(exchange), &exchange, next});
  }
  return pages;
}

namespace {

PlatformExchange answering(TestSupport::PlatformRequest request, const PlatformExchange& recorded) {
  return {recorded.case_name, recorded.file_name, std::move(request), recorded.response};
}

value body(std::initializer_list<std::pair<const char*, std::string>> members) {
  boost::json::object out;
  for (const auto& [name, text] : members) out[name] = text;
  return out;
}

}  // namespace

std::optional<value> first_page_request(const std::string& ucid, const std::string& tab) {
  if (tab == "videos") return body({{"continuation", Tabs::make_initial_videos_ctoken(ucid, "newest")}});
  if (tab == "shorts") return body({{"continuation", Tabs::channel_ctoken_wrap(ucid, Tabs::shorts_tab("newest"))}});
  if (tab == "streams") {
    return body({{"continuation", Tabs::channel_ctoken_wrap(ucid, Tabs::livestreams_tab("newest"))}});
  }
  if (tab == "playlists") {
    return body({{"browseId", ucid}, {"params", std::string(Pavona::channel_playlists_params("last"))}});
  }
  return std::nullopt;
}

const value* recorded_age_gate(const value& document) {
  std::error_code missing;
  return document.find_pointer(
      "/contents/twoColumnBrowseResultsRenderer/tabs/0/tabRenderer/content/sectionListRenderer/contents/0/"
      "channelAgeGateRenderer",
      missing);
}

std::optional<std::string> recorded_alert(const PlatformExchange& page) {
  if (page.response.status != 200) return std::nullopt;
  const value document = Json::parse(page.response.body);
  std::error_code missing;
  const value* alert = document.find_pointer("/alerts/0/alertRenderer", missing);
  if (!alert || !alert->as_object().contains("type") || alert->at("type").as_string() != "ERROR") return std::nullopt;
  return std::string(alert->at_pointer("/text/simpleText").as_string());
}

Outcome expected_outcome(const PlatformExchange& page) {
  if (page.response.status != 200) return Outcome::Refused;
  if (const std::optional<std::string> alert = recorded_alert(page))
    return *alert == "This channel does not exist." ? Outcome::NotFound : Outcome::Alerted;
  const value document = Json::parse(page.response.body);
  std::error_code missing;
  // A channel behind an age gate exists: its uploads stay listable without the home tab.
  if (recorded_age_gate(document)) return Outcome::AgeGated;
  // A channel page needs the channel's metadata, or the header of a generated channel: its
  // tabbed header, or the channel details of its carousel header.
  bool carousel_details = false;
  if (const value* carousel = document.find_pointer("/header/carouselHeaderRenderer/contents", missing)) {
    for (const value& entry : carousel->as_array()) {
      if (entry.as_object().contains("topicChannelDetailsRenderer")) carousel_details = true;
    }
  }
  if (!document.as_object().contains("metadata") &&
      !document.find_pointer("/header/interactiveTabbedHeaderRenderer", missing) && !carousel_details) {
    return Outcome::Unreadable;
  }
  return Outcome::Channel;
}

int expected_status(Outcome outcome) {
  switch (outcome) {
    case Outcome::Channel:
    case Outcome::AgeGated: return 200;
    case Outcome::NotFound: return 404;
    case Outcome::Alerted:
    case Outcome::Refused:
    case Outcome::Unreadable: break;
  }
  return 500;
}

namespace {

// The platform's answer at the end of a list.
const char* const kEndOfList =
    R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[]}}]})";

}  // namespace

bool reads_two_pages(const std::string& tab) { return tab == "videos" || tab == "streams"; }

const RecordedChannels& recorded_channels() {
  static const RecordedChannels* all = [] {
    auto* out = new RecordedChannels;
    const TestSupport::PlatformFixtures fixtures;
    std::set<std::string> seen;
    for (const std::string& name : fixtures.cases()) out->cases.push_back(fixtures.exchanges(name));
    const std::vector<const std::vector<PlatformExchange>*> folder = in_order(out->cases);
    for (const std::vector<PlatformExchange>* exchanges : folder) {
      for (const ChannelPage& page : channel_pages(*exchanges, folder)) {
        if (seen.insert(page.ucid + "/" + page.tab).second) out->pages.push_back(page);
      }
    }
    return out;
  }();
  return *all;
}

std::vector<PlatformExchange> served_exchanges(const std::vector<ChannelPage>& pages) {
  std::vector<PlatformExchange> served;
  for (const ChannelPage& page : pages) {
    served.push_back(answering(api_request("/youtubei/v1/browse", body({{"browseId", page.ucid}})), *page.page));
    const std::optional<value> tab_request = first_page_request(page.ucid, page.tab);
    if (!tab_request) continue;
    served.push_back(answering(api_request("/youtubei/v1/browse", *tab_request), *page.page));
    if (page.next_page) served.push_back(*page.next_page);
  }
  // Where the recording stops after a video tab's first page, the platform has nothing more.
  for (const ChannelPage& page : pages) {
    if (!reads_two_pages(page.tab) || page.next_page || page.page->response.status != 200) continue;
    const std::optional<std::string> next = recorded_next_token(page.page->response.body);
    if (!next) continue;
    PlatformExchange end = answering(api_request("/youtubei/v1/browse", body({{"continuation", *next}})), *page.page);
    end.response.body = kEndOfList;
    served.push_back(std::move(end));
  }
  // The channel object reads the first videos page; a channel recorded without one has none.
  std::set<std::string> with_videos;
  for (const ChannelPage& page : pages) {
    if (page.tab == "videos") with_videos.insert(page.ucid);
  }
  for (const ChannelPage& page : pages) {
    if (!with_videos.insert(page.ucid).second) continue;
    const value request = body({{"continuation", Tabs::make_initial_videos_ctoken(page.ucid, "newest")}});
    PlatformExchange end = answering(api_request("/youtubei/v1/browse", request), *page.page);
    end.response.status = 200;
    end.response.body = kEndOfList;
    served.push_back(std::move(end));
  }
  return served;
}

}  // namespace ChannelsTest
