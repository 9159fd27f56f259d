// The server program in front of the fake platform serving a folder of recordings as it is:
// the server asks in its own words (its client identity, its own params and continuation
// tokens) and the fake answers by what each request means. Every recorded video, comment
// thread, channel, playlist and mix of the folder is asked for through the server's routes,
// and what comes back is what the recording says. Nothing is re-keyed for the server; the
// only additions are hand-made ends of the channel and playlist lists whose recording stops
// before a page the server reads on to (each marked as hand-made).
//
// Run on another folder with PLATFORM_FIXTURES=<folder> and the test program itself.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/json/lookup.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/web/api/recorded_comments.hpp"
#include "tests/support/fake_platform/recording_index.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/request_meaning.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ChannelsTest::ChannelPage;
using ChannelsTest::Outcome;
using TestSupport::PlatformExchange;
using VideosTest::text_at;

const std::string kEndOfList =
    R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[]}}]})";

std::string note(const std::string& what) { return "Hand-made, not the platform's own words: " + what; }

void write_exchange(const fs::path& file, const std::string& what, const json::value& request_body,
                    const std::string& answer) {
  const json::object exchange = {
      {"note", note(what)},
      {"request", {{"method", "POST"}, {"url", "https://www.youtube.com/youtubei/v1/browse"}, {"body", request_body}}},
      {"response", {{"status", 200}, {"headers", {{"content-type", "application/json"}}}, {"body", answer}}}};
  std::ofstream(file) << json::serialize(exchange);
}

// Writes cases/list-ends-handmade/ for what the server reads of a recorded channel or playlist
// that its recording does not hold: the end of a list that goes on with a token no recording
// answers, and an empty videos tab of a channel whose videos tab was not recorded (the channel
// object lists the videos tab's first page).
void write_list_ends(const fs::path& folder) {
  TestSupport::RecordingIndex recordings;
  recordings.add_folder(TestSupport::PlatformFixtures::default_folder());
  const fs::path cases = folder / "cases" / "list-ends-handmade";
  fs::create_directories(cases);
  int written = 0;
  std::set<std::string> with_videos_tab;
  for (const ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (page.tab == "videos") with_videos_tab.insert(page.ucid);
  }
  for (const ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (page.page->response.status != 200) continue;
    if (!with_videos_tab.contains(page.ucid) && ChannelsTest::expected_outcome(*page.page) == Outcome::Channel) {
      with_videos_tab.insert(page.ucid);
      write_exchange(cases / (std::to_string(++written) + ".json"), "a channel's videos tab without videos.",
                     {{"browseId", page.ucid}, {"params", "EgZ2aWRlb3M%3D"}}, kEndOfList);
    }
    const std::optional<std::string> token = ChannelsTest::recorded_next_token(page.page->response.body);
    if (!token) continue;
    const json::value body = {{"continuation", *token}};
    if (recordings.next("POST", "/youtubei/v1/browse", body, "www.youtube.com").exchange) continue;
    write_exchange(cases / (std::to_string(++written) + ".json"),
                   "the end of a channel's list, where its recording stops.", body, kEndOfList);
  }
  // A playlist's pages are read on to the number of videos its header gives.
  for (const PlaylistsTest::RecordedPlaylist& playlist : PlaylistsTest::recorded_playlists()) {
    if (playlist.pages.empty()) continue;
    const PlatformExchange end = PlaylistsTest::served_playlist_end(playlist);
    if (recordings.next("POST", "/youtubei/v1/browse", end.request.body, "www.youtube.com").exchange) continue;
    write_exchange(cases / (std::to_string(++written) + ".json"),
                   "the end of a playlist's list, past its recorded pages.", end.request.body, end.response.body);
  }
}

class RecordedFolder : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() {
    TestSupport::ServerInFront::Options options;
    options.written_name = "recorded-folder";
    options.write = write_list_ends;
    start(std::move(options));
  }

  static json::value json_of(const HttpTest::Reply& reply) {
    try {
      return json::parse(reply.body);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << reply.body.substr(0, 300);
      return {};
    }
  }
};

// --- videos ----------------------------------------------------------------------------------

// The status a recorded player answer calls for: a playable video is shown; a video the
// platform calls unavailable is not found; any other refusal is the platform's error.
int status_for(const json::value& player) {
  if (text_at(player, {"playabilityStatus", "status"}) == "OK") return 200;
  return VideosTest::refusal_of(player) == "Video unavailable" ? 404 : 500;
}

TEST_F(RecordedFolder, EveryRecordedVideoAnswersAsItsPlayabilityStatusSays) {
  std::size_t videos = 0;
  for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) {
    if (!video.player) continue;
    const json::value player(*video.player);
    const int want = status_for(player);
    // A playable video's page needs its watch-next answer too.
    if (want == 200 && !video.next) continue;
    SCOPED_TRACE(video.case_name + " " + video.video_id);
    const HttpTest::Reply answer = get("/api/v1/videos/" + video.video_id);
    EXPECT_EQ(answer.status, want) << answer.body.substr(0, 300);
    const json::value document = json_of(answer);
    if (want == 200) {
      EXPECT_EQ(text_at(document, {"videoId"}), video.video_id);
      EXPECT_EQ(text_at(document, {"title"}), text_at(player, {"videoDetails", "title"}));
    } else {
      // The platform's words, told inside a sentence of the page's language.
      const std::string error = text_at(document, {"error"});
      EXPECT_NE(error.find(VideosTest::refusal_of(player)), std::string::npos) << error;
    }
    const HttpTest::Reply page = get("/watch?v=" + video.video_id);
    // A playable video without audio-only streams has no DASH manifest: its page sends the
    // visitor to the muxed streams.
    EXPECT_EQ(page.status, want == 200 && VideosTest::watch_page_redirects(player) ? 302 : want);
    EXPECT_TRUE(page.header("Content-Type").value_or("").starts_with("text/html"));
    ++videos;
  }
  if (videos == 0) GTEST_SKIP() << "no recorded video with a playability status";
}

// --- comments --------------------------------------------------------------------------------

// The recorded first pages of videos' comments: answers to a token that asks for a thread's
// first page, one for each video.
std::vector<ApiTest::RecordedPage> first_comment_pages() {
  std::vector<ApiTest::RecordedPage> pages;
  std::set<std::string> seen;
  for (const PlatformExchange& exchange : TestSupport::PlatformFixtures().all_exchanges()) {
    const auto meaning =
        TestSupport::request_meaning(exchange.request.method, exchange.request.url, exchange.request.body);
    if (!meaning || meaning->tab != "comments" || !meaning->page.empty()) continue;
    std::optional<ApiTest::RecordedPage> page = ApiTest::comment_page(exchange, meaning->subject);
    if (page && seen.insert(meaning->subject).second) pages.push_back(std::move(*page));
  }
  return pages;
}

TEST_F(RecordedFolder, EveryRecordedCommentThreadOpensOnTheServersOwnFirstPageToken) {
  const std::vector<ApiTest::RecordedPage> pages = first_comment_pages();
  if (pages.empty()) GTEST_SKIP() << "no recorded first page of a video's comments";
  for (const ApiTest::RecordedPage& page : pages) {
    SCOPED_TRACE(page.video_id);
    const HttpTest::Reply reply = get("/api/v1/comments/" + page.video_id);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    const json::value document = json_of(reply);
    std::vector<std::string> ids;
    for (const json::value& comment : Json::as_array(document, "comments")) {
      ids.emplace_back(Json::as_string(comment, "commentId"));
      // Dates and times in whatever form and language the platform wrote them are read or
      // left empty, never the whole page's failure.
      EXPECT_TRUE(Json::at(comment, "published").is_int64());
      EXPECT_TRUE(Json::at(comment, "publishedText").is_string());
    }
    std::vector<std::string> recorded;
    for (const ApiTest::RecordedComment& comment : page.comments) recorded.push_back(comment.id);
    EXPECT_EQ(ids, recorded);
    EXPECT_EQ(text_at(document, {"continuation"}), page.next_token);

    const HttpTest::Reply html = get("/api/v1/comments/" + page.video_id + "?format=html");
    ASSERT_EQ(html.status, 200) << html.body.substr(0, 300);
    EXPECT_EQ(text_at(json_of(html), {"contentHtml"}).empty(), recorded.empty());
  }
}

// --- channels --------------------------------------------------------------------------------

// The ids of a video list the server wrote; every entry must be a video with an id and a
// title, as the desktop application reads it.
std::vector<std::string> video_ids(const json::value& list) {
  std::vector<std::string> ids;
  for (const json::value& entry : Json::as_array(list)) {
    const std::string type(Json::as_string(entry, "type"));
    EXPECT_TRUE(type == "video" || type == "shortVideo") << "not a video in a video list: " << json::serialize(entry);
    ids.push_back(text_at(entry, {"videoId"}));
    EXPECT_FALSE(ids.back().empty());
    EXPECT_FALSE(text_at(entry, {"title"}).empty()) << ids.back();
  }
  return ids;
}

std::vector<std::string> recorded_video_ids(const std::string& answer) {
  std::vector<std::string> ids;
  for (const std::string& id : ChannelsTest::recorded_ids(answer)) {
    if (id.starts_with("v:")) ids.push_back(id.substr(2));
  }
  return ids;
}

TEST_F(RecordedFolder, EveryRecordedChannelAnswersWithItsVideosAsItsPageSays) {
  std::size_t channels = 0;
  std::set<std::string> asked;
  for (const ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (!asked.insert(page.ucid).second) continue;
    SCOPED_TRACE(page.page->case_name + "/" + page.page->file_name + " " + page.ucid);
    const Outcome outcome = ChannelsTest::expected_outcome(*page.page);
    const HttpTest::Reply reply = get("/api/v1/channels/" + page.ucid);
    ASSERT_EQ(reply.status, ChannelsTest::expected_status(outcome)) << reply.body.substr(0, 300);
    const json::value document = json_of(reply);
    if (reply.status != 200) {
      EXPECT_TRUE(Json::find(document, "error"));
      continue;
    }
    const std::vector<std::string> latest = video_ids(Json::at(document, "latestVideos"));
    if (page.tab == "videos" && outcome == Outcome::Channel) {
      EXPECT_EQ(latest, recorded_video_ids(page.page->response.body));
    }
    ++channels;
  }
  if (channels == 0) GTEST_SKIP() << "no recorded channel page shows a channel";
}

TEST_F(RecordedFolder, EveryRecordedVideoTabListsItsVideosShelvesOpened) {
  std::size_t tabs = 0;
  for (const ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (page.tab != "videos" && page.tab != "shorts" && page.tab != "streams") continue;
    if (ChannelsTest::expected_outcome(*page.page) != Outcome::Channel) continue;
    SCOPED_TRACE(page.page->case_name + "/" + page.page->file_name + " " + page.ucid + " " + page.tab);
    const HttpTest::Reply reply = get("/api/v1/channels/" + page.ucid + "/" + page.tab);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    std::vector<std::string> want = recorded_video_ids(page.page->response.body);
    if (ChannelsTest::reads_two_pages(page.tab) && page.next_page) {
      for (const std::string& id : recorded_video_ids(page.next_page->response.body)) want.push_back(id);
    }
    EXPECT_EQ(video_ids(Json::at(json_of(reply), "videos")), want);
    ++tabs;
  }
  if (tabs == 0) GTEST_SKIP() << "no recorded video tab of a channel";
}

// --- playlists and mixes ---------------------------------------------------------------------

TEST_F(RecordedFolder, EveryRecordedPlaylistAnswersItsTitleAndFirstEntries) {
  std::size_t playlists = 0;
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists()) {
    SCOPED_TRACE(recorded.header->case_name + " " + recorded.id);
    const bool shown = PlaylistsTest::has_sidebar(*recorded.header);
    // The server reads a playlist's first entries with it: one whose entries were not recorded
    // cannot be shown.
    if (shown && recorded.pages.empty()) continue;
    const HttpTest::Reply reply = get("/api/v1/playlists/" + recorded.id);
    const json::value document = json_of(reply);
    if (!shown) {
      EXPECT_EQ(reply.status, 404) << reply.body.substr(0, 300);
      EXPECT_TRUE(Json::find(document, "error"));
      continue;
    }
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    EXPECT_EQ(text_at(document, {"title"}), PlaylistsTest::recorded_title(*recorded.header));
    const std::vector<std::string> first = PlaylistsTest::recorded_entry_ids(recorded.pages.front()->response.body);
    std::vector<std::string> listed;
    for (const json::value& entry : Json::as_array(document, "videos")) listed.push_back(text_at(entry, {"videoId"}));
    ASSERT_GE(listed.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), listed.begin()));
    ++playlists;
  }
  if (playlists == 0) GTEST_SKIP() << "no recorded playlist with a recorded page of entries";
}

TEST_F(RecordedFolder, EveryRecordedMixWhosePagesWereRecordedListsThem) {
  std::size_t mixes = 0;
  for (const PlaylistsTest::RecordedMixPage& page : PlaylistsTest::recorded_mix_pages()) {
    // The server reads a mix named alone from the platform's first answer for it, then from
    // the last video of that answer: both must have been recorded.
    if (!page.opening) continue;
    const std::optional<std::vector<std::string>> want = PlaylistsTest::recorded_mix_ids(page, "");
    if (!want) continue;
    SCOPED_TRACE(page.page->case_name + " " + page.rdid);
    const HttpTest::Reply reply = get("/api/v1/mixes/" + page.rdid);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    const json::value document = json_of(reply);
    std::vector<std::string> listed;
    for (const json::value& entry : Json::as_array(document, "videos")) listed.push_back(text_at(entry, {"videoId"}));
    EXPECT_EQ(listed, *want);
    ++mixes;
  }
  if (mixes == 0) GTEST_SKIP() << "no recorded mix with both pages the server reads";
}

}  // namespace
