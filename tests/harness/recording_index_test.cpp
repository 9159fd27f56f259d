#include "tests/support/fake_platform/recording_index.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <vector>

#include "lib/quillon/token.hpp"

namespace {

namespace json = boost::json;
using TestSupport::PlatformExchange;
using TestSupport::RecordingIndex;

constexpr const char* kApi = "https://www.youtube.com/youtubei/v1/";
constexpr const char* kChannel = "UCmeaningmeaningmeaning1";
constexpr const char* kUuid = "6b039d52-0000-2e60-8436-089e082812a4";
constexpr const char* kZeroUuid = "00000000-0000-0000-0000-000000000000";

// A token from a tagged map written as JSON (the codec's writing form).
std::string token(const std::string& tagged_map) { return Quillon::encode_token(json::parse(tagged_map)); }

// The same token as another client writes it: the standard alphabet, without padding, not
// form-encoded.
std::string reworded(std::string text) {
  for (const char* padding : {"%3D", "="}) {
    for (std::size_t at = text.find(padding); at != std::string::npos; at = text.find(padding)) {
      text.erase(at, std::string(padding).size());
    }
  }
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  return text;
}

std::string quoted(const std::string& text) { return json::serialize(json::value(text)); }

// A channel tab's selection as a channel token carries it: the tab's message (15 videos,
// 10 shorts) with the order, and a cursor inside when the page is not the first.
std::string tab_token(const std::string& ucid, int tab, int order, const std::string& cursor = "") {
  const std::string inside = cursor.empty()
                                 ? R"({"2:embedded":{"1:string":")" + std::string(kZeroUuid) + R"("},"4:varint":)" +
                                       std::to_string(order) + "}"
                                 : R"({"7:embedded":{"1:string":")" + std::string(kUuid) + R"(","2:string":)" +
                                       quoted(cursor) + R"(,"3:varint":)" + std::to_string(order) + "}}";
  const std::string params =
      token(R"({"110:embedded":{"3:embedded":{")" + std::to_string(tab) + ":embedded\":" + inside + "}}}");
  return token(R"({"80226972:embedded":{"2:string":)" + quoted(ucid) + R"(,"3:string":)" + quoted(params) + "}}");
}

// A playlist page's token at `offset`, with the page index the offset gives.
std::string playlist_token(const std::string& list, int offset) {
  std::string page = R"({"1:varint":)" + std::to_string(offset / 100);
  if (offset > 0) {
    const std::string position = token(R"({"1:varint":)" + std::to_string(offset) + R"(,"4:string":"F0C2CC"})");
    page += R"(,"15:string":)" + quoted("PT:" + reworded(position));
  }
  page += R"(,"104:embedded":{"1:varint":0}})";
  return token(R"({"80226972:embedded":{"2:string":)" + quoted("VL" + list) + R"(,"3:string":)" + quoted(token(page)) +
               R"(,"35:string":)" + quoted(list) + "}}");
}

// The first page of a video's comments, in the order `order`, as a client words it: `extra`
// adds the fields a client sends of its own.
std::string comments_token(const std::string& video, int order, const std::string& extra) {
  return token(R"({"2:embedded":{"2:string":)" + quoted(video) + R"(},"3:varint":6,"6:embedded":{)" + extra +
               R"("4:embedded":{"4:string":)" + quoted(video) + R"(,"6:varint":)" + std::to_string(order) + "}}}");
}

std::string reply_token(const std::string& video, const std::string& thread) {
  return token(R"({"2:embedded":{"2:string":)" + quoted(video) +
               R"(},"3:varint":6,"6:embedded":{"3:embedded":{"2:string":)" + quoted(thread) + R"(,"6:string":)" +
               quoted(video) + "}}}");
}

std::string search_params(int type, int offset) {
  std::string params = "{";
  if (type > 0) params += R"("2:embedded":{"2:varint":)" + std::to_string(type) + "},";
  if (offset > 0) params += R"("9:varint":)" + std::to_string(offset) + ",";
  return token(params + R"("30:varint":1})");
}

PlatformExchange recorded(const std::string& name, const std::string& method, const std::string& url,
                          const std::string& body) {
  PlatformExchange exchange;
  exchange.case_name = "handmade";
  exchange.file_name = name;
  exchange.request = {method, url, body.empty() ? json::value(nullptr) : json::parse(body)};
  exchange.response.status = 200;
  exchange.response.body = "{}";
  return exchange;
}

PlatformExchange recorded_post(const std::string& name, const std::string& endpoint, const std::string& body) {
  return recorded(name, "POST", kApi + endpoint + "?prettyPrint=false", body);
}

std::string continuation(const std::string& text) { return R"({"continuation":)" + quoted(text) + "}"; }

// What the client context of another client adds to every body.
std::string with_context(const std::string& body) {
  json::value value = json::parse(body);
  value.as_object()["context"] = {{"client", {{"clientName", "WEB"}, {"clientVersion", "2.20990101.00.00"}}}};
  return json::serialize(value);
}

RecordingIndex recordings() {
  RecordingIndex index;
  const std::string videos_params = "EgZ2aWRlb3PyBgQKAjoA";  // the tab named "videos"
  index.add(recorded_post("videos-tab", "browse",
                          R"({"browseId":")" + std::string(kChannel) + R"(","params":")" + videos_params + R"("})"));
  index.add(recorded_post("videos-page-2", "browse", continuation(tab_token(kChannel, 15, 4, "Q1VSU09SMg"))));
  index.add(recorded_post("playlist", "browse", R"({"browseId":"VLPLmeaning","params":"wgYCCAA%3D"})"));
  index.add(recorded_post("playlist-page-2", "browse", continuation(playlist_token("PLmeaning", 100))));
  index.add(recorded_post("comments", "next",
                          continuation(comments_token("meaningVid1", 0, R"("8:string":"recorded client",)"))));
  index.add(recorded_post("replies", "next", continuation(reply_token("meaningVid1", "Ugthread"))));
  index.add(recorded_post("search-all", "search", R"({"query":"meaning","params":"8AEB"})"));
  index.add(recorded_post("search-videos", "search", R"({"query":"meaning","params":"EgIQAfABAQ%3D%3D"})"));
  index.add(recorded_post(
      "search-videos-2", "search",
      continuation(token(R"({"2:embedded":{"2:string":"meaning","3:string":)" +
                         quoted(token(R"({"2:embedded":{"2:varint":1},"9:varint":20,"22:varint":6,"30:varint":1})")) +
                         R"(},"3:varint":52047873})"))));
  index.add(recorded_post("mix", "next", R"({"playlistId":"RDmeaningVid1","videoId":"meaningVid1"})"));
  index.add(recorded_post("mix-other-panel", "next",
                          R"({"videoId":"meaningVid1","playlistId":"RDmeaningVid1","params":"OAE%3D"})"));
  index.add(
      recorded_post("mix-later-video", "next",
                    R"({"videoId":"meaningVid3","playlistId":"RDmeaningVid1","playlistIndex":24,"params":"OAE%3D"})"));
  index.add(recorded_post("resolve", "navigation/resolve_url", R"({"url":"https://www.youtube.com/@meaning"})"));
  return index;
}

struct MeaningCase {
  const char* name;
  std::string method;
  std::string target;
  std::string body;
  std::string want;  // the recording's file name, "" for none
  bool as_page = false;
};

class RecordingIndexMeaning : public testing::TestWithParam<MeaningCase> {};

TEST_P(RecordingIndexMeaning, AnswersARequestByWhatItAsks) {
  const MeaningCase& c = GetParam();
  RecordingIndex index = recordings();
  const json::value body = c.body.empty() ? json::value(nullptr) : json::parse(with_context(c.body));
  const RecordingIndex::Match match = index.next(c.method, c.target, body, "www.youtube.com");
  EXPECT_EQ(match.exchange ? match.exchange->file_name : std::string(), c.want);
  EXPECT_EQ(match.as_page, c.as_page);
}

const std::string kBrowse = "/youtubei/v1/browse?prettyPrint=false";
const std::string kNext = "/youtubei/v1/next";
const std::string kSearch = "/youtubei/v1/search";

INSTANTIATE_TEST_SUITE_P(
    Requests, RecordingIndexMeaning,
    testing::Values(
        // A channel tab asked by the server's own token for its first page, by another
        // client's params, or by the channel alone (the channel's header is on every tab).
        MeaningCase{"TabByToken", "POST", kBrowse, continuation(tab_token(kChannel, 15, 4)), "videos-tab"},
        MeaningCase{"TabByTokenReworded", "POST", kBrowse, continuation(reworded(tab_token(kChannel, 15, 4))),
                    "videos-tab"},
        MeaningCase{
            "TabByNameOnly", "POST", kBrowse,
            R"({"browseId":")" + std::string(kChannel) + R"(","params":")" + token(R"({"2:string":"videos"})") + "\"}",
            "videos-tab"},
        MeaningCase{"ChannelAlone", "POST", kBrowse, R"({"browseId":")" + std::string(kChannel) + "\"}", "videos-tab"},
        MeaningCase{"OtherTab", "POST", kBrowse, continuation(tab_token(kChannel, 10, 4)), ""},
        MeaningCase{"OtherChannel", "POST", kBrowse, continuation(tab_token("UCnothingnothingnothing1", 15, 4)), ""},
        MeaningCase{"NextPageBySameCursor", "POST", kBrowse,
                    continuation(reworded(tab_token(kChannel, 15, 4, "Q1VSU09SMg"))), "videos-page-2"},
        MeaningCase{"NextPageByOtherCursor", "POST", kBrowse, continuation(tab_token(kChannel, 15, 4, "b3RoZXI")), ""},
        // A playlist by id without the recorded client's params; its pages by offset.
        MeaningCase{"PlaylistAlone", "POST", kBrowse, R"({"browseId":"VLPLmeaning"})", "playlist"},
        // The first entries come with the playlist's own page where no token asked for them.
        MeaningCase{"PlaylistFirstPage", "POST", kBrowse, continuation(playlist_token("PLmeaning", 0)), "playlist"},
        MeaningCase{"PlaylistSecondPage", "POST", kBrowse, continuation(reworded(playlist_token("PLmeaning", 100))),
                    "playlist-page-2"},
        MeaningCase{"PlaylistThirdPage", "POST", kBrowse, continuation(playlist_token("PLmeaning", 200)), ""},
        // The first page of a video's comments by another client's token; another order,
        // video or reply thread is another question.
        MeaningCase{"CommentsFirstPage", "POST", kNext,
                    continuation(comments_token("meaningVid1", 0, R"("1:string":"","5:varint":20,)")), "comments"},
        MeaningCase{"CommentsNewestFirst", "POST", kNext,
                    continuation(comments_token("meaningVid1", 1, R"("1:string":"",)")), ""},
        MeaningCase{"CommentsOfOtherVideo", "POST", kNext, continuation(comments_token("meaningVid2", 0, "")), ""},
        MeaningCase{"RepliesReworded", "POST", kNext, continuation(reworded(reply_token("meaningVid1", "Ugthread"))),
                    "replies"},
        MeaningCase{"OtherReplies", "POST", kNext, continuation(reply_token("meaningVid1", "Ugother")), ""},
        // Searches of one text: the filter picks the recording; a later page by offset.
        MeaningCase{"SearchVideos", "POST", kSearch,
                    R"({"query":"meaning","params":")" + reworded(search_params(1, 0)) + "\"}", "search-videos"},
        MeaningCase{"SearchAll", "POST", kSearch, R"({"query":"meaning","params":")" + search_params(0, 0) + "\"}",
                    "search-all"},
        MeaningCase{"SearchVideosSecondPage", "POST", kSearch,
                    R"({"query":"meaning","params":")" + search_params(1, 20) + "\"}", "search-videos-2"},
        MeaningCase{"SearchOtherText", "POST", kSearch, R"({"query":"other","params":"8AEB"})", ""},
        // A mix's watch page, answered from the watch-next answer asked without params.
        MeaningCase{"MixWatchPage", "GET", "/watch?v=meaningVid1&list=RDmeaningVid1&gl=US&hl=en", "", "mix", true},
        MeaningCase{"MixWithParams", "POST", kNext,
                    R"({"videoId":"meaningVid1","playlistId":"RDmeaningVid1","params":"OAE"})", "mix-other-panel"},
        MeaningCase{"MixLaterVideo", "GET", "/watch?v=meaningVid3&list=RDmeaningVid1", "", "mix-later-video", true},
        MeaningCase{"MixOtherVideo", "GET", "/watch?v=meaningVid2&list=RDmeaningVid1", "", ""},
        // A mix asked alone: its first recording at no position in it; another mix is another
        // question.
        MeaningCase{"MixAlone", "POST", kNext, R"({"playlistId":"RDmeaningVid1"})", "mix"},
        MeaningCase{"OtherMixAlone", "POST", kNext, R"({"playlistId":"RDmeaningVid2"})", ""},
        MeaningCase{"Resolve", "POST", "/youtubei/v1/navigation/resolve_url",
                    R"({"url":"https://www.youtube.com/@meaning"})", "resolve"},
        // Requests that ask nothing the recordings hold, or cannot be read.
        MeaningCase{"UnknownBrowseId", "POST", kBrowse, R"({"browseId":"FEnothing"})", ""},
        MeaningCase{"NotAToken", "POST", kBrowse, continuation("not a token!"), ""},
        MeaningCase{"OtherPage", "GET", "/results?search_query=meaning", "", ""}),
    [](const testing::TestParamInfo<MeaningCase>& info) { return std::string(info.param.name); });

TEST(RecordingIndexMeaning, ExactKeysComeFirstAndRecordingsOfOneQuestionAreServedInOrder) {
  RecordingIndex index;
  index.add(recorded_post("first", "browse", R"({"browseId":"FEpaging"})"));
  index.add(recorded_post("second", "browse", R"({"browseId":"FEpaging"})"));
  // Words that mean the same as the first two, recorded under a key of their own.
  index.add(recorded_post("by-params", "browse", R"({"browseId":"FEpaging","params":"EgJmZQ%3D%3D"})"));
  std::vector<std::string> served;
  served.reserve(3);
  for (int i = 0; i < 3; ++i) {
    served.push_back(index.next("POST", kBrowse, json::parse(R"({"browseId":"FEpaging"})"), "").exchange->file_name);
  }
  EXPECT_EQ(served, (std::vector<std::string>{"first", "second", "second"}));
  const RecordingIndex::Match by_meaning =
      index.next("POST", kBrowse, json::parse(R"({"browseId":"FEpaging","params":"EgJmZQ"})"), "");
  ASSERT_TRUE(by_meaning.exchange);
  EXPECT_EQ(by_meaning.exchange->file_name, "by-params");
  EXPECT_TRUE(by_meaning.by_meaning);
}

}  // namespace
