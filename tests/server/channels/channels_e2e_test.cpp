#include "server/channels/about_channel.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/token.hpp"
#include "server/channels/other_tabs.hpp"
#include "server/channels/tabs.hpp"
#include "server/errors/exceptions.hpp"
#include "tests/server/search/recorded_platform.hpp"
#include "tests/support/run.hpp"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

using boost::json::value;
using ContentTest::api_request;
using Pavona::AboutChannel;
using Pavona::ExtractedItems;
using Pavona::Core::Task;
using TestSupport::PlatformExchange;
namespace Tabs = Pavona::Channel::Tabs;

namespace {

// What the recording's browse request asked for: a channel page, and the tab its params
// name ("videos", "shorts", "streams", "playlists", ...; "" for none).
struct ChannelPage {
  std::string ucid;
  std::string tab;
  const PlatformExchange* page;
  const PlatformExchange* next_page;  // the recorded continuation of the tab, if any
};

bool is_browse(const PlatformExchange& exchange, const char* member) {
  const TestSupport::PlatformRequest& request = exchange.request;
  return request.path() == "/youtubei/v1/browse" && request.body.is_object() &&
         request.body.get_object().contains(member);
}

std::string tab_of(const std::string& params) {
  if (params.empty()) return "";
  const Quillon::Any fields = Quillon::decode_token(params);
  const Quillon::Any* name = fields.find("2:0:string");
  return name && name->is_string() ? name->as_string() : "";
}

std::vector<ChannelPage> channel_pages(const std::vector<PlatformExchange>& exchanges) {
  std::vector<ChannelPage> pages;
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    if (!is_browse(exchanges[i], "browseId")) continue;
    // Browse ids of playlists and of the platform's own feeds are no channels.
    const std::string id = exchanges[i].request.body_text("browseId");
    if (id.starts_with("VL") || id.starts_with("FE")) continue;
    const PlatformExchange* next =
        i + 1 < exchanges.size() && is_browse(exchanges[i + 1], "continuation") ? &exchanges[i + 1] : nullptr;
    pages.push_back({id, tab_of(exchanges[i].request.body_text("params")),
                     &exchanges[i], next});
  }
  return pages;
}

PlatformExchange answering(TestSupport::PlatformRequest request, const PlatformExchange& recorded) {
  return {recorded.case_name, recorded.file_name, std::move(request), recorded.response};
}

value body(std::initializer_list<std::pair<const char*, std::string>> members) {
  boost::json::object out;
  for (const auto& [name, text] : members) out[name] = text;
  return out;
}

// The request with which the server asks for the first page of a tab; nothing for tabs that
// this test does not read.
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

bool reads_two_pages(const std::string& tab) { return tab == "videos" || tab == "streams"; }

// The videos ("v:" and the id) and playlists ("p:" and the id) under `from`, in document
// order. The shelves of a rich grid are not part of a tab's list.
void collect(const value& from, std::vector<std::string>& ids) {
  if (from.is_array()) {
    for (const value& entry : from.get_array()) collect(entry, ids);
    return;
  }
  if (!from.is_object()) return;
  for (const auto& member : from.get_object()) {
    const std::string_view key = member.key();
    const value& v = member.value();
    if (key == "richSectionRenderer") continue;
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

// The entries of the recorded page: those of its selected tab, or of its continuation.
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

void flatten(const std::vector<Pavona::ListingItem>& items, std::vector<std::string>& ids) {
  for (const Pavona::ListingItem& item : items) {
    if (const auto* video = std::get_if<Pavona::SearchVideo>(&item)) ids.push_back("v:" + video->id);
    if (const auto* playlist = std::get_if<Pavona::SearchPlaylist>(&item)) ids.push_back("p:" + playlist->id);
    if (const auto* shelf = std::get_if<std::shared_ptr<Pavona::Category>>(&item)) flatten((*shelf)->contents, ids);
  }
}

std::string lower(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What the recorded page says of the channel, checked against the server's reading.
void expect_about(const AboutChannel& about, const std::string& answer) {
  const value document = Json::parse(answer);
  std::error_code missing;
  if (const value* metadata = document.find_pointer("/metadata/channelMetadataRenderer", missing)) {
    EXPECT_EQ(about.author, metadata->at("title").as_string());
    EXPECT_EQ(about.ucid, metadata->at("externalId").as_string());
    EXPECT_EQ(about.author_url, metadata->at("channelUrl").as_string());
    EXPECT_EQ(about.author_thumbnail, metadata->at_pointer("/avatar/thumbnails/0/url").as_string());
    const value* description = metadata->as_object().if_contains("description");
    EXPECT_EQ(about.description, description ? std::string(description->as_string()) : std::string());
  }
  std::vector<std::string> tabs;
  if (const value* list = document.find_pointer("/contents/twoColumnBrowseResultsRenderer/tabs", missing)) {
    for (const value& tab : list->as_array()) {
      const value* title = tab.find_pointer("/tabRenderer/title", missing);
      if (!title) continue;
      const std::string name = lower(title->as_string());
      tabs.push_back(name == "live" ? "streams" : name);
    }
  }
  EXPECT_EQ(about.tabs, tabs);
  EXPECT_EQ(about.is_family_friendly,
            document.at_pointer("/microformat/microformatDataRenderer/familySafe").as_bool());
  std::vector<std::string> regions;
  if (const value* list = document.find_pointer("/microformat/microformatDataRenderer/availableCountries", missing)) {
    for (const value& region : list->as_array()) regions.emplace_back(region.as_string());
  }
  EXPECT_EQ(about.allowed_regions, regions);
  const bool shows_subscribers = answer.find(" subscribers\"") != std::string::npos &&
                                 document.find_pointer("/header/pageHeaderRenderer", missing) != nullptr;
  if (shows_subscribers) {
    EXPECT_GT(about.subscriber_count, 0);
  }
}

// The error the recorded page calls for, or nothing when it describes a channel.
enum class Outcome { Channel, NotFound, Refused, Unreadable };

Outcome expected_outcome(const PlatformExchange& page) {
  if (page.response.status != 200) return Outcome::Refused;
  const value document = Json::parse(page.response.body);
  std::error_code missing;
  const value* alert = document.find_pointer("/alerts/0/alertRenderer", missing);
  if (alert && alert->as_object().contains("type") && alert->at("type").as_string() == "ERROR") {
    return alert->at_pointer("/text/simpleText").as_string() == "This channel does not exist." ? Outcome::NotFound
                                                                                                 : Outcome::Refused;
  }
  // A channel page needs the channel's metadata, or the header of a generated channel.
  if (!document.as_object().contains("metadata") &&
      !document.find_pointer("/header/interactiveTabbedHeaderRenderer", missing)) {
    return Outcome::Unreadable;
  }
  return Outcome::Channel;
}

std::optional<AboutChannel> read_about(const std::string& ucid, Outcome outcome) {
  return TestSupport::run([&]() -> Task<std::optional<AboutChannel>> {
    try {
      AboutChannel about = co_await Pavona::get_about_info(ucid);
      EXPECT_EQ(outcome, Outcome::Channel);
      co_return about;
    } catch (const Pavona::NotFoundException&) {
      EXPECT_EQ(outcome, Outcome::NotFound);
    } catch (const Pavona::InfoException& e) {
      EXPECT_EQ(outcome, Outcome::Refused) << e.what();
    } catch (const Json::MissingMember& e) {
      EXPECT_EQ(outcome, Outcome::Unreadable) << e.what();
    }
    co_return std::nullopt;
  });
}

Task<ExtractedItems> read_tab(const AboutChannel& channel, const std::string& tab) {
  if (tab == "videos") {
    ExtractedItems page = co_await Tabs::get_60_videos(channel, std::nullopt, "newest");
    co_return page;
  }
  if (tab == "shorts") {
    ExtractedItems page = co_await Tabs::get_shorts(channel, std::nullopt, "newest");
    co_return page;
  }
  if (tab == "streams") {
    ExtractedItems page = co_await Tabs::get_60_livestreams(channel, std::nullopt, "newest");
    co_return page;
  }
  ExtractedItems page = co_await Pavona::fetch_channel_playlists(channel.ucid, channel.author, std::nullopt, "last");
  co_return page;
}

// The platform's answer at the end of a list.
const char* const kEndOfList =
    R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[]}}]})";

// Every recorded channel page is read again by the server, through a fake platform that
// serves it for the server's own requests: the page as the channel's about data, and the tab
// the recording asked for as that tab's first page (and, for the video tabs, the recorded
// continuation as the second). Skipped for recordings without a channel page, or without
// a tab page that lists an entry.
TEST(ChannelsAgainstRecordings, ReadTheRecordedAboutDataAndTabs) {
  const TestSupport::PlatformFixtures fixtures;
  std::size_t channels_recorded = 0;  // pages whose recording describes a channel
  std::size_t channels_read = 0;
  std::size_t tabs_read = 0;
  for (const std::string& name : fixtures.cases()) {
    const std::vector<PlatformExchange> exchanges = fixtures.exchanges(name);
    const std::vector<ChannelPage> pages = channel_pages(exchanges);
    if (pages.empty()) continue;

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
      const std::optional<std::string> next =
          Pavona::extract_items(Json::parse_object(page.page->response.body)).continuation;
      if (!next) continue;
      PlatformExchange end = answering(api_request("/youtubei/v1/browse", body({{"continuation", *next}})), *page.page);
      end.response.body = kEndOfList;
      served.push_back(std::move(end));
    }
    ContentTest::RecordedPlatform platform(served);

    for (const ChannelPage& page : pages) {
      SCOPED_TRACE(name + "/" + page.page->file_name + " " + page.ucid + " " + page.tab);
      try {
      const Outcome outcome = expected_outcome(*page.page);
      if (outcome == Outcome::Channel) ++channels_recorded;
      const std::optional<AboutChannel> about = read_about(page.ucid, outcome);
      if (about) {
        expect_about(*about, page.page->response.body);
        ++channels_read;
      }
      if (!first_page_request(page.ucid, page.tab)) continue;

      AboutChannel channel;
      channel.ucid = page.ucid;
      if (about) channel = *about;
      if (outcome == Outcome::Refused && page.page->response.status != 200) {
        EXPECT_THROW(TestSupport::run([&]() { return read_tab(channel, page.tab); }), Pavona::InfoException);
        continue;
      }
      const ExtractedItems got = TestSupport::run([&]() { return read_tab(channel, page.tab); });
      std::vector<std::string> ids;
      flatten(got.items, ids);
      std::vector<std::string> expected = recorded_ids(page.page->response.body);
      if (reads_two_pages(page.tab) && page.next_page) {
        // The server asked for the second page with the token the recording asked with.
        for (const std::string& id : recorded_ids(page.next_page->response.body)) expected.push_back(id);
      } else if (page.next_page) {
        EXPECT_EQ(got.continuation, page.next_page->request.body_text("continuation"));
      }
      EXPECT_EQ(ids, expected);
      if (!expected.empty()) ++tabs_read;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  EXPECT_EQ(channels_read, channels_recorded);
  if (channels_recorded == 0) GTEST_SKIP() << "no recorded channel page in " << fixtures.cases_folder();
  if (tabs_read == 0) GTEST_SKIP() << "no recorded channel tab in " << fixtures.cases_folder() << " lists an entry";
}

}  // namespace
