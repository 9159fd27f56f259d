// The storyboards array's exact text: key order, integers as numbers, the server-relative
// sprite-map address and the platform's template address.
#include "server/content/jsonify/storyboards.hpp"

#include "lib/json/builder.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

namespace {

namespace APIv1 = Pavona::JSONify::APIv1;

// The two levels cover a recorded and a live sheet set. The first comes out with its link relative
// to the server although an address is given to make, and its platform query, including the
// escaped %2B, passes through unchanged. The second has -1 for both counts, which must appear as
// plain numbers rather than be dropped, and its $M placeholder stays for the client to fill.
TEST(StoryboardsWriter, WritesEachLevelInItsKeyOrder) {
  const std::vector<Pavona::Videos::Storyboard> levels = {
      Pavona::Videos::Storyboard::make(Pavona::Web::Url::parse("https://i.ytimg.com/sb/id/L0/default.jpg?sigh=a%2Bb"),
                                       48, 27, 100, 2500, 10, 10, 1, "https://n.example"),
      Pavona::Videos::Storyboard::make(Pavona::Web::Url::parse("https://i.ytimg.com/sb/id/live/M$M.jpg"), 106, 60, -1,
                                       5000, 3, 3, -1, "")};
  std::string out;
  Json::Builder json(out);
  APIv1::storyboards(json, "abc-DEF_123", levels);
  EXPECT_EQ(out, R"([{"url":"/api/v1/storyboards/abc-DEF_123?width=48&height=27",)"
                 R"("templateUrl":"https://i.ytimg.com/sb/id/L0/default.jpg?sigh=a%2Bb","width":48,"height":27,)"
                 R"("count":100,"interval":2500,"storyboardWidth":10,"storyboardHeight":10,"storyboardCount":1},)"
                 R"({"url":"/api/v1/storyboards/abc-DEF_123?width=106&height=60",)"
                 R"("templateUrl":"https://i.ytimg.com/sb/id/live/M$M.jpg","width":106,"height":60,)"
                 R"("count":-1,"interval":5000,"storyboardWidth":3,"storyboardHeight":3,"storyboardCount":-1}])");
}

// Even without levels the brackets are written, so a client can loop over the value without a null
// check.
TEST(StoryboardsWriter, NoLevelsIsAnEmptyArray) {
  std::string out;
  Json::Builder json(out);
  APIv1::storyboards(json, "abcdefghijk", {});
  EXPECT_EQ(out, "[]");
}

// The spec holds 4 by 3 images, 10 of them, in sheets of 2 by 2. Ten images at four to a sheet
// need 2.5 sheets, rounded up to 3. The spec's interval is 0, and the expected 1000 agrees with 10
// seconds spread over 10 images. $L becomes 0 and $N becomes d.
TEST(StoryboardsWriter, VideoLevelsComeFromItsDocument) {
  const Pavona::Video video{"abcdefghijk",
                            boost::json::parse(R"({"lengthSeconds":10,"storyboards":{"playerStoryboardSpecRenderer":)"
                                               R"({"spec":"https://i.ytimg.com/sb/x/L$L/$N.jpg|4#3#10#2#2#0#d#s"}}})")
                                .as_object(),
                            {}};
  std::string out;
  Json::Builder json(out);
  APIv1::video_storyboards(json, video, "");
  EXPECT_EQ(out, R"([{"url":"/api/v1/storyboards/abcdefghijk?width=4&height=3",)"
                 R"("templateUrl":"https://i.ytimg.com/sb/x/L0/d.jpg?sigh=s","width":4,"height":3,"count":10,)"
                 R"("interval":1000,"storyboardWidth":2,"storyboardHeight":2,"storyboardCount":3}])");
}

}  // namespace
