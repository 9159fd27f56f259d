// The item card for every kind of list entry, read back as a browser's parser reads it: what
// each card shows under each option of the request, and what it leaves out.
#include "server/pages/kit/item_card.hpp"

#include "server/base/text/clock.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/kit/html.hpp"
#include "server/pages/layout/card_options.hpp"
#include "tests/server/pages/page_fixture.hpp"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace {

using namespace std::chrono_literals;
using PageTest::count;
using PageTest::parse;
using PageTest::Request;
using Pavona::Frontend::card_options;
using Pavona::Frontend::CardOptions;

// The base most cases copy and change one field of. Its values fix the expected texts: 61 seconds
// shows as 1:01, 1234 views as 1.2K views. The publishing time is relative to now, so the age
// reads 2 days whenever the test runs; the moment that passes before rendering only adds to the 48
// hours.
Pavona::SearchVideo search_video() {
  Pavona::SearchVideo video;
  video.title = "A video";
  video.id = "abcdefghijk";
  video.author = "Someone";
  video.ucid = "UCsomeone";
  video.published = Pavona::current_time() - 48h;
  video.views = 1234;
  video.length_seconds = 61;
  return video;
}

// The plid and index end up in the links and forms: the thumbnail links with list=PVPLone and
// index=987654321, and the remove form sends the same index as set_video_id.
Pavona::PlaylistVideo playlist_video() {
  Pavona::PlaylistVideo video;
  video.title = "Entry";
  video.id = "abcdefghijk";
  video.author = "Someone";
  video.ucid = "UCsomeone";
  video.length_seconds = 61;
  video.published = Pavona::current_time() - 48h;
  video.plid = "PVPLone";
  video.index = 987654321;
  return video;
}

// Leaves views unset on purpose: without them the card has no view count at all, which differs
// from a count of zero.
Pavona::ChannelVideo channel_video() {
  Pavona::ChannelVideo video;
  video.id = "abcdefghijk";
  video.title = "Upload";
  video.published = Pavona::current_time() - 48h;
  video.ucid = "UCsomeone";
  video.author = "Someone";
  video.length_seconds = 61;
  return video;
}

// The length of 3725 seconds is 1 hour, 2 minutes and 5 seconds, so it covers the form with hours,
// 1:02:05. The rdid becomes the list parameter of the links, and index is expected in none of
// them.
Pavona::MixVideo mix_video() {
  Pavona::MixVideo video;
  video.title = "In the mix";
  video.id = "abcdefghijk";
  video.author = "Someone";
  video.ucid = "UCsomeone";
  video.length_seconds = 3725;
  video.index = 4;
  video.rdid = "RDabcdefghijk";
  return video;
}

Pavona::SearchChannel search_channel() {
  Pavona::SearchChannel channel;
  channel.author = "A channel";
  channel.ucid = "UCchannel";
  // The card is expected to drop the host for the local /ggpht path and to ask for a larger
  // picture: s88 becomes s176, while the rest of the path and the query stay as they are.
  channel.author_thumbnail = "https://yt3.ggpht.com/abc=s88-c-k?x=1";
  channel.subscriber_count = 1234567;
  channel.video_count = 42;
  // This field is already markup and is written unescaped: the Channel case expects a real b
  // element inside the h5, not its text.
  channel.description_html = "<b>bold</b> words";
  return channel;
}

// The id decides the kind of link: PL123 leads to /playlist, while RDxyz leads to /mix. The
// thumbnail matters for more than the picture, since a mix takes the video id in its link from the
// thumbnail's path.
Pavona::SearchPlaylist search_playlist(std::string id, std::optional<std::string> thumbnail) {
  Pavona::SearchPlaylist playlist;
  playlist.title = "A playlist";
  playlist.id = std::move(id);
  playlist.author = "Owner";
  playlist.ucid = "UCowner";
  playlist.video_count = 1500;
  playlist.thumbnail = std::move(thumbnail);
  return playlist;
}

// A count of 0 stands for an unknown one: its row stays in the card but holds no element.
Pavona::SearchHashtag search_hashtag(std::int64_t videos, std::int64_t channels) {
  Pavona::SearchHashtag hashtag;
  hashtag.title = "#news";
  hashtag.url = "/hashtag/news";
  hashtag.video_count = videos;
  hashtag.channel_count = channels;
  return hashtag;
}

class ItemCard : public PageTest::PageFixture {};

// One situation of a card and what its markup must hold.
struct CardCase {
  std::string name;
  std::function<Xml::Document(Request&)> render;
  // The string value of a path that matches nothing is empty, so a wanted empty string cannot tell
  // a missing node from an empty one. Absence is therefore checked through counts.
  std::vector<std::pair<std::string, std::string>> strings;  // {xpath, want}
  // These paths must select nodes, and the number found must match exactly; 0 states that
  // something is left out.
  std::vector<std::pair<std::string, std::size_t>> counts;   // {xpath, want}
};

// Adds the parameter to the page fixture through WithParamInterface, because the fixture already
// is a gtest test and TestWithParam would bring in a second Test base.
class ItemCardCases : public ItemCard, public ::testing::WithParamInterface<CardCase> {};

TEST_P(ItemCardCases, Markup) {
  const CardCase& c = GetParam();
  Request r("/search?q=x");
  // The case gets the request before any options are read from it, so its function can still
  // change preferences, user state and sign-in.
  const Xml::Document doc = c.render(r);
  // EXPECT rather than ASSERT, so one run reports each path that differs, with the path printed
  // beside it.
  for (const auto& [xpath, want] : c.strings) EXPECT_EQ(doc.xpath_string(xpath), want) << xpath;
  for (const auto& [xpath, want] : c.counts) EXPECT_EQ(count(doc, xpath), want) << xpath;
}

// Keeps the static type of the entry, so a case can pass a plain video, a ListingItem, a local
// playlist or a parse error and reach the write_item_card that takes it. The options are read from
// the request in here: whatever a case wants to have an effect must be set before this call.
template <class Entry>
Xml::Document render(Request& r, const Entry& entry) {
  Pavona::Html::Writer out;
  Pavona::Frontend::write_item_card(out, card_options(r.context, "en-US"), entry);
  // The card is only a fragment; the html and body around it give the absolute paths, such as
  // kCard, a fixed root to start from.
  return parse("<html><body>" + out.str() + "</body></html>");
}

// The parameter is a ListingItem, so the concrete video, channel, hashtag or playlist passed in is
// converted first. These cases thereby also go through the writing of a general list item. The
// preference is set before render reads the options.
Xml::Document thin(Request& r, const Pavona::ListingItem& item) {
  r.preferences().thin_mode = true;
  return render(r, item);
}

// The video's id stands second in the list, after an unrelated one, so a check of just the first
// watched id would not find it.
Xml::Document watched(Request& r, const Pavona::SearchVideo& video) {
  r.sign_in().watched = {"other", video.id};
  return render(r, video);
}

// Compares whole class attributes: adding a class to either div of the card, or swapping the order
// of the two grid classes, makes this path match nothing.
const std::string kCard = "/html/body/div[@class='pure-u-1 pure-u-md-1-4']/div[@class='h-box']";

// The name of each case becomes part of the test's name, so gtest needs it to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cards, ItemCardCases,
    ::testing::Values(
        CardCase{"SearchVideo",
                 [](Request& r) { return render(r, search_video()); },
                 {{"string(//div[@class='thumbnail']/a/@href)", "/watch?v=abcdefghijk"},
                  {"string(//img[@class='thumbnail']/@src)", "/vi/abcdefghijk/mqdefault.jpg"},
                  {"string(//p[@class='length'])", "1:01"},
                  {"string(//a[@href='/channel/UCsomeone']/p[@class='channel-name'])", "Someone"},
                  {"string(//div[@class='icon-buttons']/a[1]/@href)", "https://www.youtube.com/watch?v=abcdefghijk"},
                  {"string(//div[@class='icon-buttons']/a[2]/@href)", "/watch?v=abcdefghijk&listen=1"},
                  {"string(//p[@class='video-data'][1])", "Shared 2 days ago"},
                  {"string(//div[@class='flex-right']/p[@class='video-data'])", "1.2K views"}},
                 // No link to a stand-in address: the instance switcher's is one.
                 {{kCard, 1}, {"//a[contains(@href, '.example')]", 0}, {"//form", 0}, {"//div[@class='watched-overlay']", 0}, {"//i[contains(@class,'checkmark')]", 0}}},
        CardCase{"SearchVideoVerifiedWithZeroViewsAndNoLength",
                 [](Request& r) {
                   auto video = search_video();
                   video.author_verified = true;
                   // Zero is handled differently in the two fields: no views still shows as 0
                   // views, while a length of 0 leaves the bottom right overlay without any
                   // element.
                   video.views = 0;
                   video.length_seconds = 0;
                   return render(r, video);
                 },
                 {{"string(//div[@class='flex-right']/p)", "0 views"}},
                 {{"//p[@class='channel-name']/i[@class='icon ion ion-md-checkmark-circle']", 1},
                  {"//div[@class='bottom-right-overlay']/*", 0}}},
        CardCase{"SearchVideoOnAirShowsLiveAndItsWatchers",
                 [](Request& r) {
                   auto video = search_video();
                   // For a search result the live state comes from a badge, whereas playlist and
                   // channel entries have a live_now flag. With the length at 0, the one length
                   // label in the overlay must be the live mark with its icon.
                   video.badges = Pavona::VideoBadges::LiveNow;
                   video.length_seconds = 0;
                   return render(r, video);
                 },
                 {{"string(contains(//div[@class='bottom-right-overlay']/p[@class='length'], 'LIVE'))", "true"},
                  {"string(//div[@class='flex-right']/p)", "1.2K views"}},
                 {{"//p[@class='length']/i[contains(@class,'ion-ios-play-circle')]", 1}}},
        CardCase{"PlaylistWithoutACountShowsNoCount",
                 [](Request& r) {
                   auto playlist = search_playlist("PLnocount", std::nullopt);
                   // A negative count means that none is known. Neither a label in the overlay nor
                   // a text with -1 may appear, but the title still does.
                   playlist.video_count = -1;
                   return render(r, playlist);
                 },
                 {{"string(//div[@class='video-card-row']/a/p)", "A playlist"}},
                 {{"//div[@class='bottom-right-overlay']/*", 0}, {"//*[contains(text(), '-1')]", 0}}},
        CardCase{"AutomaticInstanceRedirectEncodesTheEndpoint",
                 [](Request& r) {
                   // Adds a third icon link. The video's path goes into its referer parameter
                   // percent-encoded: the slash, question mark, equals signs and ampersand become
                   // %2F, %3F, %3D and %26, so list stays part of the referer instead of becoming
                   // a parameter of /redirect. The index is in the thumbnail's link but not in
                   // this one.
                   r.preferences().automatic_instance_redirect = true;
                   return render(r, playlist_video());
                 },
                 {{"string(//div[@class='icon-buttons']/a[3]/@href)",
                   "/redirect?referer=%2Fwatch%3Fv%3Dabcdefghijk%26list%3DPVPLone"},
                  {"string(//div[@class='thumbnail']/a/@href)", "/watch?v=abcdefghijk&list=PVPLone&index=987654321"}},
                 {}},
        CardCase{"PremiereInTheFuture",
                 [](Request& r) {
                   auto video = search_video();
                   // The extra half hour keeps the text steady: with exactly 3 hours, the time
                   // that passes before rendering would already leave less than 3. The premiere
                   // line takes the place of the age, although the video also has a publishing
                   // time.
                   video.premiere_timestamp = Pavona::current_time() + 3h + 30min;
                   return render(r, video);
                 },
                 {{"string(//div[@class='flex-left']/p[@class='video-data'])", "Premieres in 3 hours"}},
                 {{"//p[contains(., 'Shared')]", 0}}},
        CardCase{"PublishedAMinuteAgoHasNoDateLine",
                 [](Request& r) {
                   auto video = search_video();
                   // At 59 seconds the date paragraph is left out altogether instead of being
                   // written empty, which is why the case counts nodes and compares no string.
                   video.published = Pavona::current_time() - 59s;
                   return render(r, video);
                 },
                 {},
                 {{"//div[@class='flex-left']/p[@class='video-data']", 0}}},
        CardCase{"ChannelVideoWithoutViewsAndLive",
                 [](Request& r) {
                   auto video = channel_video();
                   // The wanted text starts with a no-break space, which stands between the icon
                   // and the word. normalize-space strips ordinary blanks only, so that character
                   // survives and has to be spelled out. Views were never set, so the whole
                   // right-hand block is missing.
                   video.live_now = true;
                   return render(r, video);
                 },
                 {{"normalize-space(//p[@class='length'])", "\u00A0LIVE"}},
                 {{"//p[@class='length']/i[@class='icon ion-ios-play-circle']", 1}, {"//div[@class='flex-right']", 0}}},
        CardCase{"ChannelVideoWithViews",
                 [](Request& r) {
                   auto video = channel_video();
                   // A small number is shown in full, unlike the 1234 of a search result, which is
                   // shortened to 1.2K.
                   video.views = 5;
                   return render(r, video);
                 },
                 {{"string(//div[@class='flex-right']/p)", "5 views"}},
                 {}},
        CardCase{"LivePlaylistEntryShowsLiveOverItsLength",
                 [](Request& r) {
                   auto video = playlist_video();
                   // The entry still has its length of 61 seconds; the live mark must replace 1:01
                   // and not stand beside it.
                   video.live_now = true;
                   return render(r, video);
                 },
                 {{"normalize-space(//p[@class='length'])", "\u00A0LIVE"}},
                 {{"//div[@class='flex-right']", 0}}},
        CardCase{"EmptyUcidShowsTheAuthorUnlinked",
                 [](Request& r) {
                   auto video = search_video();
                   // Without a channel id there is nothing to link to. The name's paragraph then
                   // stands directly in the flex-left block and not inside a link, which is what
                   // the path in this case tells apart.
                   video.ucid.clear();
                   return render(r, video);
                 },
                 {{"string(//div[@class='flex-left']/p[@class='channel-name'])", "Someone"}},
                 {{"//a[starts-with(@href,'/channel/')]", 0}}},
        CardCase{"WatchedVideo",
                 [](Request& r) {
                   auto video = search_video();
                   // A length of 0 hides the length label, yet the watched indicator is still
                   // written and carries the 0 in data-length together with the video's id.
                   video.length_seconds = 0;
                   return watched(r, video);
                 },
                 {{"string(//div[@class='watched-indicator']/@data-length)", "0"},
                  {"string(//div[@class='watched-indicator']/@data-id)", "abcdefghijk"}},
                 {{"//a/div[@class='watched-overlay']", 1}}},
        CardCase{"SignedInWithoutTheVideoWatched",
                 [](Request& r) {
                   // This is the video's id without its last letter, so matching by prefix would
                   // wrongly mark the card as watched.
                   r.sign_in().watched = {"abcdefghij"};
                   return render(r, search_video());
                 },
                 {},
                 {{"//div[@class='watched-overlay']", 0}}},
        CardCase{"ShowWatchedAndAddFormsInThatOrder",
                 [](Request& r) {
                   // Signing in supplies token-1, the csrf token expected in the first input of
                   // the form. The forms' referer is %2F, the encoded root, and not the
                   // /search?q=x this request was made for.
                   r.sign_in();
                   Pavona::Users::state_of(r.context).show_watched = true;
                   Pavona::Users::state_of(r.context).add_playlist_items = std::string{"PVPLtwo"};
                   // Set together with the playlist to add to, which wins: the card has two forms,
                   // mark as watched and then add, and no remove button even though the entry
                   // belongs to PVPLone.
                   Pavona::Users::state_of(r.context).remove_playlist_items = std::string{"PVPLone"};
                   return render(r, playlist_video());
                 },
                 {{"string(//form[1]/@action)", "/watch_ajax?action=mark_watched&id=abcdefghijk&referer=%2F"},
                  {"string(//form[2]/@action)",
                   "/playlist_ajax?action=add_video&video_id=abcdefghijk&playlist_id=PVPLtwo&referer=%2F"},
                  {"string(//form[1]/input[1]/@value)", "token-1"},
                  {"string(//form[2]/button/@data-plid)", "PVPLtwo"},
                  {"string(//form[1]/button/@data-onclick)", "mark_watched"}},
                 {{"//div[@class='top-left-overlay']/form", 2}, {"//button[@data-onclick='remove_playlist_item']", 0}}},
        CardCase{"RemoveFormOnlyForPlaylistEntries",
                 [](Request& r) {
                   // Nobody is signed in here, so the form is written with an empty csrf token.
                   // The entry's index serves twice, as set_video_id in the action and as
                   // data-index on the button.
                   Pavona::Users::state_of(r.context).remove_playlist_items = std::string{"PVPLone"};
                   return render(r, playlist_video());
                 },
                 {{"string(//form/@action)",
                   "/playlist_ajax?action=remove_video&set_video_id=987654321&playlist_id=PVPLone&referer=%2F"},
                  {"string(//form/button/@data-index)", "987654321"},
                  {"string(//form/input[@name='csrf_token']/@value)", ""}},
                 {{"//form", 1}}},
        CardCase{"RemoveFormNotOnSearchResults",
                 [](Request& r) {
                   // The same state that gives a playlist entry its remove form must do nothing
                   // here: a search result has no place in a playlist to be removed from.
                   Pavona::Users::state_of(r.context).remove_playlist_items = std::string{"PVPLone"};
                   return render(r, search_video());
                 },
                 {},
                 {{"//form", 0}}},
        CardCase{"ShowWatchedFalseIsOff",
                 [](Request& r) {
                   // Other cases leave this unset; an explicit false must have the same result, so
                   // the value counts and not merely that one is present.
                   Pavona::Users::state_of(r.context).show_watched = false;
                   return render(r, search_video());
                 },
                 {},
                 {{"//form", 0}}},
        CardCase{"Channel",
                 [](Request& r) { return render(r, search_channel()); },
                 {{"string(//center/img/@src)", "/ggpht/abc=s176-c-k?x=1"},
                  {"string(//center/img/@style)", "width:56.25%"},
                  {"string(//p[@class='channel-name'])", "A channel"},
                  {"string(//h5)", "bold words"},
                  {"string(//div[@class='h-box']/p[1])", "1,234,567 subscribers"},
                  {"string(//div[@class='h-box']/p[2])", "42 videos"}},
                 {{"//h5/b", 1}, {"//div[@class='h-box']/p", 2}}},
        CardCase{"ChannelWithHandle",
                 [](Request& r) {
                   auto channel = search_channel();
                   // The handle takes the place of the video count: the channel still has its 42
                   // videos, but no paragraph may mention them.
                   channel.channel_handle = "@handle";
                   return render(r, channel);
                 },
                 {{"string(//div[@class='h-box']/p[@class='channel-name'])", "@handle"}},
                 {{"//p[contains(., 'videos')]", 0}}},
        CardCase{"AutoGeneratedChannelWithoutHandle",
                 [](Request& r) {
                   auto channel = search_channel();
                   // Drops the video count without putting a handle there; the subscriber count
                   // stays.
                   channel.auto_generated = true;
                   return render(r, channel);
                 },
                 {},
                 {{"//p[contains(., 'videos')]", 0}, {"//p[contains(., 'subscribers')]", 1}}},
        CardCase{"Playlist",
                 [](Request& r) {
                   // The picture is served from the local /vi path: the host goes, while the path
                   // and the query with sqp are kept. The count of 1500 is written with a
                   // thousands separator, not shortened like the views.
                   return render(r, search_playlist("PL123", "https://i.ytimg.com/vi/xyz/hqdefault.jpg?sqp=1"));
                 },
                 {{"string(//div[@class='thumbnail']/a/@href)", "/playlist?list=PL123"},
                  {"string(//img/@src)", "/vi/xyz/hqdefault.jpg?sqp=1"},
                  {"string(//p[@class='length'])", "1,500 videos"},
                  {"string(//a[@href='/channel/UCowner']/p)", "Owner"}},
                 {}},
        CardCase{"MixEntryLinksToItsVideoWithinTheMix",
                 [](Request& r) {
                   // Both options are on, so the result shows which one applies to a mix entry:
                   // the mark-watched button appears and the remove button does not. The rdid is
                   // in the thumbnail, title and listen links alike.
                   Pavona::Users::state_of(r.context).show_watched = true;
                   Pavona::Users::state_of(r.context).remove_playlist_items = std::string{"PVPLone"};
                   return render(r, mix_video());
                 },
                 {{"string(//div[@class='thumbnail']/a/@href)", "/watch?v=abcdefghijk&list=RDabcdefghijk"},
                  {"string(//div[@class='video-card-row']/a/@href)", "/watch?v=abcdefghijk&list=RDabcdefghijk"},
                  {"string(//div[@class='video-card-row']/a/p)", "In the mix"},
                  {"string(//p[@class='length'])", "1:02:05"},
                  {"string(//div[@class='icon-buttons']/a[2]/@href)", "/watch?v=abcdefghijk&list=RDabcdefghijk&listen=1"},
                  {"string(//a[@href='/channel/UCsomeone']/p[@class='channel-name'])", "Someone"}},
                 // No date line, no views, and no remove form: the mix is no playlist of the server.
                 {{"//p[@class='video-data']", 0},
                  {"//div[@class='flex-right']", 0},
                  {"//button[@data-onclick='remove_playlist_item']", 0},
                  {"//button[@data-onclick='mark_watched']", 1}}},
        CardCase{"PlaylistEntryOrItsParseErrorAsOneRecord",
                 [](Request& r) {
                   Pavona::Users::state_of(r.context).remove_playlist_items = std::string{"PVPLone"};
                   using Entry = std::variant<Pavona::PlaylistVideo, Pavona::MixVideo>;
                   Pavona::Html::Writer out;
                   // Both entries are written with one set of options into one writer, each as a
                   // variant. The remove form must still follow the type held inside: one button
                   // for the playlist video, none for the mix video.
                   const CardOptions options = card_options(r.context, "en-US");
                   for (const Entry& entry : std::vector<Entry>{playlist_video(), mix_video()})
                     Pavona::Frontend::write_item_card(out, options, entry);
                   return parse("<html><body>" + out.str() + "</body></html>");
                 },
                 {{"string(//button[@data-onclick='remove_playlist_item']/@data-index)", "987654321"},
                  {"string((//div[@class='video-card-row']/a)[2]/@href)", "/watch?v=abcdefghijk&list=RDabcdefghijk"}},
                 {{"/html/body/div[@class='pure-u-1 pure-u-md-1-4']", 2},
                  {"//button[@data-onclick='remove_playlist_item']", 1}}},
        CardCase{"MixLinksToTheVideoOfItsThumbnail",
                 [](Request& r) { return render(r, search_playlist("RDxyz", "/vi/abc/hqdefault.jpg")); },
                 {{"string(//div[@class='thumbnail']/a/@href)", "/mix?list=RDxyz&continuation=abc"},
                  {"string(//img/@src)", "/vi/abc/hqdefault.jpg"}},
                 {}},
        CardCase{"MixWithoutThumbnail",
                 [](Request& r) { return render(r, search_playlist("RDxyz", std::nullopt)); },
                 {{"string(//div[@class='thumbnail']/a/@href)", "/mix?list=RDxyz&continuation=-----------"},
                  {"string(//img/@src)", "/"}},
                 {}},
        CardCase{"LocalPlaylistHasNoChannelLinkOrMark",
                 [](Request& r) {
                   static const Pavona::PavonaPlaylist playlist = [] {
                     // No ucid is set, so the author appears as plain text without a channel link.
                     // The card also has no icon of any kind, which rules out the verified mark
                     // and the icon links.
                     Pavona::PavonaPlaylist mine;
                     mine.title = "Mine";
                     mine.id = "PVPLmine";
                     mine.author = "me@example.com";
                     mine.video_count = 3;
                     return mine;
                   }();
                   return render(r, Pavona::Frontend::LocalPlaylistCard{playlist, std::nullopt});
                 },
                 {{"string(//div[@class='flex-left']/p[@class='channel-name'])", "me@example.com"},
                  {"string(//div[@class='thumbnail']/a/@href)", "/playlist?list=PVPLmine"}},
                 {{"//a[starts-with(@href,'/channel/')]", 0}, {"//i", 0}}},
        CardCase{"HashtagWithoutCounts",
                 [](Request& r) { return render(r, search_hashtag(0, 0)); },
                 {{"string(//div[@class='flex-left']/a/@href)", "/hashtag/news"},
                  {"string(//center/img/@src)", "/hashtag.svg"}},
                 {{"//div[@class='video-card-row'][2]/*", 0}, {"//div[@class='video-card-row'][3]/*", 0},
                  {"//div[@class='video-card-row']", 3}}},
        CardCase{"HashtagWithCounts",
                 [](Request& r) { return render(r, search_hashtag(12000, 3)); },
                 {{"string(//div[@class='video-card-row'][2]/p)", "12,000 videos"},
                  {"string(//div[@class='video-card-row'][3]/p)", "3 channels"}},
                 {}},
        CardCase{"CategoryIsAnEmptyCard",
                 [](Request& r) {
                   // A category gets the two outer divs of a card and nothing in them, so it still
                   // fills one place in the grid.
                   return render(r, Pavona::ListingItem{std::make_shared<Pavona::Category>()});
                 },
                 {},
                 {{kCard, 1}, {kCard + "/*", 0}}},
        CardCase{"ParseErrorShowsTheReport",
                 [](Request& r) {
                   // make_exception_ptr wraps the error without throwing it. Its message contains
                   // something that looks like an element: it must be readable in the report's
                   // text, while no renderer element may exist in the parsed page.
                   return render(r, Pavona::ProblematicTimelineItem(
                                        std::make_exception_ptr(std::runtime_error("bad <renderer>"))));
                 },
                 {},
                 {{"//div[@class='error-card']/div[@class='explanation']/h4", 1},
                  {"//pre[@class='error-issue-template'][contains(., 'bad <renderer>')]", 1},
                  {"//renderer", 0}}},
        CardCase{"ThinModeVideo",
                 [](Request& r) {
                   // The video is watched, but the overlay is left out along with the picture it
                   // would cover. The corner overlays stay, so the length is still shown over the
                   // placeholder.
                   r.sign_in().watched = {"abcdefghijk"};
                   return thin(r, search_video());
                 },
                 {},
                 {{"//img", 0}, {"//div[@class='thumbnail']/div[@class='thumbnail-placeholder']", 1},
                  {"//div[@class='watched-overlay']", 0}, {"//div[@class='top-left-overlay']", 1},
                  {"//div[@class='bottom-right-overlay']/p", 1}}},
        CardCase{"ThinModeChannel",
                 [](Request& r) { return thin(r, search_channel()); },
                 {{"string(//div[@class='thumbnail-placeholder']/@style)", "width:56.25%"}},
                 {{"//img", 0}, {"//p[@class='channel-name']", 1}}},
        CardCase{"ThinModeHashtag",
                 [](Request& r) { return thin(r, search_hashtag(1, 1)); },
                 {{"string(//div[@class='thumbnail-placeholder']/@style)", "width:56.25%"}},
                 {{"//img", 0}}},
        CardCase{"ThinModePlaylist",
                 [](Request& r) { return thin(r, search_playlist("PL1", "/vi/a/b.jpg")); },
                 {},
                 {{"//img", 0}, {"//div[@class='thumbnail-placeholder'][not(@style)]", 1},
                  {"//div[@class='bottom-right-overlay']/p", 1}}}),
    [](const auto& info) { return info.param.name; });

// What a list's cards share follows the locale of the options they are written with: a list
// written after one in another locale, with what that one kept, shows its own locale's texts
// (counts of every plural form, ages, the live mark).
TEST_F(ItemCard, AListAfterOneInAnotherLocaleHasItsOwnTexts) {
  Request r("/search");
  std::vector<Pavona::ListingItem> items;
  // The numbers take different plural forms in Russian: 1 and 21 share one, 3 has another and 5 a
  // third, whereas English treats 21 like 5. The last one is long enough to be shortened. A form
  // kept from the wrong locale would therefore show in at least one card.
  for (std::int64_t views : {1, 3, 5, 21, 1234567}) {
    auto video = search_video();
    video.views = views;
    items.emplace_back(video);
  }
  auto live = search_video();
  live.badges = Pavona::VideoBadges::LiveNow;
  items.emplace_back(live);
  items.emplace_back(search_channel());
  items.emplace_back(search_playlist("PL1", "/vi/a/b.jpg"));
  // Writes the whole list with one set of options, so what the options keep in their memo is
  // filled by the earlier cards and used by the later ones.
  auto cards = [&](const CardOptions& options) {
    Pavona::Html::Writer out;
    for (const Pavona::ListingItem& item : items) Pavona::Frontend::write_item_card(out, options, item);
    return out.str();
  };
  // English and Russian run in both orders, because something kept wrongly might show in one
  // direction only.
  for (const auto& [first, second] : {std::pair{"en-US", "ru"}, {"ru", "en-US"}, {"fr", "ar"}}) {
    const CardOptions before = card_options(r.context, first);
    // This has to run before the memo is handed over: writing the cards is what fills it, and an
    // unused memo would test nothing.
    const std::string first_cards = cards(before);
    CardOptions after = card_options(r.context, second);
    // Gives the second locale's options what the first list kept. Entries that belong to the first
    // locale must not be used from here on.
    after.memo = before.memo;
    // The wanted side gets fresh options for the same locale, which have seen none of the first
    // list's cards.
    EXPECT_EQ(cards(after), cards(card_options(r.context, second))) << first << " then " << second;
    // Guards the check above: if both locales gave the same markup, equal output would not show
    // that the texts had changed.
    EXPECT_NE(cards(after), first_cards) << first << " then " << second;
  }
}

// The cards of a list share what they can from card to card; each must still be the card
// written on its own, whatever the cards before it showed.
struct ListCase {
  std::string name;
  std::function<void(Request&)> set_up;
};

class CardList : public ItemCard, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CardList, EachCardAsIfAlone) {
  Request r("/feed/subscriptions");
  // Runs before card_options reads the request below; a change made after that could be missed.
  GetParam().set_up(r);

  // Differs from the base video in id, channel, age, length and views, so a value carried over
  // from the card before it would change the output.
  auto older = search_video();
  older.id = "zyxwvutsrqp";
  older.ucid = "UCother";
  older.published = Pavona::current_time() - 24h * 400;
  older.length_seconds = 3725;
  older.views = 5;
  auto live = search_video();
  // The length stays at 61 seconds here, so the live mark has to win over a label that earlier
  // cards in the list have already shown as 1:01.
  live.badges = Pavona::VideoBadges::LiveNow;
  live.views = 0;
  auto fresh = search_video();
  // Neither a date line nor a length: these parts must vanish even though the cards before it had
  // them.
  fresh.published = Pavona::current_time() - 10s;
  fresh.length_seconds = 0;
  auto unlisted = playlist_video();
  // Covers an entry without a playlist id and with a negative index, written right after an
  // ordinary playlist entry.
  unlisted.plid.clear();
  unlisted.index = -3;
  auto upload = channel_video();
  // Has views, while the plain channel video added after it has none, so a count left over from
  // this card would be noticed.
  upload.views = 1234;
  // The order matters. The same video comes twice in a row, where sharing is easiest, and again at
  // the end, after other kinds of cards. The two RDxyz playlists differ in their thumbnail alone,
  // yet their links differ too, so the id by itself is not enough to recognise a card's link.
  const std::vector<Pavona::ListingItem> items{search_video(),
                                               search_video(),
                                               older,
                                               live,
                                               fresh,
                                               search_channel(),
                                               search_playlist("PL1", "/vi/a/b.jpg"),
                                               search_playlist("RDxyz", std::nullopt),
                                               search_playlist("RDxyz", "/vi/abc/hqdefault.jpg"),
                                               search_video()};

  const CardOptions options = card_options(r.context, "en-US");
  Pavona::Html::Writer list;
  std::string alone;
  // Writes the entry twice: into the shared list, with options that remember earlier cards, and
  // into a writer of its own. It takes any entry type, because playlist, mix and channel entries
  // are passed as themselves and not as list items.
  auto add = [&](const auto& entry) {
    Pavona::Frontend::write_item_card(list, options, entry);
    CardOptions own = options;
    // Drops what the shared options have kept, on the copy only; the list goes on with its own
    // memo.
    own.memo.reset();
    Pavona::Html::Writer out;
    Pavona::Frontend::write_item_card(out, own, entry);
    alone += out.str();
  };
  for (const Pavona::ListingItem& item : items) add(item);
  add(playlist_video());
  add(unlisted);
  add(mix_video());
  add(upload);
  add(channel_video());
  add(search_video());
  // Compares the bytes and not a parsed page, so a difference in spacing or attribute order fails
  // as well.
  EXPECT_EQ(list.str(), alone);
}

INSTANTIATE_TEST_SUITE_P(Options, CardList,
                         ::testing::Values(ListCase{"Anonymous", [](Request&) {}},
                                           ListCase{"MarkWatched",
                                                    [](Request& r) {
                                                      // This is the id that most of the videos in the list
                                                      // share; the older one has another, so watched and
                                                      // unwatched cards alternate.
                                                      r.sign_in().watched = {"abcdefghijk"};
                                                      Pavona::Users::state_of(r.context).show_watched = true;
                                                    }},
                                           ListCase{"AddToPlaylist",
                                                    [](Request& r) {
                                                      r.sign_in();
                                                      Pavona::Users::state_of(r.context).add_playlist_items =
                                                          "IVPLmine";
                                                    }},
                                           ListCase{"RemoveFromPlaylist",
                                                    [](Request& r) {
                                                      r.sign_in();
                                                      // Affects playlist entries alone, so cards with and
                                                      // without the remove form stand in one list.
                                                      Pavona::Users::state_of(r.context).remove_playlist_items =
                                                          "IVPLmine";
                                                      // Adds the redirect link, whose encoded address
                                                      // differs from video to video, to the parts that
                                                      // must not be carried over.
                                                      r.preferences().automatic_instance_redirect = true;
                                                    }},
                                           ListCase{"ThinMode", [](Request& r) { r.preferences().thin_mode = true; }}),
                         [](const auto& info) { return info.param.name; });

// Texts of the platform and values of the request come back as the same text.
class HostileCard : public ItemCard, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileCard, TextsStayText) {
  const std::string& hostile = GetParam();
  Request r("/search");
  r.sign_in();
  // Has to follow sign_in, which sets a token itself.
  Pavona::Users::state_of(r.context).csrf_token = hostile;
  // Brings up the add form, the one form on these cards. It is where the token and the playlist id
  // are written, so without it both checks at the end would find nothing.
  Pavona::Users::state_of(r.context).add_playlist_items = hostile;

  auto video = search_video();
  video.title = hostile;
  video.author = hostile;
  video.ucid = hostile;
  video.id = hostile;
  auto channel = search_channel();
  channel.author = hostile;
  channel.channel_handle = hostile;
  channel.ucid = hostile;
  // The value serves as the thumbnail address too, so it also passes through the code that
  // rewrites picture links.
  auto playlist = search_playlist(hostile, hostile);
  playlist.title = hostile;
  playlist.author = hostile;
  auto hashtag = search_hashtag(1, 1);
  // The hashtag's url stays /hashtag/news, and the check below uses it to find this title.
  hashtag.title = hostile;
  auto mixed = mix_video();
  mixed.title = hostile;
  mixed.author = hostile;
  mixed.id = hostile;
  mixed.rdid = hostile;

  Pavona::Html::Writer out;
  const CardOptions options = card_options(r.context, "en-US");
  for (const Pavona::ListingItem& item : std::vector<Pavona::ListingItem>{video, channel, playlist, hashtag})
    Pavona::Frontend::write_item_card(out, options, item);
  // Written apart from the others, as its own type, and last, so its title is the final one in the
  // document.
  Pavona::Frontend::write_item_card(out, options, mixed);
  const auto doc = parse("<html><body>" + out.str() + "</body></html>");

  // One for each entry: video, channel, playlist, hashtag and mix. They must be direct children of
  // body, so a value that closed a div early or opened an element around a later card would change
  // the count.
  EXPECT_EQ(count(doc, "/html/body/div[@class='pure-u-1 pure-u-md-1-4']"), 5u);
  EXPECT_EQ(doc.xpath_string("string((//div[@class='video-card-row']/a/p)[last()])"), hostile);
  EXPECT_EQ(count(doc, "//script | //x-evil | //*[@onmouseover or @onerror]"), 0u);
  // Excuses the pictures the cards write themselves: thumbnails, the hashtag icon and channel
  // pictures. Any other img could only come from one of the values.
  EXPECT_EQ(
      count(doc, "//img[not(@class='thumbnail') and not(@src='/hashtag.svg') and not(starts-with(@src,'/ggpht'))]"),
      0u);
  // The string value of several nodes is that of the first in document order, here the title of
  // the video card; the check with last() above covers the mix.
  EXPECT_EQ(doc.xpath_string("string(//div[@class='video-card-row']/a/p)"), hostile);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='flex-left']/a/p[@class='channel-name'])"), hostile);
  // The handle is a paragraph directly in the box, which sets it apart from the channel names that
  // stand inside links.
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/p[@class='channel-name'])"), hostile);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='flex-left']/a[@href='/hashtag/news'])"), hostile);
  EXPECT_EQ(doc.xpath_string("string(//form/input[@name='csrf_token']/@value)"), hostile);
  EXPECT_EQ(doc.xpath_string("string(//form/button/@data-plid)"), hostile);
  // Ids go into links form-encoded: nothing of them ends the path or adds a parameter.
  for (const std::string& href : PageTest::attributes(doc, "//a/@href/..", "href")) {
    // Each value holds a quote or an angle bracket, which encoding changes, so finding it
    // unchanged in a link means that an id went in as it was.
    EXPECT_EQ(href.find(hostile), std::string::npos) << href;
  }
}

// The fourth value puts the five characters that get escaped into one text; the others are shaped
// to end an attribute or element, or to start a new one.
INSTANTIATE_TEST_SUITE_P(Texts, HostileCard,
                         ::testing::Values("\"><script>alert(1)</script>", "' onmouseover='alert(1)",
                                           "</p></div><x-evil>", "a&b<c>'d\"", "<img src=x onerror=alert(1)>"));

}  // namespace
