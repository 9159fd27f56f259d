#pragma once
// What the recorded channel pages say, read from the recordings themselves: which channel and
// tab a recorded browse request asked for, the entries and the next token of a recorded page,
// the outcome a page calls for, and the recorded answers re-keyed for the requests the server
// itself sends (its own first-page tokens and params), so a fake platform can serve them.
#include "tests/support/platform_fixtures.hpp"

#include <boost/json/value.hpp>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ChannelsTest {

// What the recording's browse request asked for: a channel page, and the tab its params
// name ("videos", "shorts", "streams", "playlists", ...; "" for none).
struct ChannelPage {
  std::string ucid;
  std::string tab;
  const TestSupport::PlatformExchange* page;
  // The recorded answer to the token this page's list goes on with, when one was recorded.
  const TestSupport::PlatformExchange* next_page;
};

// The cases of a folder in recording order, as `channel_pages` takes them.
std::vector<const std::vector<TestSupport::PlatformExchange>*> in_order(
    const std::deque<std::vector<TestSupport::PlatformExchange>>& cases);

// The channel pages recorded in `exchanges` (one case), each with the first answer to its next
// page recorded in `folder` (the cases in recording order; `exchanges` alone when empty).
std::vector<ChannelPage> channel_pages(const std::vector<TestSupport::PlatformExchange>& exchanges,
                                       const std::vector<const std::vector<TestSupport::PlatformExchange>*>& folder);

// A recorded page's list is read as the page lays it out: the selected tab's rich grid or
// section list, or, for a further page, the items its actions append or reload into the list
// (not into its header). Its entries are rich items, and the entries of grids, item sections
// and shelves (a rich section's shelf, a shelf's list or grid) in their places; other sections
// hold no entry of the list. Each item shows a video or a playlist by the renderer that draws it.
//
// The videos ("v:" and the id) and playlists ("p:" and the id) of the list, in order.
std::vector<std::string> recorded_ids(const std::string& answer);

// The token with which the recorded list goes on: the last continuation item of the list itself
// (a shelf's own continuation pages the shelf).
std::optional<std::string> recorded_next_token(const std::string& answer);

// The request body with which the server asks for the first page of a tab; nothing for tabs
// these tests do not read.
std::optional<boost::json::value> first_page_request(const std::string& ucid, const std::string& tab);
// The videos and live tabs read their second page with their first.
bool reads_two_pages(const std::string& tab);

// What the recorded page calls for: a channel, one behind an age gate, no channel (the platform's
// error alert saying "This channel does not exist."), the platform's other error alert (a channel
// removed or terminated), the platform's refusal (a status other than 200), or a page without
// what a channel page needs.
enum class Outcome { Channel, AgeGated, NotFound, Alerted, Refused, Unreadable };
Outcome expected_outcome(const TestSupport::PlatformExchange& page);
// The status the channel endpoints answer for that outcome: a channel (age-gated or not) 200,
// no channel 404, and 500 for the rest: the platform's other alert and its refusal (information
// errors) and an unreadable page.
int expected_status(Outcome outcome);
// The reason the platform's error alert on the recorded page gives (its text as it stands), when
// the page holds one.
std::optional<std::string> recorded_alert(const TestSupport::PlatformExchange& page);

// The age gate the platform shows in place of a channel's home tab, when it shows one.
const boost::json::value* recorded_age_gate(const boost::json::value& document);

// Every recorded channel page of a recordings folder, one per channel id and tab (the first
// recorded), with the exchanges the pages point into.
struct RecordedChannels {
  std::deque<std::vector<TestSupport::PlatformExchange>> cases;
  std::vector<ChannelPage> pages;
};
const RecordedChannels& recorded_channels();

// The recorded answers for the server's own requests of `pages`: each page for the channel's
// browse id, the page as its tab's first page, the paired continuation, and an empty end of
// the list where a video tab's recording stops after its first page or a channel has no
// recorded videos page at all.
std::vector<TestSupport::PlatformExchange> served_exchanges(const std::vector<ChannelPage>& pages);

}  // namespace ChannelsTest
