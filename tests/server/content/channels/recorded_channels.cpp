#include "tests/server/content/channels/recorded_channels.hpp"

#include "lib/json/parse.hpp"
#include "server/content/channels/other_tabs.hpp"
#include "server/content/channels/tabs.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/support/request_meaning.hpp"

#include <boost/json/object.hpp>

#include <set>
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

// The continuation tokens under `from`, in document order, outside the shelves of a rich grid
// (a shelf's own continuation pages the shelf, not the list).
void collect_tokens(const value& from, std::vector<std::string>& tokens) {
  if (from.is_array()) {
    for (const value& entry : from.get_array()) collect_tokens(entry, tokens);
    return;
  }
  if (!from.is_object()) return;
  for (const auto& member : from.get_object()) {
    if (member.key() == "richSectionRenderer") continue;
    if (member.key() == "continuationItemRenderer") {
      std::error_code missing;
      const value* token = member.value().find_pointer("/continuationEndpoint/continuationCommand/token", missing);
      if (token && token->is_string()) tokens.emplace_back(token->get_string());
      continue;
    }
    collect_tokens(member.value(), tokens);
  }
}

const value* selected_tab(const value& document) {
  std::error_code missing;
  const value* tabs = document.find_pointer("/contents/twoColumnBrowseResultsRenderer/tabs", missing);
  if (!tabs || !tabs->is_array()) return nullptr;
  for (const value& tab : tabs->get_array()) {
    const value* selected = tab.find_pointer("/tabRenderer/selected", missing);
    if (selected && selected->is_bool() && selected->get_bool()) return &tab.at("tabRenderer");
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> recorded_next_token(const std::string& answer) {
  if (answer.empty() || answer.front() != '{') return std::nullopt;
  const value document = Json::parse(answer);
  std::vector<std::string> tokens;
  if (const value* tab = selected_tab(document)) collect_tokens(*tab, tokens);
  if (const value* actions = document.as_object().if_contains("onResponseReceivedActions")) {
    collect_tokens(*actions, tokens);
  }
  if (tokens.empty()) return std::nullopt;
  return tokens.back();
}

std::vector<ChannelPage> channel_pages(const std::vector<PlatformExchange>& exchanges) {
  std::vector<ChannelPage> pages;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    if (!is_browse(exchanges[i], "browseId")) continue;
    // Browse ids of playlists and of the platform's own feeds are no channels.
    const std::string id = exchanges[i].request.body_text("browseId");
    if (id.starts_with("VL") || id.starts_with("FE")) continue;
    // The recorded continuation is this page's next page only when it was asked for with the
    // token this page holds: a recording may have asked for it from another copy of the first
    // page, or for a shelf's own items.
    const PlatformExchange* next = nullptr;
    if (i + 1 < exchanges.size() && is_browse(exchanges[i + 1], "continuation") &&
        exchanges[i].response.status == 200) {
      const std::optional<std::string> token = recorded_next_token(exchanges[i].response.body);
      if (token && TestSupport::same_continuation(exchanges[i + 1].request.path(), *token,
                                                  exchanges[i + 1].request.body_text("continuation"))) {
        next = &exchanges[i + 1];
      }
    }
    pages.push_back({id, tab_of(exchanges[i]), &exchanges[i], next});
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

namespace {

// The videos ("v:" and the id) and playlists ("p:" and the id) under `from`, in document
// order. Of the sections of a rich grid, the shelves are part of a tab's list, in their places.
void collect(const value& from, std::vector<std::string>& ids) {
  if (from.is_array()) {
    for (const value& entry : from.get_array()) collect(entry, ids);
    return;
  }
  if (!from.is_object()) return;
  for (const auto& member : from.get_object()) {
    const std::string_view key = member.key();
    const value& v = member.value();
    if (key == "richSectionRenderer") {
      std::error_code missing;
      if (const value* shelf = v.find_pointer("/content/richShelfRenderer/contents", missing)) collect(*shelf, ids);
      continue;
    }
    if (key == "videoRenderer" || key == "gridVideoRenderer" || key == "reelItemRenderer") {
      ids.push_back("v:" + std::string(v.at("videoId").as_string()));
    } else if (key == "shortsLockupViewModel") {
      ids.push_back("v:" + std::string(v.at_pointer("/onTap/innertubeCommand/reelWatchEndpoint/videoId").as_string()));
    } else if (key == "lockupViewModel") {
      const bool video = v.at("contentType").as_string() == "LOCKUP_CONTENT_TYPE_VIDEO";
      ids.push_back((video ? "v:" : "p:") + std::string(v.at("contentId").as_string()));
    } else if (key == "gridPlaylistRenderer" || key == "playlistRenderer") {
      ids.push_back("p:" + std::string(v.at("playlistId").as_string()));
    } else {
      collect(v, ids);
    }
  }
}

}  // namespace

std::vector<std::string> recorded_ids(const std::string& answer) {
  std::vector<std::string> ids;
  const value document = Json::parse(answer);
  std::error_code missing;
  if (const value* tabs = document.find_pointer("/contents/twoColumnBrowseResultsRenderer/tabs", missing)) {
    for (const value& tab : tabs->as_array()) {
      const value* selected = tab.find_pointer("/tabRenderer/selected", missing);
      if (selected && selected->is_bool() && selected->get_bool()) collect(tab.at("tabRenderer"), ids);
    }
  }
  if (const value* actions = document.as_object().if_contains("onResponseReceivedActions")) collect(*actions, ids);
  return ids;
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
    for (const std::string& name : fixtures.cases()) {
      out->cases.push_back(fixtures.exchanges(name));
      for (const ChannelPage& page : channel_pages(out->cases.back())) {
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
