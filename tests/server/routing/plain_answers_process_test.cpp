// The server program with its PostgreSQL database, in front of the fake platform and its
// companion (the recordings, the hand-made refusals and answers this test writes), asked what a
// visitor gets wrong and what the platform or the companion fails at. None of it is a fault of
// the server: no answer is the crash page, a page never shows a JSON member name or a parser's
// words, and every answer under /api/v1 is JSON.
//
// HostileValues asks every GET route that answers pages or JSON with hostile path and query
// values; PlainAnswer is the table of the cases a visitor meets, with their statuses and types.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lib/percent/percent.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/tokens.hpp"
#include "server/routing/route_table.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/pages/account/account_site.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using AccountTest::sid_cookie;
using HttpTest::Reply;

constexpr std::string_view kCrashPage = "found a bug";
// Words of a parser or of a JSON reader that no visitor should read.
constexpr std::string_view kInternalWords[] = {"Missing hash key", "JSON parse error", "errorBacktrace",
                                               "syntax error at line", "Invalid Int32"};

constexpr std::string_view kPlatformRefusal = "Error: non 200 status code. Youtube API returned status code";
constexpr const char* kUnknownChannel = "UCzzzzzzzzzzzzzzzzzzzzzz";
// The companion answers this video with an empty body.
constexpr const char* kEmptyAnswerVideo = "emptyAnswr1";

// The companion answering the player request for `video` with `status` and `body`.
void write_player_answer(const fs::path& folder, const std::string& name, const std::string& video, int status,
                         const std::string& body) {
  fs::create_directories(folder / name);
  const json::value exchange = {
      {"note", "Written by the test: the companion answering something that is no player answer."},
      {"request",
       {{"method", "POST"},
        {"url", "https://www.youtube.com/youtubei/v1/player?prettyPrint=false"},
        {"body", {{"videoId", video}}}}},
      {"response", {{"status", status}, {"headers", {{"content-type", "application/json"}}}, {"body", body}}}};
  std::ofstream(folder / name / "01.json") << json::serialize(exchange);
}

class PlainAnswers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_folder = new fs::path(fs::temp_directory_path() / ("plain-answers-" + std::to_string(::getpid())));
    write_player_answer(*shared_folder, "empty-answer", kEmptyAnswerVideo, 200, "");
    TestSupport::FakePlatform::Options options;
    options.case_folders = {TestSupport::PlatformFixtures::default_folder(), NIMBREL_HANDMADE_FIXTURES, *shared_folder};
    platform = new TestSupport::FakePlatform(options);
    site = new AccountTest::Site("captcha_enabled: false\n", platform->environment(), false,
                                 StartupTest::companion_text(platform->companion_url(), platform->companion_key()));
    shared_sid = new std::string(site->sign_in("plain@example.com", "pw"));
  }
  static void TearDownTestSuite() {
    delete shared_sid;
    delete site;
    delete platform;
    fs::remove_all(*shared_folder);
    delete shared_folder;
  }

  // Checks what every answer must be: no crash page, no internal words, JSON under /api/v1, and
  // no 500 but the platform's own refusal of a well-formed id it does not know (the fake
  // platform answers 404 to what it has no recording of), which is told with its status.
  // `told_500`: a 500 that tells the platform's reason is the answer wanted.
  static void expect_plain(const std::string& target, const Reply& reply, bool told_500 = false) {
    const bool refused_by_platform = reply.body.find(kPlatformRefusal) != std::string::npos;
    if (!refused_by_platform && !told_500) {
      EXPECT_NE(reply.status, 500) << target << "\n" << reply.body.substr(0, 1500);
    }
    EXPECT_EQ(reply.body.find(kCrashPage), std::string::npos) << target << "\n" << reply.body.substr(0, 1500);
    const std::string type = reply.header("Content-Type").value_or("");
    if (type.starts_with("text/html")) {
      for (std::string_view words : kInternalWords)
        EXPECT_EQ(reply.body.find(words), std::string::npos) << target << " shows " << words;
    }
    if (!target.starts_with("/api/v1/") || (reply.status >= 300 && reply.status < 400) || reply.status == 204) return;
    EXPECT_TRUE(type.starts_with("application/json")) << target << " answered " << reply.status << " " << type;
    boost::system::error_code error;
    json::parse(reply.body, error);
    EXPECT_FALSE(error) << target << " answered no JSON: " << reply.body.substr(0, 300);
  }

  static inline fs::path* shared_folder = nullptr;
  static inline TestSupport::FakePlatform* platform = nullptr;
  static inline AccountTest::Site* site = nullptr;
  static inline std::string* shared_sid = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Hostile values over every GET route.

struct HostileValue {
  std::string name;
  std::string text;  // as it stands in the request target (percent-encoded where needed)
};

// Query names the routes read: ids, numbers, texts and tokens.
constexpr std::string_view kQueryNames[] = {
    "v",    "list",  "index",  "page",    "continuation", "max_results", "sort_by", "region",   "q",    "c",
    "id",   "width", "height", "t",       "hl",           "date",        "type",    "duration", "sort", "features",
    "lang", "label", "format", "quality", "itag",         "local",       "url",     "ucid",     "plid", "since"};

// The routes of the table: GETs answering pages or JSON (the media routes fetch from hosts a
// request names and are left out), with every ":name" and "*" in the path.
std::vector<std::string> get_routes() {
  std::vector<std::string> paths;
  for (const Pavona::Routing::RouteRow& row : Pavona::Routing::route_rows()) {
    if (row.method != "GET" || !row.handler || row.family == Pavona::Routing::RouteFamily::Media) continue;
    if (row.path == "/redirect") continue;  // sends the visitor to another instance's address
    // Reads the annotation archive, a host outside the fake platform.
    if (row.path == "/api/v1/annotations/:id") continue;
    // An event stream, which ends only when its client leaves.
    if (row.path == "/api/v1/auth/notifications") continue;
    paths.emplace_back(row.path);
  }
  return paths;
}

// `path` with each ":name" segment part and "*" replaced by `value`.
std::string filled_path(std::string_view path, const std::string& value) {
  std::string out;
  for (std::size_t at = 0; at < path.size();) {
    if (path[at] == ':' || path[at] == '*') {
      out += value;
      ++at;
      while (at < path.size() && path[at] != '/') ++at;
    } else {
      out += path[at++];
    }
  }
  return out;
}

class HostileValues : public PlainAnswers, public testing::WithParamInterface<HostileValue> {};

TEST_P(HostileValues, AreTheClientsMistakeOnEveryRoute) {
  const std::string& value = GetParam().text;
  // A long value goes in the continuation alone: in every item the request line would pass
  // what the server reads of one (431).
  std::string query;
  for (std::string_view name : kQueryNames) {
    if (value.size() > 256 && name != "continuation") continue;
    query.append(query.empty() ? "?" : "&").append(name).append("=" + value);
  }
  // A NUL in a path is refused before any route: under /api/v1 with a JSON 400, elsewhere by
  // the static files' handler with a bare 400.
  const bool nul = value.find("%00") != std::string::npos;
  const std::string signed_in = sid_cookie(*shared_sid);
  for (const std::string& path : get_routes()) {
    const bool has_values = path.find(':') != std::string::npos || path.find('*') != std::string::npos;
    if (has_values && (!nul || path.starts_with("/api/v1/"))) {
      const std::string target = filled_path(path, value);
      const Reply reply = site->get(target);
      expect_plain(target, reply);
      if (nul) {
        EXPECT_EQ(reply.status, 400) << target;
      }
    }
    const std::string target = filled_path(path, "dQw4w9WgXcQ") + query;
    expect_plain(target, site->get(target));
    expect_plain(target + " (signed in)", site->get(target, signed_in));
  }
  if (HasFailure()) {
    const std::string out = site->server().process().out();
    ADD_FAILURE() << "the server's output ends:\n" << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, HostileValues,
    testing::Values(HostileValue{"InvalidUtf8", "%FF%FE"}, HostileValue{"Empty", ""}, HostileValue{"OneCharacter", "a"},
                    HostileValue{"TenCharacters", "aaaaaaaaaa"}, HostileValue{"TwelveCharacters", "aaaaaaaaaaaa"},
                    HostileValue{"ChannelLengthWrongAlphabet",
                                 "UC%24%24%24%24%24%24%24%24%24%24%24%24%24%24%24%24%24%24%24%24%24%24"},
                    HostileValue{"VideoLengthWrongAlphabet", "aaaa%21%40%23%24aaa"},
                    HostileValue{"NulAndSlash", "%00..%2F..%2Fetc"}, HostileValue{"Int32Max", "2147483647"},
                    HostileValue{"PastInt32", "2147483648"}, HostileValue{"BelowInt32", "-2147483649"},
                    HostileValue{"PastInt64", "9223372036854775808"}, HostileValue{"Huge", "1e308"},
                    HostileValue{"NaN", "NaN"}, HostileValue{"Negative", "-1"},
                    HostileValue{"FourKilobytes", std::string(4096, 'x')}),
    [](const testing::TestParamInfo<HostileValue>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The table of what a visitor meets.

struct FilePart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string body;
};

std::string multipart(const std::string& token, const std::vector<FilePart>& files) {
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"csrf_token\"\r\n\r\n" + token + "\r\n";
  for (const FilePart& file : files) {
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + file.name + "\"; filename=\"" + file.filename +
            "\"\r\nContent-Type: " + file.content_type + "\r\n\r\n" + file.body + "\r\n";
  }
  return body + "--XyZ--\r\n";
}

// A watch history file of one video, stored without asking the platform: what an earlier part
// of an upload stores.
constexpr const char* kKeptVideo = "AAAAAAAAAAA";
const FilePart kHistory = {"import_youtube_wh", "watch-history.json", "application/json",
                           "[{\"titleUrl\":\"https://www.youtube.com/watch?v=AAAAAAAAAAA\"}]"};

enum class Ask { Get, Upload, PostForm, SubscribeScript };
enum class Type { Page, Json };

struct PlainCase {
  std::string name;
  Ask ask;
  std::string target;
  std::vector<FilePart> files;  // PostForm: files[0].body is the form
  int status;
  Type type;
  std::string says;            // a text the answer holds
  bool keeps_history = false;  // Upload: the watch history an earlier part stored is kept
};

class PlainAnswer : public PlainAnswers, public testing::WithParamInterface<PlainCase> {};

TEST_P(PlainAnswer, IsSaidPlainly) {
  const PlainCase& c = GetParam();
  // Each case signs in as a user of its own, so that what a case stores stands alone.
  std::string email = "plain-" + c.name + "@example.com";
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char ch) { return std::tolower(ch); });
  const std::string sid = site->sign_in(email, "pw");

  Reply reply;
  switch (c.ask) {
    case Ask::Get: reply = site->get(c.target, sid_cookie(sid)); break;
    case Ask::Upload: {
      const std::string token = site->form_token("/data_control", "/data_control", sid);
      reply = site->post_as(c.target, "multipart/form-data; boundary=XyZ", multipart(token, c.files), sid_cookie(sid));
      break;
    }
    case Ask::PostForm: reply = site->post(c.target, c.files.at(0).body, sid_cookie(sid)); break;
    case Ask::SubscribeScript: {
      const std::vector<std::string> scopes = {":subscription_ajax"};
      // A form token is signed over the session's digest, never the session itself.
      const std::string token =
          Pavona::Users::generate_response(Pavona::Database::SessionIDs::digest(sid), scopes, AccountTest::kKey);
      reply = site->post(c.target, "csrf_token=" + Percent::form_encode(token), sid_cookie(sid));
      break;
    }
  }
  SCOPED_TRACE(site->server().process().out().substr(0, 4000));
  EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 2000);
  const std::string type = reply.header("Content-Type").value_or("");
  EXPECT_TRUE(type.starts_with(c.type == Type::Json ? "application/json" : "text/html")) << type;
  expect_plain(c.target, reply, c.status == 500);
  EXPECT_NE(reply.body.find(c.says), std::string::npos) << "no \"" << c.says << "\" in " << reply.body.substr(0, 3000);
  if (c.type == Type::Page) {
    // The message page, not a JSON object.
    EXPECT_EQ(reply.body.find("{\"error\""), std::string::npos);
  }
  if (c.ask == Ask::Upload) {
    const std::string watched =
        site->text("SELECT array_to_json(watched)::text FROM users WHERE email = $1", email).value_or("");
    EXPECT_EQ(watched.find(kKeptVideo) != std::string::npos, c.keeps_history) << watched;
  }
}

// The en-US texts of "Invalid subscription file uploaded" and its kin.
const std::string kSubscriptionRefused = "is not a subscription list this server can read";

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainAnswer,
    testing::Values(
        // A wrong file is the user's mistake, and what earlier parts stored stays.
        PlainCase{"InvalidJsonSubscriptions",
                  Ask::Upload,
                  "/data_control?referer=%2Fprivacy",
                  {kHistory, {"import_youtube", "subscriptions.json", "application/json", "[{\"snippet\":"}},
                  415,
                  Type::Page,
                  kSubscriptionRefused,
                  true},
        PlainCase{"JsonOfAnotherShape",
                  Ask::Upload,
                  "/data_control",
                  {{"import_youtube", "subscriptions.json", "application/json", "[{\"snippet\":{}}]"}},
                  415,
                  Type::Page,
                  kSubscriptionRefused},
        PlainCase{"DamagedOwnExport",
                  Ask::Upload,
                  "/data_control",
                  {kHistory, {"import_pavona", "export.json", "application/json", "{\"subscriptions\":[1,"}},
                  415,
                  Type::Page,
                  kSubscriptionRefused,
                  true},
        PlainCase{"BadOpml",
                  Ask::Upload,
                  "/data_control",
                  {{"import_youtube", "subs.opml", "text/xml", "<opml><body><outline"}},
                  415,
                  Type::Page,
                  kSubscriptionRefused},
        PlainCase{"BadCsv",
                  Ask::Upload,
                  "/data_control",
                  {{"import_youtube", "subs.csv", "text/csv", "Channel Id\n\"UCaaaaaaaaaaaaaaaaaaaaaa"}},
                  415,
                  Type::Page,
                  kSubscriptionRefused},
        PlainCase{"BadPlaylistCsv",
                  Ask::Upload,
                  "/data_control",
                  {{"import_youtube_pl", "Liked.csv", "text/csv", "only a header"}},
                  415,
                  Type::Page,
                  "playlist file is not a CSV file"},
        PlainCase{"BadWatchHistory",
                  Ask::Upload,
                  "/data_control",
                  {{"import_youtube_wh", "history.json", "application/json", "{\"not\":\"a list\"}"}},
                  415,
                  Type::Page,
                  "watch history file is not a JSON file"},
        // An old or edited form token.
        PlainCase{"EmptyObjectToken",
                  Ask::PostForm,
                  "/preferences",
                  {{"", "", "", "dark_mode=dark&csrf_token=%7B%7D"}},
                  400,
                  Type::Page,
                  "security token is not valid"},
        PlainCase{"TokenOfTheWrongKind",
                  Ask::PostForm,
                  "/preferences",
                  {{"", "", "", "dark_mode=dark&csrf_token=%7B%22session%22%3A1%2C%22scopes%22%3A%22x%22%7D"}},
                  400,
                  Type::Page,
                  "security token is not valid"},
        PlainCase{"TokenThatIsNoJson",
                  Ask::PostForm,
                  "/preferences",
                  {{"", "", "", "csrf_token=%7B"}},
                  400,
                  Type::Page,
                  "security token is not valid"},
        // Page numbers past the end of any list.
        PlainCase{
            "HistoryPastTheEnd", Ask::Get, "/feed/history?page=2147483647", {}, 400, Type::Page, "Arithmetic overflow"},
        PlainCase{"FeedPastTheEnd",
                  Ask::Get,
                  "/feed/subscriptions?page=2147483647",
                  {},
                  400,
                  Type::Page,
                  "Arithmetic overflow"},
        // Subscribing in script mode to a channel whose feed cannot be read.
        PlainCase{
            "SubscribeScriptUnknownChannel",
            Ask::SubscribeScript,
            std::string("/subscription_ajax?action=create_subscription_to_channel&redirect=false&c=") + kUnknownChannel,
            {},
            502,
            Type::Json,
            "\"error\""},
        // The same in page mode: the platform's failure too, in the page's language, with a way back.
        PlainCase{
            "SubscribePageUnknownChannel",
            Ask::SubscribeScript,
            std::string("/subscription_ajax?action=create_subscription_to_channel&redirect=true&c=") + kUnknownChannel,
            {},
            502,
            Type::Page,
            std::string("<a href=\"/channel/") + kUnknownChannel + "\">Back to the channel</a>"},
        PlainCase{"SubscribePageUnknownChannelInGerman",
                  Ask::SubscribeScript,
                  std::string("/subscription_ajax?action=create_subscription_to_channel&redirect=true&hl=de&c=") +
                      kUnknownChannel,
                  {},
                  502,
                  Type::Page,
                  "Gelöschter oder ungültiger Kanal"},
        // Malformed ids and numbers, refused before the platform is asked.
        PlainCase{"StoryboardsOfNoVideoId",
                  Ask::Get,
                  "/api/v1/storyboards/not-an-id",
                  {},
                  400,
                  Type::Json,
                  "Invalid video ID"},
        PlainCase{"VideoOfInvalidUtf8", Ask::Get, "/api/v1/videos/%FF%FE", {}, 400, Type::Json, "Invalid video ID"},
        PlainCase{"WatchOfNoVideoId", Ask::Get, "/watch?v=%FF%FE", {}, 400, Type::Page, "Invalid parameters."},
        PlainCase{"EmbedOfNoVideoId", Ask::Get, "/embed/%FF%FE", {}, 400, Type::Page, "Invalid parameters."},
        PlainCase{"MixOfAnOverlongList",
                  Ask::Get,
                  "/mix?list=RD" + std::string(200, '7'),
                  {},
                  400,
                  Type::Page,
                  "Invalid parameters."},
        // The companion failing: the platform's failure, with the next steps.
        PlainCase{"CompanionEmptyAnswerPage",
                  Ask::Get,
                  std::string("/watch?v=") + kEmptyAnswerVideo,
                  {},
                  502,
                  Type::Page,
                  "The video platform answered with an error"},
        PlainCase{"CompanionEmptyAnswerJson",
                  Ask::Get,
                  std::string("/api/v1/videos/") + kEmptyAnswerVideo,
                  {},
                  502,
                  Type::Json,
                  "The video platform answered with an error"},
        // Videos the platform will not play: its reason, with the status of the refusal.
        PlainCase{"UnavailableVideoPage", Ask::Get, "/watch?v=goneVideo01", {}, 404, Type::Page, "Video unavailable"},
        PlainCase{
            "UnavailableVideoJson", Ask::Get, "/api/v1/videos/goneVideo01", {}, 404, Type::Json, "Video unavailable"},
        PlainCase{"RefusedVideoPage",
                  Ask::Get,
                  "/watch?v=refusedVid1",
                  {},
                  500,
                  Type::Page,
                  "Blocked in &lt;b&gt;your&lt;/b&gt; country"},
        PlainCase{"RefusedVideoEmbed",
                  Ask::Get,
                  "/embed/refusedVid1",
                  {},
                  500,
                  Type::Page,
                  "Blocked in &lt;b&gt;your&lt;/b&gt; country"},
        PlainCase{"RefusedVideoJson",
                  Ask::Get,
                  "/api/v1/videos/refusedVid1",
                  {},
                  500,
                  Type::Json,
                  "Blocked in <b>your</b> country"},
        PlainCase{"CompanionEmptyAnswerEmbed",
                  Ask::Get,
                  std::string("/embed/") + kEmptyAnswerVideo,
                  {},
                  502,
                  Type::Page,
                  "The video platform answered with an error"}),
    [](const testing::TestParamInfo<PlainCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Videos the recordings show the platform refusing, in the language the page is asked in.

// The text of `key` in the shipped translation table of `locale`, with "`x`" replaced by `filler`.
std::string table_text(const std::string& locale, std::string_view key, const std::string& filler = {}) {
  std::ifstream in(fs::path(NIMBREL_SHIPPED_LOCALES) / (locale + ".json"));
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text(json::parse(file).as_object().at(key).as_string());
  if (const std::size_t at = text.find("`x`"); at != std::string::npos) text.replace(at, 3, filler);
  return text;
}

// A player answer that refuses its video without describing it.
bool refuses(const VideosTest::RecordedVideo& video) {
  if (!video.player) return false;
  const json::value player(*video.player);
  return VideosTest::text_at(player, {"playabilityStatus", "status"}) != "OK" &&
         !video.player->contains("videoDetails");
}

std::vector<VideosTest::RecordedVideo> refused_videos_or_none() {
  std::vector<VideosTest::RecordedVideo> videos;
  for (VideosTest::RecordedVideo& video : VideosTest::recorded_videos())
    if (refuses(video)) videos.push_back(std::move(video));
  if (videos.empty()) videos.emplace_back();
  return videos;
}

class RefusedVideo : public PlainAnswers,
                     public testing::WithParamInterface<std::tuple<VideosTest::RecordedVideo, std::string>> {};

// The watch page, the embed page and the video's JSON tell the platform's reason as it gave it
// (escaped in a page), with no words of the server's around it, in every language; "Video
// unavailable" is a video that does not exist (404), told in the page's language; any other
// reason answers 500.
TEST_P(RefusedVideo, TellsThePlatformsReasonAsItGaveIt) {
  const VideosTest::RecordedVideo& video = std::get<0>(GetParam());
  const std::string& locale = std::get<1>(GetParam());
  if (video.video_id.empty()) GTEST_SKIP() << "the recordings show no refused video";
  const std::string reason = VideosTest::refusal_of(json::value(*video.player));
  ASSERT_FALSE(reason.empty());
  const bool gone = reason == "Video unavailable";
  const auto told = [&](const std::string& text) { return gone ? table_text(locale, "Video unavailable") : text; };
  const std::string hl = "hl=" + locale;

  for (const std::string& target : {"/watch?v=" + video.video_id + "&" + hl, "/embed/" + video.video_id + "?" + hl}) {
    const Reply reply = site->get(target);
    EXPECT_EQ(reply.status, gone ? 404 : 500) << target;
    EXPECT_TRUE(reply.header("Content-Type").value_or("").starts_with("text/html")) << target;
    expect_plain(target, reply, true);
    EXPECT_NE(reply.body.find(told(Pavona::html_escape(reason))), std::string::npos)
        << target << " does not say \"" << told(Pavona::html_escape(reason)) << "\"\n"
        << reply.body.substr(0, 3000);
  }
  const std::string target = "/api/v1/videos/" + video.video_id + "?" + hl;
  const Reply reply = site->get(target);
  EXPECT_EQ(reply.status, gone ? 404 : 500);
  expect_plain(target, reply, true);
  const json::value body = json::parse(reply.body);
  EXPECT_EQ(body.as_object().size(), 1u) << reply.body;
  EXPECT_EQ(VideosTest::text_at(body, {"error"}), told(reason));
}

INSTANTIATE_TEST_SUITE_P(Recordings, RefusedVideo,
                         testing::Combine(testing::ValuesIn(refused_videos_or_none()),
                                          testing::Values("en-US", "de", "ja")),
                         [](const testing::TestParamInfo<RefusedVideo::ParamType>& info) {
                           const VideosTest::RecordedVideo& video = std::get<0>(info.param);
                           std::string label = video.video_id.empty() ? "None" : video.case_name;
                           label += "_" + std::get<1>(info.param);
                           for (char& c : label)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return label;
                         });

}  // namespace
