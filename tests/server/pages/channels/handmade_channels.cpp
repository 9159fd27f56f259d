/*
 * Builds a fixed set of request and answer pairs that stand in for the platform when the channel
 * pages are tested. Small helpers form two layers: some write JSON fragments as text (entries, tab
 * lists, posts), others pair a finished body with the request it answers. handmade_exchanges()
 * joins the two layers, channel by channel, into one list. Requests are built with the server's
 * own token and params functions wherever it has them, so a pair follows those functions when they
 * change. The fragments are spliced as plain strings, so each helper's brackets and commas must
 * fit its callers.
 */
#include "tests/server/pages/channels/handmade_channels.hpp"

#include "lib/json/parse.hpp"
#include "server/content/channels/community_cursor.hpp"
#include "server/content/channels/other_tabs.hpp"
#include "server/content/channels/tabs.hpp"
#include "server/content/comments/comment_tokens.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "tests/server/content/search/recorded_platform.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <utility>

namespace ChannelPagesTest {
namespace {

namespace json = boost::json;
using TestSupport::PlatformExchange;
namespace Tabs = Pavona::Channel::Tabs;

// The params with which the server asks for the podcasts, releases, courses, related-channels
// and posts tabs.
constexpr const char* kPodcasts = "Eghwb2RjYXN0c_IGBQoDugEA";
constexpr const char* kReleases = "EghyZWxlYXNlc_IGBQoDsgEA";
// The %3D endings are part of the value: browse() writes the string into the JSON body unchanged,
// with no percent-decoding.
constexpr const char* kCourses = "Egdjb3Vyc2Vz8gYFCgPCAQA%3D";
constexpr const char* kRelated = "EghjaGFubmVscw%3D%3D";
constexpr const char* kPosts = "EgVwb3N0c_IGBAoCSgA%3D";

// Gives a complete JSON string literal, with its surrounding quotes and with quotes and control
// characters escaped. Callers therefore add no quotes of their own around it. Ids, tokens and tab
// titles don't pass through here: they are pasted in raw, so they must hold nothing that JSON
// needs escaped.
std::string quoted(const std::string& text) { return json::serialize(json::value(text)); }

// The counter is static, so it runs on over calls, also when the whole list is built twice in one
// process: each exchange gets a file name of its own, from "1.json" on. The answer is labelled as
// JSON whatever it holds, even when it is empty.
PlatformExchange exchange(TestSupport::PlatformRequest request, std::string answer, int status = 200) {
  static int serial = 0;
  PlatformExchange e;
  e.case_name = "handmade";
  e.file_name = std::to_string(++serial) + ".json";
  e.request = std::move(request);
  e.response.status = status;
  e.response.headers = {{"content-type", "application/json; charset=UTF-8"}};
  e.response.body = std::move(answer);
  return e;
}

// With empty params the member is left out of the body altogether, not sent as "". That is the
// form of a channel's first request, which names only the browse id.
PlatformExchange browse(const std::string& id, const std::string& params, std::string answer, int status = 200) {
  json::object body;
  body["browseId"] = id;
  if (!params.empty()) body["params"] = params;
  return exchange(ContentTest::api_request("/youtubei/v1/browse", std::move(body)), std::move(answer), status);
}

// A request for a continuation: the body names the token alone, without a browse id, so the token
// by itself tells one such request from another.
PlatformExchange page(const std::string& token, std::string answer, int status = 200) {
  json::object body;
  body["continuation"] = token;
  return exchange(ContentTest::api_request("/youtubei/v1/browse", std::move(body)), std::move(answer), status);
}

PlatformExchange resolve(const std::string& url, std::string answer, int status = 200) {
  json::object body;
  body["url"] = url;
  return exchange(ContentTest::api_request("/youtubei/v1/navigation/resolve_url", std::move(body)), std::move(answer),
                  status);
}

// A plain GET with a null body, in contrast to the API requests above. exchange() has already set
// the JSON content type, so the headers are replaced as a whole here.
PlatformExchange web_page(const std::string& target, std::string html) {
  PlatformExchange e = exchange({"GET", "https://www.youtube.com" + target, json::value()}, std::move(html));
  e.response.headers = {{"content-type", "text/html; charset=utf-8"}};
  return e;
}

std::string video(const std::string& id, const std::string& title) {
  return R"({"richItemRenderer":{"content":{"videoRenderer":{"videoId":")" + id + R"(","title":{"simpleText":)" +
         quoted(title) + "}}}}}";
}
// The count is split into two runs, "3" and " videos", so a reader has to join or pick among them.
// The title goes through quoted() and may carry markup, the id may not.
std::string playlist(const std::string& id, const std::string& title) {
  return R"({"gridPlaylistRenderer":{"playlistId":")" + id + R"(","title":{"runs":[{"text":)" + quoted(title) +
         R"(}]},"videoCountText":{"runs":[{"text":"3"},{"text":" videos"}]},)"
         R"("thumbnail":{"thumbnails":[{"url":"https://i.ytimg.com/vi/normalvid01/hqdefault.jpg"}]}}})";
}
std::string channel_entry(const std::string& id, const std::string& name) {
  return R"({"gridChannelRenderer":{"channelId":")" + id + R"(","title":{"runs":[{"text":)" + quoted(name) +
         R"(}]},"thumbnail":{"thumbnails":[{"url":"https://yt3.ggpht.com/related=s88"}]},)"
         R"("subscriberCountText":{"simpleText":"3.4K subscribers"}}})";
}
// An entry that goes in the same list as the videos, after them: its token is the one that page()
// must be given for the answer that follows.
std::string more(const std::string& token) {
  return R"({"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":")" + token +
         R"("}}}})";
}

// `entries` is the inside of a JSON array: entries joined with commas by the caller, without
// brackets. An empty string gives a valid tab with an empty list.
std::string grid(const std::string& entries) {
  return R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"selected":true,"content":)"
         R"({"richGridRenderer":{"contents":[)" +
         entries + "]}}}}]}}}";
}
// The shape of a later page: entries to append, with no tabs around them. `entries` follows the
// same rule as in grid().
std::string appended(const std::string& entries) {
  return R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[)" + entries + "]}}]}";
}

// Returns a bare "contents" member, not an object, so the caller supplies the braces around it and
// the comma before it. The first title is the selected tab: for "Home" and "Videos", only "Home"
// gets "selected":true. With no titles the list of tabs is empty.
std::string tab_list(const std::vector<std::string>& titles) {
  std::string tabs;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i) tabs += ",";
    tabs += R"({"tabRenderer":{"title":")" + titles[i] + "\"" + (i == 0 ? R"(,"selected":true)" : "") + "}}";
  }
  return R"("contents":{"twoColumnBrowseResultsRenderer":{"tabs":[)" + tabs + "]}}";
}

// A channel with metadata: name, avatar, banner, description, subscribers and pronouns.
std::string channel(const std::string& ucid, const std::string& name, const std::vector<std::string>& tabs) {
  // `name` is used three times, as title, description and pronouns, so one hostile name tests all
  // three places. `ucid` is also worked into the avatar and banner addresses, which makes the
  // pictures differ from channel to channel.
  return R"({"metadata":{"channelMetadataRenderer":{"title":)" + quoted(name) + R"(,"externalId":")" + ucid +
         R"(","channelUrl":"https://www.youtube.com/channel/)" + ucid +
         R"(","avatar":{"thumbnails":[{"url":"https://yt3.ggpht.com/avatar-)" + ucid +
         R"(=s88-c-k"}]},)"
         R"("description":)" +
         quoted(name) +
         R"(}},)"
         R"("header":{"pageHeaderRenderer":{"content":{"pageHeaderViewModel":{)"
         R"("banner":{"imageBannerViewModel":{"image":{"sources":[{"url":"https://yt3.ggpht.com/banner-)" +
         ucid +
         R"(=w1060-fcrop64"}]}}},)"
         R"("metadata":{"contentMetadataViewModel":{"metadataRows":[{"metadataParts":[{"text":{"content":"@handle"}},)"
         R"({"text":{"content":"1.23K subscribers"}}]},{"metadataParts":[{"text":{"content":)" +
         quoted(name) +
         R"(},"tooltip":"Pronouns"}]}]}}}}}},)"
         R"("microformat":{"microformatDataRenderer":{"familySafe":true}},)" +
         tab_list(tabs) + "}";
}

// A post of `ucid` by the id `id`; `reply_button` is its action buttons' reply button member
// (with its leading comma), "" for none.
std::string post(const std::string& ucid, const std::string& id, const std::string& reply_button) {
  // The author's name and the text are hostile in every post, whichever channel it belongs to. The
  // reply button lands right after the closed likeButton member, inside the same object, which is
  // why it must bring its own comma.
  return R"({"backstagePostThreadRenderer":{"post":{"backstagePostRenderer":{"postId":")" + id +
         R"(","authorText":{"runs":[{"text":)" + quoted(kHostileText) +
         R"(}]},"authorEndpoint":{"browseEndpoint":{"browseId":")" + ucid +
         R"("},"commandMetadata":{"webCommandMetadata":{"url":"/@handle"}}},)"
         R"("authorThumbnail":{"thumbnails":[{"url":"https://yt3.ggpht.com/avatar=s48-c-k"}]},)"
         R"("contentText":{"runs":[{"text":)" +
         quoted(kHostileText) +
         R"(}]},)"
         R"("publishedTimeText":{"runs":[{"text":"2 days ago"}]},)"
         R"("actionButtons":{"commentActionButtonsRenderer":{"likeButton":{"toggleButtonRenderer":)"
         R"({"accessibilityData":{"accessibilityData":{"label":"12 likes"}}}})" +
         reply_button + "}}}}}}";
}

// Built during static initialisation. The strings it needs are inline variables of the header
// included above, so they are initialised before it.
const std::string kPost = post(kNormal, kPostId, "");

// Despite its name, `post` is the inside of an array: one post, several joined with commas, or an
// entry of another kind such as a messageRenderer.
std::string posts_answer(const std::string& post) {
  return R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"selected":true,"content":)"
         R"({"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
         post + "]}}]}}}}]}}}";
}

std::string resolved_channel(const std::string& ucid) {
  return R"({"endpoint":{"browseEndpoint":{"browseId":")" + ucid + R"("}}})";
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. A null reply_text stands for a button without text and must be tested before it is made a
// string. Null and "0" both expect "View 0 replies", and the short "1.2K" expects the written-out
// "1,200".
const std::vector<CountedPost>& counted_posts() {
  static const std::vector<CountedPost> posts = {{"UgkxCountedNone", nullptr, "View 0 replies"},
                                                 {"UgkxCountedZero", "0", "View 0 replies"},
                                                 {"UgkxCountedOne1", "1", "View 1 reply"},
                                                 {"UgkxCountedMany", "3", "View 3 replies"},
                                                 {"UgkxCountedK123", "1.2K", "View 1,200 replies"}};
  return posts;
}

// The same call that builds the "last" playlists requests in handmade_exchanges(), so the value
// matches theirs.
std::string playlists_params_last() { return std::string(Pavona::channel_playlists_params("last")); }

// Each call returns a new list that the caller owns and may change: the post comments test, for
// one, removes an exchange and puts recorded comments in its place.
std::vector<PlatformExchange> handmade_exchanges() {
  std::vector<PlatformExchange> all;
  const auto add = [&all](PlatformExchange e) { all.push_back(std::move(e)); };

  // The normal channel, every text hostile, with every tab the pages show.
  add(browse(
      kNormal, "",
      channel(kNormal, kHostileText, {"Videos", "Shorts", "Live", "Podcasts", "Playlists", "Posts", "Channels"})));
  // All three sort orders get the same two videos and the same next token, so they share the later
  // pages added below. The shorts and livestreams tabs have one entry each and no further page.
  for (const char* sort : {"newest", "oldest", "popular"}) {
    add(page(Tabs::make_initial_videos_ctoken(kNormal, sort),
             grid(video(kNormalVideos[0], kHostileText) + "," + video(kNormalVideos[1], kHostileText) + "," +
                  more("normal-page-2"))));
    add(page(Tabs::channel_ctoken_wrap(kNormal, Tabs::shorts_tab(sort)), grid(video("normalshort", kHostileText))));
    add(page(Tabs::channel_ctoken_wrap(kNormal, Tabs::livestreams_tab(sort)),
             grid(video("normalstrea", kHostileText))));
  }
  // The chain of pages: page 2 brings the third video and names page 3, which brings "normalvid04"
  // and names kNextToken. No exchange in this list answers kNextToken, so the chain ends there.
  add(page("normal-page-2", appended(video(kNormalVideos[2], kHostileText) + "," + more("normal-page-3"))));
  add(page("normal-page-3", appended(video("normalvid04", kHostileText) + "," + more(kNextToken))));
  // A video is mixed in with the playlist, so the tab holds an entry of a kind that doesn't belong
  // there. The podcasts and related-channels answers do the same, the podcasts with the stray
  // entry first.
  for (const char* sort : {"last", "oldest", "newest"}) {
    add(browse(kNormal, std::string(Pavona::channel_playlists_params(sort)),
               grid(playlist("PLnormal1", kHostileText) + "," + video("notaplaylis", "A video"))));
  }
  add(browse(kNormal, kPodcasts, grid(video("notapodcast", "A video") + "," + playlist("PLpodcast1", kHostileText))));
  // A tab that exists but has no entries.
  add(browse(kNormal, kReleases, grid("")));
  add(browse(kNormal, kCourses, grid(playlist("PLcourse01", kHostileText))));
  add(browse(kNormal, kRelated,
             grid(channel_entry("UCrelatedrelatedrelated1", kHostileText) + "," + video("notachannel", "A video"))));
  add(browse(kNormal, kPosts, posts_answer(kPost)));
  add(browse("FEpost_detail", Pavona::community_post_params(kNormal, kPostId), posts_answer(kPost)));
  // The body is the same as for kPostId, so the post inside still carries the id kPostId although
  // kOtherPostId was asked for.
  add(browse("FEpost_detail", Pavona::community_post_params(kNormal, kOtherPostId), posts_answer(kPost)));
  // The post has no comments yet.
  add(page(Pavona::Comments::community_post_comments_token(kPostId, kNormal, "top"),
           R"({"onResponseReceivedEndpoints":[{"reloadContinuationItemsCommand":{"continuationItems":[]}}]})"));
  // The params handed back are those of the post request above, so following this resolution leads
  // to an exchange that is in the list.
  add(resolve("https://www.youtube.com/post/" + kOtherPostId,
              R"({"endpoint":{"browseEndpoint":{"browseId":"FEpost_detail","params":")" +
                  Pavona::community_post_params(kNormal, kOtherPostId) + R"("}}})"));
  add(resolve("https://www.youtube.com/post/" + kBadPostId,
              R"({"error":{"code":400,"message":"Request contains an invalid argument.","status":"INVALID_ARGUMENT"}})",
              400));

  // An auto-generated channel: its videos tab lists its playlists, each title once.
  add(browse(
      kGenerated, "",
      R"({"header":{"interactiveTabbedHeaderRenderer":{"title":{"simpleText":"Generated"},)"
      R"("boxArt":{"thumbnails":[{"url":"https://yt3.ggpht.com/generated=s88"}]},"description":{"simpleText":""}}},)"
      R"("microformat":{"microformatDataRenderer":{"urlCanonical":"https://www.youtube.com/channel/)" +
          kGenerated + R"(","familySafe":true}},)" + tab_list({"Home", "Videos", "Playlists", "Channels"}) + "}"));
  // "Mix A" comes twice under different ids, and a video titled "Mix B" stands before the playlist
  // of that title. The list thus holds both a repeated title and a title first borne by an entry
  // that is no playlist.
  for (const char* sort : {"last", "oldest", "newest"}) {
    add(browse(kGenerated, std::string(Pavona::channel_playlists_params(sort)),
               grid(playlist("PLgeneratA", "Mix A") + "," + video("generatedv1", "Mix B") + "," +
                    playlist("PLgeneratA2", "Mix A") + "," + playlist("PLgeneratB", "Mix B") + "," +
                    playlist("PLgeneratC", "Mix C"))));
  }

  // An age-gated channel: its uploads ("UULF") hold one entry; its shorts and streams lists
  // are not there.
  const std::string uploads = "UULF" + kGated.substr(2);
  // This answer has no channel metadata: the id appears only among the tracking params, and the
  // title and avatar only in the age gate entry. The uploads id above swaps the leading "UC" for
  // "UULF", giving "UULFgatedgatedgatedgated03".
  add(browse(kGated, "",
             R"({"responseContext":{"serviceTrackingParams":[{"params":[{"value":")" + kGated +
                 R"("}]}]},"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"content":)"
                 R"({"sectionListRenderer":{"contents":[{"channelAgeGateRenderer":{"channelTitle":"Gated",)"
                 R"("avatar":{"thumbnails":[{"url":"https://yt3.ggpht.com/gated=s88"}]}}}]}}}}]}}})"));
  add(browse("VL" + uploads, "",
             R"({"sidebar":{"playlistSidebarRenderer":{"items":[{"playlistSidebarPrimaryInfoRenderer":{"title":)"
             R"({"runs":[{"text":"Uploads from Gated"}]},"stats":[{"simpleText":"1 video"}]}}]}}})"));
  // The token is for the uploads list from position 0, which is the index the single entry
  // carries. The video comes as a lockupViewModel, a different shape from what video() writes.
  add(page(
      Pavona::produce_playlist_continuation(uploads, 0),
      R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"selected":true}}]}},)"
      R"("onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[)"
      R"({"lockupViewModel":{"rendererContext":{"commandContext":{"onTap":{"innertubeCommand":{"watchEndpoint":)"
      R"({"videoId":"gatedvideo1","playlistId":")" +
          uploads +
          R"(","index":0}}}}},"metadata":{"lockupMetadataViewModel":{"title":{"content":"Gated video"}}}}}]}}]})"));

  // The move is told in the body of an answer with status 200, not by an HTTP redirect.
  add(browse(kMoved, "",
             R"({"onResponseReceivedActions":[{"navigateAction":{"endpoint":{"browseEndpoint":{"browseId":")" +
                 kMovedTo + R"("}}}}]})"));
  // Also status 200: only the alert says that the channel is missing. kFailing, next, is the
  // opposite case, a 503 with an empty body.
  add(browse(
      kMissing, "",
      R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"simpleText":"This channel does not exist."}}}]})"));
  add(browse(kFailing, "", "", 503));

  // The second page of the videos tab fails: the first stands, with the token of the second.
  add(browse(kSecondFails, "", channel(kSecondFails, "Second fails", {"Videos"})));
  // Only the "newest" order is answered for this channel.
  add(page(Tabs::make_initial_videos_ctoken(kSecondFails, "newest"),
           grid(video("secondfail1", "First") + "," + more("second-fails-p2"))));
  add(page("second-fails-p2", "", 503));
  // The podcasts tab fails on its very first request, while the channel itself still answers.
  add(browse(kSecondFails, kPodcasts, "", 503));

  // Posts whose reply buttons count their replies in each of the platform's ways.
  add(browse(kCounted, "", channel(kCounted, "Counted", {"Videos", "Posts"})));
  std::string counted;
  for (const CountedPost& p : counted_posts()) {
    // Both forms start with the comma that post() expects. For "3" the button holds the text "3";
    // for null its buttonRenderer is an empty object, so the button is there but says nothing.
    const std::string button =
        p.reply_text ? R"(,"replyButton":{"buttonRenderer":{"text":{"simpleText":)" + quoted(p.reply_text) + "}}}"
                     : R"(,"replyButton":{"buttonRenderer":{}})";
    counted += (counted.empty() ? "" : ",") + post(kCounted, p.id, button);
  }
  add(browse(kCounted, kPosts, posts_answer(counted)));

  // A posts tab that answers with a message in place of posts.
  add(browse(kMessage, "", channel(kMessage, "Message", {"Videos", "Posts"})));
  // The message takes the place of a post in the list, in an answer that otherwise looks like a
  // normal posts tab with status 200.
  add(browse(kMessage, kPosts,
             posts_answer(R"({"messageRenderer":{"text":{"simpleText":)" + quoted(kHostileText) + "}}}")));

  // Brand addresses: each names the channel kBrandChannel, but for a video and a refusal.
  std::vector<std::string> brand_paths = {"/c/somename",
                                          "/c/somename/videos",
                                          "/@somehandle",
                                          "/@somehandle/Videos",
                                          "/@somehandle/featured",
                                          "/user/somename?user=n",
                                          "/attribution_link?a=2&u=%2Fwatch%3Fv%3Dx"};
  // These join the paths above. "/@somehandle/videos" is added beside "/@somehandle/Videos": the
  // two differ in case, so each has its own exchange.
  for (const std::string_view tab : {"home", "videos", "shorts", "streams", "podcasts", "releases", "courses",
                                     "playlists", "community", "channels", "about", "posts"}) {
    brand_paths.push_back("/@somehandle/" + std::string(tab));
  }
  for (const std::string& path : brand_paths)
    add(resolve("https://www.youtube.com" + path, resolved_channel(kBrandChannel)));
  // A successful resolution whose endpoint is a video, so it holds no browse id at all. The next
  // one fails with status 404 and an error body.
  add(resolve("https://www.youtube.com/c/avideo", R"({"endpoint":{"watchEndpoint":{"videoId":"abcdefghijk"}}})"));
  add(resolve("https://www.youtube.com/c/refused",
              R"({"error":{"code":404,"message":"Requested entity was not found.","status":"NOT_FOUND"}})", 404));

  // Live pages: the last page answered 200 is the one searched.
  const std::string live_query = "/live?disable_polymer=1";
  // This name has both a channel page and a user page, and both answer 200. The id "livevideo01"
  // is only in the first; the second holds none.
  add(web_page("/channel/livechan" + live_query, R"(<script>var x = {'VIDEO_ID': "livevideo01"};</script>)"));
  add(web_page("/user/livechan" + live_query, "<html>offline</html>"));
  // Here only the channel address is answered. Its first candidate, "tooshort1", has 9 characters,
  // and the second, "onlyvideo01", has the 11 of a video id.
  add(web_page("/channel/onlychan" + live_query,
               R"(<script>'VIDEO_ID': "tooshort1", 'VIDEO_ID': "onlyvideo01"</script>)"));
  // The candidates have 10 and 12 characters, one below and one above the 11 of a video id, so
  // neither is one.
  add(web_page("/c/shortid" + live_query, R"('VIDEO_ID': "abcdefghij" 'VIDEO_ID': "abcdefghijkl")"));
  return all;
}

}  // namespace ChannelPagesTest
