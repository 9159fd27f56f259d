/*
 * Replays recorded channel pages through a fake platform and compares what the server reads with
 * what the recordings themselves say. For each page the about data is read first, and its result
 * is then passed on to read the tab that the recording asked for. The expected values are taken
 * from the recorded JSON by separate helpers, so the server's reading is not checked against
 * itself. Pages of missing, refused or unreadable channels are expected to end in a matching
 * error. A last test covers sharing: two simultaneous requests for one channel cost one platform
 * request, and a later one asks again.
 */
#include "server/content/channels/about_channel.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/content/channels/other_tabs.hpp"
#include "server/content/channels/shared_channels.hpp"
#include "server/content/channels/tabs.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json/value.hpp>

#include <cctype>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using boost::json::value;
using Pavona::AboutChannel;
using Pavona::ExtractedItems;
using Pavona::Core::Task;
using TestSupport::PlatformExchange;
using namespace ChannelsTest;
using namespace boost::asio::experimental::awaitable_operators;
namespace Tabs = Pavona::Channel::Tabs;

namespace {

// Lists the ids of videos and playlists in page order, going into shelves depth first so that
// their entries stand where the shelf stood. The prefixes keep a video and a playlist apart when
// comparing; items of other kinds add nothing.
void flatten(const std::vector<Pavona::ListingItem>& items, std::vector<std::string>& ids) {
  for (const Pavona::ListingItem& item : items) {
    if (const auto* video = std::get_if<Pavona::SearchVideo>(&item)) ids.push_back("v:" + video->id);
    if (const auto* playlist = std::get_if<Pavona::SearchPlaylist>(&item)) ids.push_back("p:" + playlist->id);
    if (const auto* shelf = std::get_if<std::shared_ptr<Pavona::Category>>(&item)) flatten((*shelf)->contents, ids);
  }
}

std::string lower(std::string_view text) {
  std::string out;
  // tolower is undefined for negative values other than EOF, which a plain char can hold for bytes
  // above 127, hence the cast to unsigned char.
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What the recorded page says of the channel, checked against the server's reading.
void expect_about(const AboutChannel& about, const std::string& answer) {
  const value document = Json::parse(answer);
  // With an error code passed in, find_pointer returns null for an absent path, so each part of
  // the page can be optional. The code itself is not looked at.
  std::error_code missing;
  // An age-gated page is compared by its flag, name and avatar alone, and the remaining checks are
  // left out.
  if (const value* gate = recorded_age_gate(document)) {
    EXPECT_TRUE(about.is_age_gated);
    EXPECT_EQ(about.author, gate->at("channelTitle").as_string());
    EXPECT_EQ(about.author_thumbnail, gate->at_pointer("/avatar/thumbnails/0/url").as_string());
    return;
  }
  EXPECT_FALSE(about.is_age_gated);
  if (const value* metadata = document.find_pointer("/metadata/channelMetadataRenderer", missing)) {
    EXPECT_EQ(about.author, metadata->at("title").as_string());
    EXPECT_EQ(about.ucid, metadata->at("externalId").as_string());
    EXPECT_EQ(about.author_url, metadata->at("channelUrl").as_string());
    EXPECT_EQ(about.author_thumbnail, metadata->at_pointer("/avatar/thumbnails/0/url").as_string());
    // A page may leave out the description, which must then read as an empty string.
    const value* description = metadata->as_object().if_contains("description");
    EXPECT_EQ(about.description, description ? std::string(description->as_string()) : std::string());
  } else if (const value* carousel = document.find_pointer("/header/carouselHeaderRenderer/contents", missing)) {
    // A topic channel's carousel: its name, and the avatar whose address has no scheme.
    for (const value& entry : carousel->as_array()) {
      const value* details = entry.as_object().if_contains("topicChannelDetailsRenderer");
      if (!details) continue;
      EXPECT_EQ(about.author, details->at_pointer("/title/simpleText").as_string());
      EXPECT_TRUE(about.author_thumbnail.ends_with(details->at_pointer("/avatar/thumbnails/0/url").as_string()));
      EXPECT_TRUE(about.author_thumbnail.starts_with("https://")) << about.author_thumbnail;
      EXPECT_TRUE(about.auto_generated);
    }
  }
  std::vector<std::string> tabs;
  if (const value* list = document.find_pointer("/contents/twoColumnBrowseResultsRenderer/tabs", missing)) {
    for (const value& tab : list->as_array()) {
      const value* title = tab.find_pointer("/tabRenderer/title", missing);
      if (!title) continue;
      const std::string name = lower(title->as_string());
      // The tab titled "Live" is called "streams" by the server, so "Live" is lowered to "live"
      // and then renamed. Tabs without a title are passed over above.
      tabs.push_back(name == "live" ? "streams" : name);
    }
  }
  EXPECT_EQ(about.tabs, tabs);
  const value* family_safe = document.find_pointer("/microformat/microformatDataRenderer/familySafe", missing);
  // A page that does not say whether it is family safe must read as false.
  EXPECT_EQ(about.is_family_friendly, family_safe && family_safe->as_bool());
  std::vector<std::string> regions;
  if (const value* list = document.find_pointer("/microformat/microformatDataRenderer/availableCountries", missing)) {
    for (const value& region : list->as_array()) regions.emplace_back(region.as_string());
  }
  EXPECT_EQ(about.allowed_regions, regions);
  // The closing quote in the search matches a JSON string that ends in " subscribers". The count
  // is checked only for being above zero, as the page gives it as text.
  const bool shows_subscribers = answer.find(" subscribers\"") != std::string::npos &&
                                 document.find_pointer("/header/pageHeaderRenderer", missing) != nullptr;
  if (shows_subscribers) {
    EXPECT_GT(about.subscriber_count, 0);
  }
}

// The about data of `ucid`; for no channel, the platform's alert as the error's message.
std::optional<AboutChannel> read_about(Pavona::YtBackend::YoutubeConnectionPool& platform, const std::string& ucid,
                                       Outcome outcome, const std::optional<std::string>& alert) {
  // Each way of ending is matched to the outcome expected from the recording. An expected error
  // yields no value, and an exception of another type passes on to the caller. The alert's text is
  // compared for missing and alerted channels, but not for refused ones.
  return TestSupport::run([&]() -> Task<std::optional<AboutChannel>> {
    try {
      AboutChannel about = co_await Pavona::get_about_info(platform, ucid);
      EXPECT_TRUE(outcome == Outcome::Channel || outcome == Outcome::AgeGated);
      co_return about;
    } catch (const Pavona::NotFoundException& e) {
      EXPECT_EQ(outcome, Outcome::NotFound) << e.what();
      EXPECT_EQ(std::optional<std::string>(e.what()), alert);
    } catch (const Pavona::InfoException& e) {
      EXPECT_TRUE(outcome == Outcome::Refused || outcome == Outcome::Alerted) << e.what();
      if (outcome == Outcome::Alerted) {
        EXPECT_EQ(std::optional<std::string>(e.what()), alert);
      }
    } catch (const Json::MissingMember& e) {
      EXPECT_EQ(outcome, Outcome::Unreadable) << e.what();
    }
    co_return std::nullopt;
  });
}

// Picks the server call for a tab, asking for its first page by passing no continuation. A name
// other than the three video tabs is read as playlists, which are sorted by "last" and not
// "newest". The platform and channel are references, so they must outlive the returned task.
Task<ExtractedItems> read_tab(Pavona::YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                              const std::string& tab) {
  if (tab == "videos") {
    ExtractedItems page = co_await Tabs::get_60_videos(platform, channel, std::nullopt, "newest");
    co_return page;
  }
  if (tab == "shorts") {
    ExtractedItems page = co_await Tabs::get_shorts(platform, channel, std::nullopt, "newest");
    co_return page;
  }
  if (tab == "streams") {
    ExtractedItems page = co_await Tabs::get_60_livestreams(platform, channel, std::nullopt, "newest");
    co_return page;
  }
  ExtractedItems page =
      co_await Pavona::fetch_channel_playlists(platform, channel.ucid, channel.author, std::nullopt, "last");
  co_return page;
}

// Every recorded channel page is read again by the server, through a fake platform that
// serves it for the server's own requests: the page as the channel's about data, and the tab
// the recording asked for as that tab's first page (and, for the video tabs, the recorded
// continuation as the second). Skipped for recordings without a channel page, or without
// a tab page that lists an entry.
TEST(ChannelsAgainstRecordings, ReadTheRecordedAboutDataAndTabs) {
  const TestSupport::PlatformFixtures fixtures;
  // The folder and the pages found in it refer to these exchanges by pointer, so the cases are all
  // loaded first and stay in place through the loop.
  std::deque<std::vector<PlatformExchange>> cases;
  for (const std::string& name : fixtures.cases()) cases.push_back(fixtures.exchanges(name));
  const std::vector<const std::vector<PlatformExchange>*> folder = in_order(cases);
  std::size_t channels_recorded = 0;  // pages whose recording describes a channel
  std::size_t channels_read = 0;
  std::size_t tabs_read = 0;
  for (const std::vector<PlatformExchange>* exchanges : folder) {
    const std::vector<ChannelPage> pages = channel_pages(*exchanges, folder);
    if (pages.empty()) continue;
    const std::string& name = pages.front().page->case_name;

    // Each recording gets a fake platform of its own, which serves that recording's exchanges.
    ContentTest::RecordedPlatform platform(served_exchanges(pages));

    for (const ChannelPage& page : pages) {
      SCOPED_TRACE(name + "/" + page.page->file_name + " " + page.ucid + " " + page.tab);
      // An exception fails just the page that threw it, and the loop goes on to the next one.
      try {
        const Outcome outcome = expected_outcome(*page.page);
        // Counted before the read, so that a channel the server fails to read leaves the two
        // totals unequal at the end.
        if (outcome == Outcome::Channel || outcome == Outcome::AgeGated) ++channels_recorded;
        const std::optional<AboutChannel> about =
            read_about(platform.platform(), page.ucid, outcome, ChannelsTest::recorded_alert(*page.page));
        if (about) {
          expect_about(*about, page.page->response.body);
          ++channels_read;
        }
        // Some pages have no first-page request for their tab; for these the about check is all
        // there is.
        if (!first_page_request(page.ucid, page.tab)) continue;

        // When no about data was read, the tab is still asked for with the bare channel id.
        AboutChannel channel;
        channel.ucid = page.ucid;
        if (about) channel = *about;
        // A refused channel must refuse its tab as well, so the error is the expected result and
        // there are no ids to compare.
        if (outcome == Outcome::Refused) {
          EXPECT_THROW(TestSupport::run([&]() { return read_tab(platform.platform(), channel, page.tab); }),
                       Pavona::InfoException);
          continue;
        }
        const ExtractedItems got = TestSupport::run([&]() { return read_tab(platform.platform(), channel, page.tab); });
        std::vector<std::string> ids;
        flatten(got.items, ids);
        std::vector<std::string> expected = recorded_ids(page.page->response.body);
        // For a tab the server reads two pages deep, the second recorded page's ids are appended
        // to the first's, in order. For a single-page tab the continuation token handed back is
        // compared instead.
        if (reads_two_pages(page.tab) && page.next_page) {
          // The server asked for the second page with the token the recording asked with.
          for (const std::string& id : recorded_ids(page.next_page->response.body)) expected.push_back(id);
        } else if (!reads_two_pages(page.tab)) {
          EXPECT_EQ(got.continuation, recorded_next_token(page.page->response.body));
        }
        EXPECT_EQ(ids, expected);
        // Empty tabs are compared too but not counted, so a run that met no entries ends as a
        // skip.
        if (!expected.empty()) ++tabs_read;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  // This check comes before the skips, because GTEST_SKIP returns from the test.
  EXPECT_EQ(channels_read, channels_recorded);
  if (channels_recorded == 0) GTEST_SKIP() << "no recorded channel page in " << fixtures.cases_folder();
  if (tabs_read == 0) GTEST_SKIP() << "no recorded channel tab in " << fixtures.cases_folder() << " lists an entry";
}

}  // namespace

// A channel asked for by two at once is read once for both; once answered, the next request
// reads it again and shows the platform's new answer.
TEST(SharedChannels, AChannelAskedTogetherIsReadOnceAndAfterwardsAgain) {
  // Two recorded channels of their own, of different names.
  std::vector<std::pair<const ChannelPage*, std::string>> named;
  for (const ChannelPage& page : recorded_channels().pages) {
    if (expected_outcome(*page.page) != Outcome::Channel) continue;
    const value document = Json::parse(page.page->response.body);
    std::error_code missing;
    const value* title = document.find_pointer("/metadata/channelMetadataRenderer/title", missing);
    // The second channel needs a different name, or the later read could not be told from a
    // remembered answer.
    if (!title || !title->is_string() || (!named.empty() && named.front().second == title->as_string())) continue;
    named.emplace_back(&page, std::string(title->as_string()));
    if (named.size() == 2) break;
  }
  if (named.size() < 2) GTEST_SKIP() << "fewer than two named channels recorded";
  const std::string ucid = named[0].first->ucid;
  // The first channel's request answered with `page`.
  auto answering_with = [&](const ChannelPage& page) {
    // Works on a copy whose request is rewritten to ask for the first channel's id. This way the
    // second channel's page can be served as a new answer for the same channel.
    PlatformExchange exchange = *page.page;
    boost::json::object body;
    body["browseId"] = ucid;
    exchange.request = ContentTest::api_request("/youtubei/v1/browse", std::move(body));
    return exchange;
  };
  ContentTest::RecordedPlatform platform({answering_with(*named[0].first)});
  auto author = [&]() -> Task<std::string> {
    const std::shared_ptr<const AboutChannel> about =
        co_await Pavona::Channel::shared_about_info(platform.platform(), ucid);
    co_return about->author;
  };
  const auto [first, second] = TestSupport::run([&]() -> Task<std::pair<std::string, std::string>> {
    // The && operator runs both reads side by side and completes when both have, so the second
    // starts while the first is still unanswered. Awaiting them one after the other would not test
    // the sharing.
    auto both = author() && author();
    auto [a, b] = co_await std::move(both);
    co_return std::make_pair(std::move(a), std::move(b));
  });
  EXPECT_EQ(first, named[0].second);
  EXPECT_EQ(second, named[0].second);
  // One request for two answers shows that the read was shared.
  EXPECT_EQ(platform.fake().requests().size(), 1u);

  // The same id now gets the other channel's page. An answer kept from the first round would still
  // carry the old name and send no request here.
  ContentTest::RecordedPlatform changed({answering_with(*named[1].first)});
  const std::string later = TestSupport::run([&]() -> Task<std::string> {
    const std::shared_ptr<const AboutChannel> about =
        co_await Pavona::Channel::shared_about_info(changed.platform(), ucid);
    co_return about->author;
  });
  EXPECT_EQ(later, named[1].second);
  EXPECT_EQ(changed.fake().requests().size(), 1u);
}
