// GET /api/v1/channels/:ucid and its tabs from the server program, in front of the fake
// platform serving the recorded channel pages for the server's own requests. Expectations come
// from the recordings: the channel's name and id from its metadata, the entries of each tab
// from the recorded page (and its recorded continuation), the status from what the page says.
// The channel error rule (404, 302 for a moved channel, 500) is checked on hand-made answers,
// marked as such, so that it holds whatever the recordings folder holds.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/content/channels/tabs.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"

namespace {

namespace json = boost::json;
using ChannelsTest::ChannelPage;
using ChannelsTest::Outcome;
using TestSupport::PlatformExchange;

// Hand-made answers (not recordings): a moved channel, a channel the platform does not know,
// and an answer that is no channel page.
constexpr const char* kMoved = "UCmovedmovedmovedmoved00";
constexpr const char* kMovedTo = "UCnewnewnewnewnewnewne01";
constexpr const char* kGone = "UCgonegonegonegonegone02";
constexpr const char* kBroken = "UCbrokenbrokenbrokenbr03";
// An age-gated channel whose uploads playlist ("UULF") answers two entries; its shorts ("UUSH")
// and streams ("UULV") playlists are not there (the platform answers 404).
constexpr const char* kGated = "UCgatedgatedgatedgated04";
constexpr const char* kGatedUploads = "UULFgatedgatedgatedgated04";
// A channel whose videos tab holds shelves: a rich grid with a shelf section between two
// videos, and a second page with a shelf of a section between a shelf-less video and the end.
constexpr const char* kShelved = "UCshelvesshelvesshelves5";

PlatformExchange handmade(const std::string& ucid, const std::string& answer) {
  json::object body;
  body["browseId"] = ucid;
  PlatformExchange exchange;
  exchange.case_name = "handmade";
  exchange.file_name = ucid + ".json";
  exchange.request = ContentTest::api_request("/youtubei/v1/browse", body);
  exchange.response.status = 200;
  exchange.response.headers = {{"content-type", "application/json; charset=UTF-8"}};
  exchange.response.body = answer;
  return exchange;
}

PlatformExchange handmade_page(const std::string& token, const std::string& answer) {
  json::object body;
  body["continuation"] = token;
  PlatformExchange exchange = handmade(token.substr(0, 16), answer);
  exchange.request = ContentTest::api_request("/youtubei/v1/browse", body);
  return exchange;
}

std::string gated_entry(const std::string& id, int index) {
  return R"({"lockupViewModel":{"rendererContext":{"commandContext":{"onTap":{"innertubeCommand":{"watchEndpoint":)"
         R"({"videoId":")" +
         id + R"(","playlistId":")" + kGatedUploads + R"(","index":)" + std::to_string(index) +
         R"(}}}}},"metadata":{"lockupMetadataViewModel":{"title":{"content":"Gated )" + id + R"("}}}}})";
}

std::string video(const std::string& renderer, const std::string& id) {
  return "{\"" + renderer + R"(":{"videoId":")" + id + R"(","title":{"simpleText":"Video )" + id + R"("}}})";
}

std::string rich(const std::string& content) { return R"({"richItemRenderer":{"content":)" + content + "}}"; }

const std::string kShelvedFirstPage =
    R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"selected":true,"content":{"richGridRenderer":{"contents":[)" +
    rich(video("videoRenderer", "shelfvideo0")) +
    R"(,{"richSectionRenderer":{"content":{"richShelfRenderer":{"title":{"runs":[{"text":"A shelf"}]},"contents":[)" +
    rich(video("videoRenderer", "shelfvideo1")) + "," + rich(video("videoRenderer", "shelfvideo2")) + R"(]}}}},)" +
    rich(video("videoRenderer", "shelfvideo3")) +
    R"(,{"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"shelvesPage2"}}}}]}}}}]}}})";

const std::string kShelvedSecondPage =
    R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[)" +
    rich(video("videoRenderer", "shelfvideo4")) +
    R"(,{"itemSectionRenderer":{"contents":[{"shelfRenderer":{"title":{"simpleText":"Another shelf"},"content":)"
    R"({"horizontalListRenderer":{"items":[)" +
    video("gridVideoRenderer", "shelfvideo5") + "," + video("gridVideoRenderer", "shelfvideo6") + R"(]}}}}]}}]}}]})";

std::vector<PlatformExchange> handmade_exchanges() {
  return {
      handmade(
          kShelved,
          std::string(R"({"metadata":{"channelMetadataRenderer":{"title":"Shelves","externalId":")") + kShelved +
              R"(","channelUrl":"https://www.youtube.com/channel/)" + kShelved +
              R"(","avatar":{"thumbnails":[{"url":"https://yt3.example/s=s88"}]}}},)"
              R"("microformat":{"microformatDataRenderer":{"familySafe":true}},)"
              R"("contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"title":"Videos","selected":true}}]}}})"),
      handmade_page(Pavona::Channel::Tabs::make_initial_videos_ctoken(kShelved, "newest"), kShelvedFirstPage),
      handmade_page("shelvesPage2", kShelvedSecondPage),
      handmade(kGated, std::string(R"({"responseContext":{"serviceTrackingParams":[{"params":[{"value":")") + kGated +
                           R"("}]}]},"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"content":)"
                           R"({"sectionListRenderer":{"contents":[{"channelAgeGateRenderer":{"channelTitle":"Gated",)"
                           R"("avatar":{"thumbnails":[{"url":"https://yt3.example/a=s88"}]}}}]}}}}]}}})"),
      handmade(std::string("VL") + kGatedUploads,
               R"({"sidebar":{"playlistSidebarRenderer":{"items":[{"playlistSidebarPrimaryInfoRenderer":{"title":)"
               R"({"runs":[{"text":"Uploads from Gated"}]},"stats":[{"simpleText":"2 videos"}]}}]}}})"),
      handmade_page(
          Pavona::produce_playlist_continuation(kGatedUploads, 0),
          R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"selected":true}}]}},"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[)" +
              gated_entry("gatedvideo0", 0) + "," + gated_entry("gatedvideo1", 1) + "]}}]}"),
      handmade(kMoved, std::string(R"({"onResponseReceivedActions":[{"navigateAction":{"endpoint":{"browseEndpoint":)"
                                   R"({"browseId":")") +
                           kMovedTo + R"("}}}}]})"),
      handmade(
          kGone,
          R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"simpleText":"This channel does not exist."}}}]})"),
      handmade(kBroken, R"({"responseContext":{}})"),
  };
}

// The recorded channel pages and their recordings re-keyed for the server.
struct Recorded {
  const std::vector<ChannelPage>& pages = ChannelsTest::recorded_channels().pages;
  std::vector<PlatformExchange> exchanges = ChannelsTest::served_exchanges(pages);
};

const Recorded& recorded() {
  static const Recorded all;
  return all;
}

class ChannelEndpoints : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<PlatformExchange> served = recorded().exchanges;
    for (PlatformExchange& exchange : handmade_exchanges()) served.push_back(std::move(exchange));
    platform = new ContentTest::RecordedPlatform(served);
    server = new StartupTest::ReadyServer(platform->fake().environment());
  }
  static void TearDownTestSuite() {
    delete server;
    delete platform;
  }
  static HttpTest::Reply get(const std::string& target) { return server->ask("GET", target); }

  static inline ContentTest::RecordedPlatform* platform = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
};

// "v:" + id of each video and "p:" + id of each playlist of a list the server wrote. Lists
// hold the entries of shelves in the shelves' places: a shelf in a list fails the test.
std::vector<std::string> ids_of(const json::value& list) {
  std::vector<std::string> ids;
  for (const json::value& entry : list.as_array()) {
    const std::string_view type = Json::as_string(entry, "type");
    if (type == "video" || type == "shortVideo") ids.push_back("v:" + std::string(Json::as_string(entry, "videoId")));
    if (type == "playlist") ids.push_back("p:" + std::string(Json::as_string(entry, "playlistId")));
    EXPECT_NE(type, "category") << "a shelf in a list: " << Json::as_string(entry, "title");
  }
  return ids;
}

// The entries of `ids` of one kind ("v:" or "p:"), in order.
std::vector<std::string> only(const std::vector<std::string>& ids, std::string_view kind) {
  std::vector<std::string> kept;
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(kept),
               [&](const std::string& id) { return id.starts_with(kind); });
  return kept;
}

TEST_F(ChannelEndpoints, EveryRecordedChannelAnswersAsItsPageSays) {
  std::size_t channels = 0;
  std::set<std::string> asked;
  for (const ChannelPage& page : recorded().pages) {
    if (!asked.insert(page.ucid).second) continue;
    SCOPED_TRACE(page.page->case_name + "/" + page.page->file_name + " " + page.ucid);
    const Outcome outcome = ChannelsTest::expected_outcome(*page.page);
    const HttpTest::Reply reply = get("/api/v1/channels/" + page.ucid);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    ASSERT_EQ(reply.status, ChannelsTest::expected_status(outcome)) << reply.body;
    const json::value answer = json::parse(reply.body);
    if (reply.status != 200) {
      EXPECT_TRUE(Json::find(answer, "error")) << reply.body;
      // No channel: the platform's reason, as it gives it.
      if (const std::optional<std::string> alert = ChannelsTest::recorded_alert(*page.page)) {
        EXPECT_EQ(answer.at("error").as_string(), *alert);
      }
      continue;
    }
    ++channels;
    const json::value document = Json::parse(page.page->response.body);
    if (const json::value* metadata = Json::dig(document, {"metadata", "channelMetadataRenderer"})) {
      EXPECT_EQ(answer.at("author"), metadata->at("title"));
      EXPECT_EQ(answer.at("authorId"), metadata->at("externalId"));
      EXPECT_EQ(answer.at("authorUrl"), metadata->at("channelUrl"));
    }
    EXPECT_EQ(answer.at("ageGated").as_bool(), outcome == Outcome::AgeGated);
    EXPECT_EQ(answer.at("authorThumbnails").as_array().size(), 6u);
    EXPECT_TRUE(answer.at("relatedChannels").is_array());
    if (page.tab == "videos" && outcome == Outcome::Channel) {
      // The channel object reads one page of the videos tab, and lists its videos.
      EXPECT_EQ(ids_of(answer.at("latestVideos")), only(ChannelsTest::recorded_ids(page.page->response.body), "v:"));
    }
  }
  if (channels == 0) GTEST_SKIP() << "no recorded channel page describes a channel";
}

// The platform's error alert: a channel that does not exist is not found (404), told in the
// visitor's language where the translation tables hold it; any other alert is an information
// error (500) with the platform's reason as it gives it.
TEST_F(ChannelEndpoints, EveryRecordedAlertIsToldAsItsKindSays) {
  Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(std::filesystem::path(NIMBREL_SOURCE_DIR) / "server/locales");
  std::size_t alerts = 0;
  std::set<std::string> asked;
  for (const ChannelPage& page : recorded().pages) {
    const std::optional<std::string> alert = ChannelsTest::recorded_alert(*page.page);
    if (!alert || !asked.insert(page.ucid).second) continue;
    SCOPED_TRACE(page.page->case_name + "/" + page.page->file_name + " " + page.ucid);
    const HttpTest::Reply reply = get("/api/v1/channels/" + page.ucid + "?hl=de");
    const bool missing = ChannelsTest::expected_outcome(*page.page) == Outcome::NotFound;
    ASSERT_EQ(reply.status, missing ? 404 : 500) << reply.body;
    EXPECT_EQ(json::parse(reply.body).at("error").as_string(),
              missing ? I18n::translate_if_key("de", *alert).value_or(*alert) : *alert);
    ++alerts;
  }
  if (alerts == 0) GTEST_SKIP() << "no recorded channel page holds an error alert";
}

TEST_F(ChannelEndpoints, EveryRecordedTabListsTheRecordedEntries) {
  std::size_t tabs = 0;
  for (const ChannelPage& page : recorded().pages) {
    const bool video_tab = page.tab == "videos" || page.tab == "shorts" || page.tab == "streams";
    if (!video_tab && page.tab != "playlists") continue;
    if (ChannelsTest::expected_outcome(*page.page) != Outcome::Channel) continue;
    SCOPED_TRACE(page.page->case_name + "/" + page.page->file_name + " " + page.ucid + " " + page.tab);
    const HttpTest::Reply reply = get("/api/v1/channels/" + page.ucid + "/" + page.tab);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json::value answer = json::parse(reply.body);
    std::vector<std::string> want = ChannelsTest::recorded_ids(page.page->response.body);
    if (ChannelsTest::reads_two_pages(page.tab) && page.next_page) {
      for (const std::string& id : ChannelsTest::recorded_ids(page.next_page->response.body)) want.push_back(id);
    }
    // A video tab lists the videos of the page (its shelves' too), the playlists tab the playlists.
    want = only(want, video_tab ? "v:" : "p:");
    EXPECT_EQ(ids_of(answer.at(video_tab ? "videos" : "playlists")), want);
    if (!want.empty()) ++tabs;
  }
  if (tabs == 0) GTEST_SKIP() << "no recorded channel tab lists an entry";
}

struct ErrorCase {
  const char* name;
  std::string target;
  int status;
  std::string body;                     // exact, or "" to check only "error"
  std::optional<std::string> location;  // the Location header
};

class ChannelErrorRule : public ChannelEndpoints, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ChannelErrorRule, AnswersTheLookupsFailure) {
  const ErrorCase& c = GetParam();
  const HttpTest::Reply reply = get(c.target);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.header("Location"), c.location);
  if (!c.body.empty()) {
    EXPECT_EQ(reply.body, c.body);
  } else {
    const json::value answer = json::parse(reply.body);
    EXPECT_TRUE(Json::find(answer, "error"));
    EXPECT_TRUE(Json::find(answer, "errorBacktrace"));
  }
}

const std::string kMovedBody = std::string(R"({"error":"Channel is unavailable","authorId":")") + kMovedTo + "\"}";
const std::string kGoneBody = R"({"error":"This channel does not exist."})";

INSTANTIATE_TEST_SUITE_P(
    Lookups, ChannelErrorRule,
    testing::Values(
        ErrorCase{"moved", std::string("/api/v1/channels/") + kMoved, 302, kMovedBody,
                  std::string("/api/v1/channels/") + kMovedTo},
        ErrorCase{"moved_tab_keeps_its_query", std::string("/api/v1/channels/") + kMoved + "/videos?sort_by=popular",
                  302, kMovedBody, std::string("/api/v1/channels/") + kMovedTo + "/videos?sort_by=popular"},
        ErrorCase{"moved_playlists", std::string("/api/v1/channels/") + kMoved + "/playlists", 302, kMovedBody,
                  std::string("/api/v1/channels/") + kMovedTo + "/playlists"},
        ErrorCase{"gone", std::string("/api/v1/channels/") + kGone, 404, kGoneBody, std::nullopt},
        ErrorCase{"gone_shorts", std::string("/api/v1/channels/") + kGone + "/shorts", 404, kGoneBody, std::nullopt},
        ErrorCase{"gone_related", std::string("/api/v1/channels/") + kGone + "/channels", 404, kGoneBody, std::nullopt},
        ErrorCase{"broken", std::string("/api/v1/channels/") + kBroken, 500, "", std::nullopt},
        ErrorCase{"broken_podcasts", std::string("/api/v1/channels/") + kBroken + "/podcasts", 500, "", std::nullopt}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// An age-gated channel's tabs answer the first page of its uploads playlist instead, without
// a next token; a playlist the platform does not answer gives an empty list.
TEST_F(ChannelEndpoints, VideoListsHoldTheVideosOfTheirShelvesInTheShelvesPlaces) {
  const HttpTest::Reply channel = get(std::string("/api/v1/channels/") + kShelved);
  ASSERT_EQ(channel.status, 200) << channel.body;
  const json::value home = json::parse(channel.body);
  EXPECT_EQ(ids_of(home.at("latestVideos")),
            (std::vector<std::string>{"v:shelfvideo0", "v:shelfvideo1", "v:shelfvideo2", "v:shelfvideo3"}));
  const HttpTest::Reply reply = get(std::string("/api/v1/channels/") + kShelved + "/videos");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json::value videos = json::parse(reply.body);
  EXPECT_EQ(ids_of(videos.at("videos")),
            (std::vector<std::string>{"v:shelfvideo0", "v:shelfvideo1", "v:shelfvideo2", "v:shelfvideo3",
                                      "v:shelfvideo4", "v:shelfvideo5", "v:shelfvideo6"}));
  for (const json::value& entry : videos.at("videos").as_array()) {
    EXPECT_EQ(Json::as_string(entry, "title"), "Video " + std::string(Json::as_string(entry, "videoId")));
  }
}

TEST_F(ChannelEndpoints, AnAgeGatedChannelListsItsUploadsPlaylist) {
  const std::string channel = std::string("/api/v1/channels/") + kGated;
  const json::value object = json::parse(get(channel + "?sort_by=oldest").body);
  EXPECT_EQ(object.at("ageGated"), true);
  const json::value videos = json::parse(get(channel + "/videos?continuation=anything").body);
  for (const json::value* list : {&object.at("latestVideos"), &videos.at("videos")}) {
    ASSERT_EQ(list->as_array().size(), 2u) << *list;
    for (std::size_t i = 0; i < 2; ++i) {
      const json::value& entry = list->as_array()[i];
      EXPECT_EQ(entry.at("type"), "video");
      EXPECT_EQ(entry.at("videoId").as_string(), "gatedvideo" + std::to_string(i));
      EXPECT_EQ(entry.at("title").as_string(), "Gated gatedvideo" + std::to_string(i));
      EXPECT_EQ(entry.at("index"), static_cast<std::int64_t>(i));
      EXPECT_EQ(entry.at("liveNow"), true);
    }
  }
  EXPECT_EQ(videos.as_object().size(), 1u) << "no continuation: " << videos;
  for (const char* tab : {"/shorts", "/streams"}) {
    const HttpTest::Reply reply = get(channel + tab);
    EXPECT_EQ(reply.status, 200) << tab;
    EXPECT_EQ(reply.body, R"({"videos":[]})") << tab;
  }
}

TEST_F(ChannelEndpoints, CommentAddressesRedirectToTheCommunityWithTheirQuery) {
  for (const std::string path : {"/api/v1/channels/comments/UCabc", "/api/v1/channels/UCabc/comments"}) {
    const HttpTest::Reply with_query = get(path + "?format=html&thin_mode=true");
    EXPECT_EQ(with_query.status, 301);
    EXPECT_EQ(with_query.header("Location"), "/api/v1/channels/UCabc/community?format=html&thin_mode=true");
    EXPECT_EQ(with_query.body, "");
    EXPECT_EQ(get(path).header("Location"), "/api/v1/channels/UCabc/community?");
  }
}

// One visitor: adds the status of `target` (0 for none) to `statuses`; the last of `left` to
// finish notifies `done`.
Pavona::Core::Task<void> visit(int port, std::string target, std::vector<int>& statuses, int& left,
                               Pavona::Core::Event& done) {
  int status = 0;
  try {
    const HttpTest::Reply reply = co_await HttpTest::fetch(port, "GET", std::move(target));
    status = reply.status;
  } catch (const std::exception&) {
  }
  statuses.push_back(status);
  if (--left == 0) done.notify_all();
}

// The statuses of `count` visitors asking `server` for `target` at once.
std::vector<int> ask_together(const StartupTest::ReadyServer& server, const std::string& target, int count) {
  std::vector<int> statuses;
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    int left = count;
    Pavona::Core::Event done;
    for (int i = 0; i < count; ++i) Pavona::Core::spawn(visit(server.port(), target, statuses, left, done), "visitor");
    if (left > 0) co_await done.wait(Pavona::Core::after(std::chrono::seconds(60)));
  });
  return statuses;
}

// Visitors who come at once to a channel's page the server has not read yet cost the platform
// what one visitor costs: one read of each list, which the others wait for.
TEST(KeptChannelReads, VisitorsAtOnceCostThePlatformWhatOneVisitorCosts) {
  std::optional<std::string> ucid;
  for (const ChannelPage& page : recorded().pages)
    if (page.tab == "videos" && ChannelsTest::first_page_request(page.ucid, page.tab) &&
        ChannelsTest::expected_outcome(*page.page) == Outcome::Channel &&
        page.page->response.body.find("\"channelMetadataRenderer\"") != std::string::npos) {
      ucid = page.ucid;
      break;
    }
  if (!ucid) GTEST_SKIP() << "no recorded channel with its videos tab";
  const std::string target = "/channel/" + *ucid + "/videos";
  ContentTest::RecordedPlatform platform(recorded().exchanges);
  TestSupport::FakePlatform& fake = platform.fake();

  const StartupTest::ReadyServer alone(fake.environment());
  std::size_t before = fake.count("/youtubei/v1/browse");
  ASSERT_EQ(alone.ask("GET", target).status, 200);
  const std::size_t one_visitor = fake.count("/youtubei/v1/browse") - before;
  ASSERT_GT(one_visitor, 0u);

  const StartupTest::ReadyServer crowded(fake.environment());
  before = fake.count("/youtubei/v1/browse");
  EXPECT_EQ(ask_together(crowded, target, 32), std::vector<int>(32, 200));
  EXPECT_EQ(fake.count("/youtubei/v1/browse") - before, one_visitor);
}

}  // namespace
