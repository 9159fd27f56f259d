/*
 * Checks how a player answer, alone or merged with a next-page answer, becomes the JSON document
 * of a video. One parameterised test sends the same stream through both builders and compares the
 * serialised result. The plain tests settle which answer wins for a member, how the length and the
 * keywords are read, and which inputs end in an exception. Each test parses its own literal JSON,
 * so no state passes between them.
 */
#include "server/content/videos/video_document.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/text_errors.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <ostream>
#include <string>
#include <string_view>

namespace {

namespace Parser = Pavona::Videos::Parser;
namespace json = boost::json;

// A player response with one stream of each list, the given members in it.
json::object player_with_streams(const std::string& format) {
  // The format text is pasted as it is into both lists, so it must be one whole JSON object:
  // {"itag":137} gives "formats":[{"itag":137}] and the same under "adaptiveFormats".
  return Json::parse_object(R"({"playabilityStatus":{"status":"OK"},
      "videoDetails":{"videoId":"vid00000000","title":"T","lengthSeconds":"61"},
      "streamingData":{"formats":[)" +
                            format + R"(],"adaptiveFormats":[)" + format + "]}}");
}

struct Stream {
  std::string name;
  std::string format;
  std::string want;  // the stream as compact JSON once repaired
};

// GoogleTest finds this through the namespace of Stream and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const Stream& stream, std::ostream* out) { *out << stream.name; }

class DocumentStreams : public testing::TestWithParam<Stream> {};

// Parsed objects hold no spare room, so adding "url" moves their members: the repair must not
// read the cipher from where it was.
TEST_P(DocumentStreams, GetTheirAddressRepaired) {
  // Both builders must repair a stream alike. The player is parsed again in each round because the
  // builder takes it by move.
  for (const bool player_only : {false, true}) {
    json::object player = player_with_streams(GetParam().format);
    const json::object document =
        player_only ? Parser::player_video_document(std::move(player), std::nullopt)
                    : Parser::video_document("vid00000000", std::move(player),
                                             Json::parse_object(R"({"contents":{"twoColumnWatchNextResults":{}}})"),
                                             std::nullopt);
    const json::object& streams = document.at("streamingData").as_object();
    // Comparing the written text also fixes the member order: an added "url" comes last, after the
    // members the stream already had.
    EXPECT_EQ(Json::write(streams.at("formats").at(0)), GetParam().want) << "player only: " << player_only;
    EXPECT_EQ(Json::write(streams.at("adaptiveFormats").at(0)), GetParam().want) << "player only: " << player_only;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DocumentStreams,
    testing::Values(
        Stream{"Address", R"({"itag":18,"url":"https://r1.example/v?b=1&a=x+y"})",
               R"({"itag":18,"url":"https://r1.example/v?b=1&a=x+y"})"},
        Stream{
            "CipherOnly",
            R"({"itag":22,"width":640,"height":360,"fps":24,"signatureCipher":"s=AB&sp=sig&url=https%3A%2F%2Fr2.example%2Fv%3Fid%3D7"})",
            R"({"itag":22,"width":640,"height":360,"fps":24,"signatureCipher":"s=AB&sp=sig&url=https%3A%2F%2Fr2.example%2Fv%3Fid%3D7","url":"https://r2.example/v?id=7"})"},
        Stream{"CipherNotText", R"({"itag":22,"signatureCipher":5})", R"({"itag":22,"signatureCipher":5,"url":""})"},
        Stream{"Neither", R"({"itag":137})", R"({"itag":137,"url":""})"}),
    [](const testing::TestParamInfo<Stream>& info) { return info.param.name; });

TEST(VideoDocument, NextPageMembersOverTheTopOfThePlayerWithoutItsMicroformat) {
  const json::object document = Parser::video_document(
      "vid00000000", Json::parse_object(R"({"playabilityStatus":{"status":"OK"},"captions":{"c":1},
          "videoDetails":{"videoId":"vid00000000","title":"Player","lengthSeconds":"61"},
          "microformat":{"playerMicroformatRenderer":{"publishDate":"2020-02-03"}}})"),
      Json::parse_object(R"({"contents":{"twoColumnWatchNextResults":{}},
          "videoDetails":{"title":"Next","lengthSeconds":"5"},
          "microformat":{"playerMicroformatRenderer":{"publishDate":"1999-01-01"}}})"),
      std::string("kept"));
  // Both answers carry a title and a length; the next page's win, and its text "5" becomes the
  // number 5.
  EXPECT_EQ(document.at("title"), "Next");
  EXPECT_EQ(document.at("lengthSeconds"), 5);
  // The microformat is the exception: the player's date is used, not 1999-01-01, and is written as
  // midnight UTC.
  EXPECT_EQ(document.at("published"), "2020-02-03T00:00:00Z");
  EXPECT_EQ(document.at("captions"), Json::parse(R"({"c":1})"));
  EXPECT_EQ(document.at("reason"), "kept");
  EXPECT_EQ(document.at("version"), 3);
}

// A length too large for the record's 32 bits reads as none; one that is no number still fails.
TEST(VideoDocument, ALengthTooLargeForItsTypeIsNone) {
  // The first two lie one step outside the signed 32-bit range, the third is too long even for 64
  // bits, and the last shows that spaces around a number are accepted.
  for (const char* length : {"2147483648", "-2147483649", "123456789012345678901234567890123456", " 61 "}) {
    const json::object player = Json::parse_object(R"({"playabilityStatus":{"status":"OK"},
        "videoDetails":{"videoId":"vid00000000","title":"T","lengthSeconds":")" +
                                                   std::string(length) + R"("}})");
    const json::object document = Parser::player_video_document(player, std::nullopt);
    // The string_view makes this compare characters; two const char pointers would compare
    // addresses.
    EXPECT_EQ(document.at("lengthSeconds"), std::string_view(length) == " 61 " ? 61 : 0) << length;
  }
  // Leading digits are not enough: "61s" is refused whole, not read as 61.
  const json::object unreadable = Json::parse_object(R"({"playabilityStatus":{"status":"OK"},
      "videoDetails":{"videoId":"vid00000000","title":"T","lengthSeconds":"61s"}})");
  EXPECT_THROW(Parser::player_video_document(unreadable, std::nullopt), Pavona::TextError);
}

// The player-only document takes the keywords as the full parse does: texts, or no document.
TEST(VideoDocument, PlayerOnlyKeywordsAreTexts) {
  // The keywords are pasted in as raw JSON, so a case can pass a value of any type, not just a
  // list.
  const auto document = [](const std::string& keywords) {
    return Parser::player_video_document(Json::parse_object(R"({"playabilityStatus":{"status":"OK"},
        "videoDetails":{"videoId":"vid00000000","title":"T","lengthSeconds":"61","keywords":)" +
                                                            keywords + "}}"),
                                         std::nullopt);
  };
  EXPECT_EQ(document(R"(["a","b"])").at("keywords"), Json::parse(R"(["a","b"])"));
  EXPECT_THROW(document("true"), Json::TypeError);
  // One element that is no text is enough to refuse the whole list.
  EXPECT_THROW(document(R"(["a",1])"), Json::TypeError);
}

TEST(VideoDocument, PlayerOnlyNeedsTheDetails) {
  EXPECT_THROW(
      Parser::player_video_document(Json::parse_object(R"({"playabilityStatus":{"status":"OK"}})"), std::nullopt),
      Pavona::BrokenTubeException);
}

}  // namespace
