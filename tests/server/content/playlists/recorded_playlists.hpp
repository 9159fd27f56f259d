#pragma once
// What the recorded playlist and mix exchanges say, read from the recordings themselves, and
// the recordings re-keyed for the requests the server itself sends, so that a fake platform
// can serve them:
//  - a playlist: its browse answer (asked with "VL" + id) and the chain of its entry pages
//    (the first page, then each page whose request carries the token the page before ends
//    with), served for the server's own tokens at positions 0, 100, 200, ...;
//  - a mix: its recorded watch-next answers as they were recorded (the fake answers the
//    playlist asked alone with the mix's first answer at no position).
#include "tests/support/platform_fixtures.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace PlaylistsTest {

struct RecordedPlaylist {
  std::string id;  // without "VL"
  const TestSupport::PlatformExchange* header = nullptr;
  std::vector<const TestSupport::PlatformExchange*> pages;  // first page first
};

struct RecordedMixPage {
  std::string rdid;
  std::string video_id;
  const TestSupport::PlatformExchange* page = nullptr;
  // The first answer recorded for the mix that was asked at no position in it: where a read
  // that names no video starts.
  bool opening = false;
};

// Every recording of the default folder, kept for the pointers below.
const std::deque<std::vector<TestSupport::PlatformExchange>>& recorded_cases();

// Every playlist whose browse answer was recorded, in recording order.
const std::vector<RecordedPlaylist>& recorded_playlists();
// Every recorded watch-next answer with a mix panel, the first one for each (mix, video).
const std::vector<RecordedMixPage>& recorded_mix_pages();
const RecordedMixPage* find_mix_page(const std::string& rdid, const std::string& video_id);

// The video ids of a recorded page's playlist entries, in order.
std::vector<std::string> recorded_entry_ids(const std::string& answer);
// The token of the recorded page's continuation item, when it has one.
std::optional<std::string> recorded_next_token(const std::string& answer);
// The playlist's title and owner as its recorded sidebar shows them ("" when absent).
std::string recorded_title(const TestSupport::PlatformExchange& header);
std::string recorded_owner(const TestSupport::PlatformExchange& header);
// Whether the recorded browse answer shows a playlist at all.
bool has_sidebar(const TestSupport::PlatformExchange& header);
// The number of videos the recorded sidebar gives the playlist (the digits of its first
// statistic, "1,234 videos"); nothing when it gives none.
std::optional<std::int64_t> recorded_video_count(const TestSupport::PlatformExchange& header);

// The mix panel's title and the video ids of its entries with a title, from the first entry
// of `from` on (from the first entry when `from` is not in the panel).
std::string recorded_mix_title(const RecordedMixPage& page);
std::vector<std::string> recorded_panel_ids(const RecordedMixPage& page, const std::string& from);
// The videos a mix read at `page` lists: the panel from `from` (the page's video when not
// given), then the panel of the page read at that panel's last entry, each video once,
// kMaxMixVideos at most; nothing when the second page was not recorded.
std::optional<std::vector<std::string>> recorded_mix_ids(const RecordedMixPage& page,
                                                         const std::optional<std::string>& from = std::nullopt);

// The exchanges that serve the server's requests for `playlists` and `mixes`. A playlist's
// list ends past its recorded pages with served_playlist_end.
std::vector<TestSupport::PlatformExchange> served_playlists(const std::vector<RecordedPlaylist>& playlists);
// The end of a playlist's list, the answer to the server's token for the page after its recorded
// pages: empty (hand-made). The server asks for it where the recording stopped before the list
// did, or where the playlist's header counts more videos than its list shows (the platform
// leaves unavailable videos out of the list).
TestSupport::PlatformExchange served_playlist_end(const RecordedPlaylist& playlist);
// The platform's answer to the server's token at `offset` into `playlist`, which no recording
// holds unless `offset` starts a recorded page: the recorded entries from `offset` on, one page
// of them, in the shape of the recorded page that holds the entry at `offset` (hand-made from
// the recordings). Nothing when `offset` is past the recorded entries.
std::optional<TestSupport::PlatformExchange> served_playlist_page_at(const RecordedPlaylist& playlist,
                                                                     std::int64_t offset);
// The answers to the server's tokens from `offset` on, a page apart, as above, to the end of the
// recorded entries, and past them the end of the list (hand-made: where the recording stops,
// the platform would have more to say; where it does not, the server does not ask).
std::vector<TestSupport::PlatformExchange> served_playlist_pages_from(const RecordedPlaylist& playlist,
                                                                      std::int64_t offset);
std::vector<TestSupport::PlatformExchange> served_mix_pages(const std::vector<RecordedMixPage>& pages);

// A hand-made exchange: `body` answering a POST of {"browseId": browse_id} or
// {"continuation": token} to the browse endpoint, or a POST of the watch-next fields the
// server sends to read the mix `rdid` at `video_id` ("" for none).
TestSupport::PlatformExchange handmade_browse(const std::string& browse_id, std::string body);
TestSupport::PlatformExchange handmade_continuation(const std::string& token, std::string body);
TestSupport::PlatformExchange handmade_mix_next(const std::string& rdid, const std::string& video_id, std::string body);
// The image host's thumbnail of `video_id` for the cards: a picture of one colour, the `n`th of
// four.
TestSupport::PlatformExchange handmade_thumbnail(const std::string& video_id, std::size_t n);

// The first recorded first page of a search that finds at least one video: its query, the ids
// of those videos in order, and the recorded answer.
struct RecordedSearch {
  std::string query;
  std::vector<std::string> videos;
  TestSupport::PlatformExchange answer;
};
std::optional<RecordedSearch> recorded_search();
// Every recorded first page of a search, as recorded.
std::vector<TestSupport::PlatformExchange> recorded_search_exchanges();
// The recorded first pages of searches to serve beside `search`: its answer is the only one to
// its query, whatever filter the server asks with (a query may be recorded under several).
std::vector<TestSupport::PlatformExchange> served_searches(const std::optional<RecordedSearch>& search);

}  // namespace PlaylistsTest
