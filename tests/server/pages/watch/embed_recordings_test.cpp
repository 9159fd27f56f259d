// The embed page of every video of the recordings, from the server program in front of the
// fake platform and the fake companion: what the page must show is read from the player
// answer the companion gives for the video (any folder in the recordings' format).
#include "lib/json/parse.hpp"
#include "lib/xml/document.hpp"
#include "tests/server/web/api/handmade_server.hpp"
#include "tests/support/fake_platform/player_answers.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;

// The video ids of the recorded player answers, and the answers as the companion gives them.
struct Recorded {
  std::vector<std::string> ids;
  TestSupport::PlayerAnswers answers;
};

const Recorded& recorded() {
  static const Recorded r = [] {
    Recorded out;
    const TestSupport::PlatformFixtures fixtures;
    std::set<std::string> ids;
    for (const std::string& name : fixtures.cases())
      for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
        out.answers.add(exchange);
        const std::string id = exchange.request.body_text("videoId");
        if (!id.empty() && out.answers.find(id)) ids.insert(id);
      }
    out.ids.assign(ids.begin(), ids.end());
    return out;
  }();
  return r;
}

const json::value* member(const json::value& value, std::initializer_list<const char*> path) {
  const json::value* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    at = at->as_object().if_contains(key);
    if (!at) return nullptr;
  }
  return at;
}

std::string text_at(const json::value& value, std::initializer_list<const char*> path) {
  const json::value* at = member(value, path);
  return at && at->is_string() ? std::string{at->as_string()} : std::string{};
}

// The recordings and the hand-made answers, with the fake companion configured.
class EmbedRecordings : public ApiTest::HandmadeServer {};

TEST_F(EmbedRecordings, EveryVideoRendersOrAnswersItsRefusal) {
  if (recorded().ids.empty()) GTEST_SKIP() << "the recordings hold no player answer";
  std::size_t rendered = 0;
  for (const std::string& id : recorded().ids) {
    SCOPED_TRACE(id);
    const json::value answer = Json::parse(*recorded().answers.find(id));
    const HttpTest::Reply reply = server->ask("GET", "/embed/" + id + "?local=true&autoplay=1");
    const std::string playability = text_at(answer, {"playabilityStatus", "status"});
    const json::value* formats = member(answer, {"streamingData", "formats"});
    if (playability != "OK" || !formats || !formats->is_array()) {
      // The platform refuses the video, or offers no stream: no player page.
      if (playability != "OK") {
        EXPECT_NE(reply.status, 200) << reply.body.substr(0, 400);
      }
      continue;
    }
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000);
    ++rendered;
    const Xml::Document page = Xml::Document::parse_html(reply.body);
    EXPECT_EQ(page.xpath_string("string(//title)"), text_at(answer, {"videoDetails", "title"}) + " - Pavona");

    const json::value data = Json::parse(page.xpath_string("string(//script[@id='player_data'])"));
    EXPECT_EQ(data.at("videoId").as_string(), id);
    EXPECT_EQ(data.at("title").as_string(), text_at(answer, {"videoDetails", "title"}));
    EXPECT_EQ(data.at("author").as_string(), text_at(answer, {"videoDetails", "author"}));
    EXPECT_EQ(data.at("authorId").as_string(), text_at(answer, {"videoDetails", "channelId"}));

    // One source for every recorded progressive format but 17, each through the companion
    // with a check value; no hidden twins with local on.
    std::multiset<std::string> want;
    for (const json::value& format : formats->as_array()) {
      const std::string itag = json::serialize(format.at("itag"));
      if (itag != "17") want.insert(itag);
    }
    std::multiset<std::string> got;
    const std::vector<Xml::Node> sources = page.xpath_nodes("//video[@id='player']//source");
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const Xml::Node& source = sources[i];
      const std::string src = source.attribute("src").value_or("");
      // The default preferences ask for the manifest: it comes first, through the companion.
      if (source.attribute("type") == std::optional<std::string>{"application/dash+xml"}) {
        EXPECT_EQ(i, 0u);
        EXPECT_NE(src.find("/api/manifest/dash/id/" + id + "?local=true&unique_res=1&check="), std::string::npos);
        continue;
      }
      const std::size_t at = src.find("/latest_version?id=" + id + "&itag=");
      ASSERT_NE(at, std::string::npos) << src;
      const std::string rest = src.substr(at + src.substr(at).find("&itag=") + 6);
      got.insert(rest.substr(0, rest.find('&')));
      EXPECT_NE(src.find("&local=true&check="), std::string::npos) << src;
      EXPECT_FALSE(source.attribute("hidequalityoption").has_value());
    }
    EXPECT_EQ(got, want);

    // A track for every recorded caption track, in the recorded order, labelled with (the
    // start of) its name.
    std::vector<std::string> names;
    if (const json::value* tracks = member(answer, {"captions", "playerCaptionsTracklistRenderer", "captionTracks"});
        tracks && tracks->is_array()) {
      for (const json::value& track : tracks->as_array()) {
        std::string name = text_at(track, {"name", "simpleText"});
        const json::value* runs = member(track, {"name", "runs"});
        if (name.empty() && runs && runs->is_array() && !runs->as_array().empty())
          name = text_at(runs->as_array()[0], {"text"});
        names.push_back(name);
      }
    }
    const std::vector<Xml::Node> tracks = page.xpath_nodes("//video[@id='player']//track");
    ASSERT_EQ(tracks.size(), names.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const std::string label = tracks[i].attribute("label").value_or("");
      EXPECT_FALSE(label.empty());
      EXPECT_TRUE(names[i].starts_with(label)) << label << " / " << names[i];
    }
  }
  if (rendered == 0) GTEST_SKIP() << "no recorded video is playable";
}

}  // namespace
