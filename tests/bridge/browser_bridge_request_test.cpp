/*
 * Builds browser requests as JSON text and checks how BrowserBridgeRequest treats them. The tables
 * of the Validation suite run through outcome(), which parses, converts and validates against the
 * fixed clock kNow, and sorts the result into accepted, refused by a rule, or not readable as a
 * request. The Decode tests hand raw bytes to decode(), which adds a size limit and takes the time
 * from the system clock. The text helpers nest: video() and videos() fill playlist(), and
 * playlist() fills request(). They paste their arguments in as they are, so a caller passes text
 * that is already escaped for JSON.
 */
#include "bridge/protocol/browser_bridge_request.hpp"

#include "bridge/protocol/bridge_error.hpp"
#include "lib/json/error.hpp"
#include "lib/json/format.hpp"
#include "lib/json/parse.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using namespace Orvel::Bridge;

namespace {

// The clock of the table below: 2023-11-14T22:13:20Z.
constexpr double kNow = 1'700'000'000;

// Lower case here, while the tests that look at output expect the same UUID in capitals, the form
// that uuidString() and toJSON() give.
const std::string kID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// `members` goes in straight after the action's closing quote, so it is either empty or starts
// with a comma: request("ping", R"(,"videoID":null)") ends in "action":"ping","videoID":null}.
std::string request(const std::string& action, const std::string& members) {
  return R"({"version":1,"id":")" + kID + R"(","action":")" + action + "\"" + members + "}";
}

// Counts units, not bytes: repeat(kCombiningE, 500) is 1500 bytes long, and a unit may also be a
// JSON escape such as \\r\\n.
std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

std::string video(const std::string& id, const std::string& title, const std::string& author) {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","author":")" + author + "\"}";
}

// Repeats one and the same video, so the 5000-video case also shows that duplicates in a playlist
// are accepted. A count of 0 would give "[]".
std::string videos(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += (i ? "," : "") + video("dQw4w9WgXcQ", "Song", "Rick");
  }
  return "[" + out + "]";
}

// A playlist member whose fields are valid unless `changes` gives another JSON value (or
// "-" to leave the field out).
std::string playlist(const std::map<std::string, std::string>& changes = {}) {
  // The values are raw JSON, which lets a case swap in another type, such as "\"true\"" for true.
  // The account key is 16 hex digits four times, so 64, and capturedAt lies 9.75 seconds before
  // kNow. Being a map, it writes the fields in alphabetical order.
  std::map<std::string, std::string> fields{
      {"accountKey", "\"" + repeat("0123456789abcdef", 4) + "\""},
      {"playlistID", "\"PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf\""},
      {"title", "\"Road trip\""},
      {"complete", "true"},
      {"capturedAt", "1699999990.25"},
      {"videos", "[" + video("dQw4w9WgXcQ", "Song", "Rick") + "]"},
  };
  // Assigning through [] replaces a default and would also add a key that is not in the table
  // above.
  for (const auto& [key, value] : changes) fields[key] = value;
  std::string out;
  for (const auto& [key, value] : fields) {
    // A lone "-" is not a JSON value, so the marker cannot collide with a value that a case wants
    // to send.
    if (value == "-") continue;
    // The comma depends on what has been written so far, not on the position in the map, because
    // the first field may be the one left out.
    out.append(out.empty() ? "" : ",").append("\"").append(key).append("\":").append(value);
  }
  // Starts with a comma because request() pastes it directly behind the action.
  return ",\"playlist\":{" + out + "}";
}

std::string sync(const std::map<std::string, std::string>& changes = {}) {
  return request("syncPlaylist", playlist(changes));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The two failures differ in kind: jsonError stands for text that is not JSON, or for a field that
// is missing or of the wrong type, and invalidRequest for a request that could be read but breaks
// a rule on its values.
enum class Want { valid, invalidRequest, jsonError };

struct Case {
  // Becomes the last part of the GoogleTest name, so it has to be unique within its table and made
  // of letters, digits and underscores.
  const char* name;
  std::string json;
  Want want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Printing the name alone keeps a body of 5000 videos out of the test output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs parsing, conversion and validation in one try block, so a result does not tell which of the
// three steps threw. An exception of another type leaves the function and fails the test.
Want outcome(const std::string& json) {
  try {
    // The fixed time makes the limits on capturedAt exact to the second; with the system clock,
    // the cases at 300 and 301 seconds ahead could not be told apart reliably.
    BrowserBridgeRequest::fromJSON(Json::parse(json)).validate(kNow);
    return Want::valid;
  } catch (const BridgeError& error) {
    // A BridgeError with another code still returns invalidRequest, but this check has then
    // already failed the running test.
    EXPECT_EQ(error.code(), BridgeError::Code::invalidRequest);
    return Want::invalidRequest;
  } catch (const Json::Error&) {
    return Want::jsonError;
  }
}

// Needs no state of its own. The Ping, OpenVideo and SyncPlaylist tables below all feed the one
// TEST_P of this suite.
class Validation : public testing::TestWithParam<Case> {};

TEST_P(Validation, DecidesWhetherTheRequestMayBeActedOn) {
  // The JSON is cut to 400 characters in the failure message, since some cases run to thousands.
  EXPECT_EQ(outcome(GetParam().json), GetParam().want) << GetParam().json.substr(0, 400);
}

// Two code points in three bytes that a reader sees as one character. The title cases accept 500
// of these, so the limit counts neither bytes nor code points.
const std::string kCombiningE = "e\xcc\x81";                   // e + COMBINING ACUTE ACCENT
// Two code points in eight bytes, shown as a single flag, so 500 of them are 1000 code points and
// still fit a title.
const std::string kFlag = "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7";  // REGIONAL INDICATORS F R

// A ping carries no data: null counts as absent and is accepted, but a real value is refused, even
// startSeconds 0. Unknown keys are ignored. The version must be written as an integer, so 1.0 is a
// JSON error while 2 is read and then refused. The id is accepted in either case of letters, but
// only with its hyphens in place and without braces; the action's name is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Ping, Validation,
    testing::Values(
        Case{"minimal_lower_case_id", request("ping", ""), Want::valid},
        Case{"upper_case_id", R"({"version":1,"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","action":"ping"})",
             Want::valid},
        Case{"null_video_id", request("ping", R"(,"videoID":null)"), Want::valid},
        Case{"null_everything_optional", request("ping", R"(,"videoID":null,"startSeconds":null,"playlist":null)"),
             Want::valid},
        Case{"unknown_keys", request("ping", R"(,"extra":{"deep":[1,2,{}]})"), Want::valid},
        Case{"start_seconds_zero", request("ping", R"(,"startSeconds":0)"), Want::invalidRequest},
        Case{"video_id", request("ping", R"(,"videoID":"dQw4w9WgXcQ")"), Want::invalidRequest},
        Case{"playlist", request("ping", playlist()), Want::invalidRequest},
        Case{"version_2", R"({"version":2,"id":")" + kID + R"(","action":"ping"})", Want::invalidRequest},
        Case{"version_0", R"({"version":0,"id":")" + kID + R"(","action":"ping"})", Want::invalidRequest},
        Case{"version_as_text", R"({"version":"1","id":")" + kID + R"(","action":"ping"})", Want::jsonError},
        Case{"version_with_fraction", R"({"version":1.0,"id":")" + kID + R"(","action":"ping"})", Want::jsonError},
        Case{"version_missing", R"({"id":")" + kID + R"(","action":"ping"})", Want::jsonError},
        Case{"id_missing", R"({"version":1,"action":"ping"})", Want::jsonError},
        Case{"id_null", R"({"version":1,"id":null,"action":"ping"})", Want::jsonError},
        Case{"id_in_braces", R"({"version":1,"id":"{)" + kID + R"(}","action":"ping"})", Want::jsonError},
        Case{"id_without_hyphens", R"({"version":1,"id":"0f8fad5bd9cb469fa16570867728950e","action":"ping"})",
             Want::jsonError},
        Case{"id_with_hyphen_moved", R"({"version":1,"id":"0f8fad5-bd9cb-469f-a165-70867728950e","action":"ping"})",
             Want::jsonError},
        Case{"id_not_hex", R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950g","action":"ping"})",
             Want::jsonError},
        Case{"id_as_number", R"({"version":1,"id":7,"action":"ping"})", Want::jsonError},
        Case{"action_missing", R"({"version":1,"id":")" + kID + "\"}", Want::jsonError},
        Case{"action_in_capitals", request("Ping", ""), Want::invalidRequest},
        Case{"action_empty", request("", ""), Want::invalidRequest},
        Case{"action_unknown", request("deleteEverything", ""), Want::invalidRequest},
        Case{"top_level_array", "[1]", Want::jsonError}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// `more` lands between the video id and the closing brace, so like `members` it has to start with
// a comma.
std::string openVideo(const std::string& id, const std::string& more = "") {
  return request("openVideo", ",\"videoID\":" + quoted(id) + more);
}

// The start may be 0 to 604800 seconds, which is 7 * 24 * 3600, both ends included. 604801 is read
// and then refused, whereas 18446744073709551615 (2^64 - 1) does not fit a signed 64-bit integer
// and fails as JSON. An id has exactly 11 ASCII characters: ten letters plus an accented one look
// like 11 but are refused, whether the accent is composed or combining.
INSTANTIATE_TEST_SUITE_P(
    OpenVideo, Validation,
    testing::Values(
        Case{"plain", openVideo("dQw4w9WgXcQ"), Want::valid},
        Case{"letters_digits_hyphen_underscore", openVideo("aZ09-_bY8x7"), Want::valid},
        Case{"start_zero", openVideo("dQw4w9WgXcQ", R"(,"startSeconds":0)"), Want::valid},
        Case{"start_seven_days", openVideo("dQw4w9WgXcQ", R"(,"startSeconds":604800)"), Want::valid},
        Case{"start_null", openVideo("dQw4w9WgXcQ", R"(,"startSeconds":null)"), Want::valid},
        Case{"start_past_seven_days", openVideo("dQw4w9WgXcQ", R"(,"startSeconds":604801)"), Want::invalidRequest},
        Case{"start_negative", openVideo("dQw4w9WgXcQ", R"(,"startSeconds":-1)"), Want::invalidRequest},
        Case{"start_with_fraction", openVideo("dQw4w9WgXcQ", R"(,"startSeconds":1.5)"), Want::jsonError},
        Case{"start_beyond_64_bits", openVideo("dQw4w9WgXcQ", R"(,"startSeconds":18446744073709551615)"),
             Want::jsonError},
        Case{"id_of_10", openVideo("dQw4w9WgXc"), Want::invalidRequest},
        Case{"id_of_12", openVideo("dQw4w9WgXcQQ"), Want::invalidRequest},
        Case{"id_with_accented_letter", openVideo("dQw4w9WgXc\xc3\xa9"), Want::invalidRequest},
        Case{"id_with_combining_mark", openVideo("dQw4w9WgXc" + kCombiningE), Want::invalidRequest},
        Case{"id_with_dot", openVideo("dQw4w9W.XcQ"), Want::invalidRequest},
        Case{"id_with_space", openVideo("dQw4w9W XcQ"), Want::invalidRequest},
        Case{"id_missing", request("openVideo", ""), Want::invalidRequest},
        Case{"id_null", request("openVideo", R"(,"videoID":null)"), Want::invalidRequest},
        Case{"id_as_number", request("openVideo", R"(,"videoID":12345678901)"), Want::jsonError},
        Case{"with_playlist", openVideo("dQw4w9WgXcQ", playlist()), Want::invalidRequest},
        Case{"version_2", R"({"version":2,"id":")" + kID + R"(","action":"openVideo","videoID":"dQw4w9WgXcQ"})",
             Want::invalidRequest},
        Case{"action_in_other_case", request("openvideo", R"(,"videoID":"dQw4w9WgXcQ")"), Want::invalidRequest}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The clock may lag by 300 seconds: 1700000300 passes and 1700000301 does not. 1e400 is too large
// for a double, yet must end as a broken rule, not as a JSON error. Titles are counted in
// characters as a reader sees them: 250 CRLF pairs plus 250 letters make 500 because a pair counts
// once. A playlist title needs more than white space, while a video title of one space will do and
// an author may be empty. The last cases cut off the closing brace of sync() to append another
// member.
INSTANTIATE_TEST_SUITE_P(
    SyncPlaylist, Validation,
    testing::Values(
        Case{"plain", sync(), Want::valid}, Case{"incomplete", sync({{"complete", "false"}}), Want::invalidRequest},
        Case{"complete_as_text", sync({{"complete", "\"true\""}}), Want::jsonError},
        Case{"captured_at_zero", sync({{"capturedAt", "0"}}), Want::invalidRequest},
        Case{"captured_at_negative", sync({{"capturedAt", "-5"}}), Want::invalidRequest},
        Case{"captured_at_integer", sync({{"capturedAt", "1700000000"}}), Want::valid},
        Case{"captured_299_s_ahead", sync({{"capturedAt", "1700000299"}}), Want::valid},
        Case{"captured_300_s_ahead", sync({{"capturedAt", "1700000300"}}), Want::valid},
        Case{"captured_301_s_ahead", sync({{"capturedAt", "1700000301"}}), Want::invalidRequest},
        Case{"captured_at_infinity", sync({{"capturedAt", "1e400"}}), Want::invalidRequest},
        Case{"captured_at_missing", sync({{"capturedAt", "-"}}), Want::jsonError},
        Case{"account_key_upper_case", sync({{"accountKey", quoted(repeat("0123456789ABCDEF", 4))}}), Want::valid},
        Case{"account_key_of_63", sync({{"accountKey", quoted(repeat("0123456789abcdef", 4).substr(1))}}),
             Want::invalidRequest},
        Case{"account_key_of_65", sync({{"accountKey", quoted(repeat("0123456789abcdef", 4) + "0")}}),
             Want::invalidRequest},
        Case{"account_key_not_hex", sync({{"accountKey", quoted(repeat("0123456789abcdeg", 4))}}),
             Want::invalidRequest},
        Case{"playlist_id_of_1", sync({{"playlistID", quoted("P")}}), Want::invalidRequest},
        Case{"playlist_id_of_2", sync({{"playlistID", quoted("PL")}}), Want::valid},
        Case{"playlist_id_of_200", sync({{"playlistID", quoted(repeat("Pl-_0", 40))}}), Want::valid},
        Case{"playlist_id_of_201", sync({{"playlistID", quoted(repeat("Pl-_0", 40) + "x")}}), Want::invalidRequest},
        Case{"playlist_id_with_slash", sync({{"playlistID", quoted("PL/x")}}), Want::invalidRequest},
        Case{"title_of_spaces", sync({{"title", quoted("   ")}}), Want::invalidRequest},
        Case{"title_of_white_space_and_breaks",
             sync({{"title", quoted("\\t\\n\\r\\u000b\\u000c\xc2\xa0\xe3\x80\x80\xe2\x80\xa8\xc2\x85")}}),
             Want::invalidRequest},
        Case{"title_empty", sync({{"title", quoted("")}}), Want::invalidRequest},
        Case{"title_padded", sync({{"title", quoted("  x  ")}}), Want::valid},
        Case{"title_of_500", sync({{"title", quoted(repeat("a", 500))}}), Want::valid},
        Case{"title_of_501", sync({{"title", quoted(repeat("a", 501))}}), Want::invalidRequest},
        Case{"title_of_500_composed_characters", sync({{"title", quoted(repeat(kCombiningE, 500))}}), Want::valid},
        Case{"title_of_501_composed_characters", sync({{"title", quoted(repeat(kCombiningE, 501))}}),
             Want::invalidRequest},
        Case{"title_of_500_flags", sync({{"title", quoted(repeat(kFlag, 500))}}), Want::valid},
        Case{"title_of_500_with_crlf", sync({{"title", quoted(repeat("\\r\\n", 250) + repeat("a", 250))}}),
             Want::valid},
        Case{"no_videos", sync({{"videos", "[]"}}), Want::valid},
        Case{"videos_5000", sync({{"videos", videos(5000)}}), Want::valid},
        Case{"videos_5001", sync({{"videos", videos(5001)}}), Want::invalidRequest},
        Case{"video_title_one_space", sync({{"videos", "[" + video("dQw4w9WgXcQ", " ", "") + "]"}}), Want::valid},
        Case{"video_title_empty", sync({{"videos", "[" + video("dQw4w9WgXcQ", "", "R") + "]"}}), Want::invalidRequest},
        Case{"video_title_of_501", sync({{"videos", "[" + video("dQw4w9WgXcQ", repeat("t", 501), "R") + "]"}}),
             Want::invalidRequest},
        Case{"video_author_of_200", sync({{"videos", "[" + video("dQw4w9WgXcQ", "T", repeat(kCombiningE, 200)) + "]"}}),
             Want::valid},
        Case{"video_author_of_201", sync({{"videos", "[" + video("dQw4w9WgXcQ", "T", repeat("r", 201)) + "]"}}),
             Want::invalidRequest},
        Case{"video_id_of_10", sync({{"videos", "[" + video("dQw4w9WgXc", "T", "R") + "]"}}), Want::invalidRequest},
        Case{"second_video_bad",
             sync({{"videos", "[" + video("dQw4w9WgXcQ", "T", "R") + "," + video("dQw4w9WgXc!", "T", "R") + "]"}}),
             Want::invalidRequest},
        Case{"video_author_missing", sync({{"videos", R"([{"id":"dQw4w9WgXcQ","title":"T"}])"}}), Want::jsonError},
        Case{"video_not_an_object", sync({{"videos", "[7]"}}), Want::jsonError},
        Case{"videos_missing", sync({{"videos", "-"}}), Want::jsonError},
        Case{"playlist_missing", request("syncPlaylist", ""), Want::invalidRequest},
        Case{"playlist_null", request("syncPlaylist", R"(,"playlist":null)"), Want::invalidRequest},
        Case{"playlist_not_an_object", request("syncPlaylist", R"(,"playlist":[])"), Want::jsonError},
        Case{"with_video_id", sync().substr(0, sync().size() - 1) + R"(,"videoID":"dQw4w9WgXcQ"})",
             Want::invalidRequest},
        Case{"with_start_seconds", sync().substr(0, sync().size() - 1) + R"(,"startSeconds":0})", Want::invalidRequest},
        Case{"version_2", R"({"version":2,"id":")" + kID + R"(","action":"syncPlaylist")" + playlist() + "}",
             Want::invalidRequest}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Spaces after the value are legal JSON, so this changes the size and nothing else. `size` must
// not be below json.size(), because the unsigned subtraction would wrap.
std::string padded(const std::string& json, std::size_t size) { return json + std::string(size - json.size(), ' '); }

// Pins the limit as inclusive; the table below has the same request one byte longer, which is
// refused.
TEST(Decode, TakesABodyOfExactlyTheLargestSize) {
  BrowserBridgeRequest decoded =
      BrowserBridgeRequest::decode(padded(request("ping", ""), BrowserBridgeRequest::maximumBytes));
  EXPECT_EQ(decoded.id.uuidString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(decoded.action, "ping");
}

struct SizeCase {
  const char* name;
  // A std::string, unlike a C string, can hold a body of any bytes and carries its own length.
  std::string bytes;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class DecodeRefusesBeforeReadingJSON : public testing::TestWithParam<SizeCase> {};

// The body of nothing but "[" would be a JSON error if it were parsed, so getting a BridgeError
// shows that the size is checked first. The empty body is likewise refused by size and not by the
// parser.
TEST_P(DecodeRefusesBeforeReadingJSON, WithInvalidRequest) {
  EXPECT_THROW(BrowserBridgeRequest::decode(GetParam().bytes), BridgeError);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRefusesBeforeReadingJSON,
    testing::Values(SizeCase{"empty", ""},
                    SizeCase{"one_byte_too_long", padded(request("ping", ""), BrowserBridgeRequest::maximumBytes + 1)},
                    SizeCase{"too_long_and_not_json", std::string(BrowserBridgeRequest::maximumBytes + 1, '[')}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

class DecodePassesJSONErrorsOn : public testing::TestWithParam<SizeCase> {};

// The 100000 nested arrays under an unknown key must end in an orderly error and not exhaust the
// stack. That body is about 200,000 bytes and has to stay below maximumBytes, or the size check
// would answer with a BridgeError instead.
TEST_P(DecodePassesJSONErrorsOn, Unchanged) {
  EXPECT_THROW(BrowserBridgeRequest::decode(GetParam().bytes), Json::Error);
}

// The cut at 30 bytes falls inside the id, after "0f8fad5b-d9". In the UTF-8 case, \xc3 announces
// a two-byte character but \x28 is no continuation byte. The last case is a complete request
// followed by a second value.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodePassesJSONErrorsOn,
    testing::Values(SizeCase{"not_json", "ping"}, SizeCase{"cut_short", request("ping", "").substr(0, 30)},
                    SizeCase{"deeply_nested_unknown_key",
                             request("ping", ",\"x\":" + std::string(100000, '[') + std::string(100000, ']'))},
                    SizeCase{"not_utf8", request("ping", ",\"x\":\"\xc3\x28\"")},
                    SizeCase{"trailing_data", request("ping", "") + "{}"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// decode() takes no time argument, so the margins are wide enough for a slow run: a minute in the
// past is accepted, and an hour ahead is far beyond the 300 seconds allowed.
TEST(Decode, ChecksTheRulesAgainstTheSystemClock) {
  auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
  auto at = [](double seconds) { return sync({{"capturedAt", Json::format_double(seconds)}}); };
  EXPECT_NO_THROW(BrowserBridgeRequest::decode(at(now.count() - 60)));
  EXPECT_THROW(BrowserBridgeRequest::decode(at(now.count() + 3600)), BridgeError);
}

TEST(Decode, GivesTheRequestsFields) {
  BrowserBridgeRequest decoded =
      BrowserBridgeRequest::decode(sync({{"title", quoted("Caf\xc3\xa9 \\u2603")}, {"capturedAt", "1.5"}}));
  // ASSERT, not EXPECT, because the lines below dereference the optional.
  ASSERT_TRUE(decoded.playlist);
  EXPECT_EQ(decoded.version, 1);
  EXPECT_EQ(decoded.playlist->title, "Caf\xc3\xa9 \xe2\x98\x83");
  EXPECT_EQ(decoded.playlist->capturedAt, 1.5);
  EXPECT_EQ(decoded.playlist->playlistID, "PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf");
  EXPECT_EQ(decoded.playlist->videos, (std::vector<BrowserVideo>{{"dQw4w9WgXcQ", "Song", "Rick"}}));
  EXPECT_FALSE(decoded.videoID);
  EXPECT_FALSE(decoded.startSeconds);
}

TEST(ToJSON, LeavesAbsentFieldsOutAndReadsBackEqual) {
  BrowserBridgeRequest ping = BrowserBridgeRequest::decode(request("ping", R"(,"videoID":null)"));
  EXPECT_EQ(ping.toJSON(), R"({"version":1,"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","action":"ping"})");

  // 0.1 has no exact binary form, so comparing equal after the round trip requires toJSON() to
  // write enough digits to read back the same double.
  for (const std::string& json : {openVideo("dQw4w9WgXcQ", R"(,"startSeconds":42)"), sync({{"capturedAt", "0.1"}})}) {
    // fromJSON() without validate() keeps the clock out of this test.
    BrowserBridgeRequest original = BrowserBridgeRequest::fromJSON(Json::parse(json));
    EXPECT_EQ(BrowserBridgeRequest::fromJSON(Json::parse(original.toJSON())), original) << json;
  }
}

}  // namespace
