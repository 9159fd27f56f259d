/*
 * Checks how BrowserBridgeResponse is read from and written to JSON. Each table case decodes a
 * text and compares it after writing it out again, so one string covers both directions; a case
 * without an expected text must throw Json::Error. A separate test writes responses built in code.
 */
#include "bridge/protocol/browser_bridge_response.hpp"

#include "lib/json/error.hpp"

#include <gtest/gtest.h>

#include <ostream>

using namespace Orvel::Bridge;

namespace {

struct Case {
  const char* name;
  const char* json;
  // The response's compact JSON after decoding; nullptr: a JSON error.
  const char* want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ResponseDecode : public testing::TestWithParam<Case> {};

TEST_P(ResponseDecode, ReadsTheFieldsItKnows) {
  // This has to be decided first, since a null pointer must not reach the string comparison below.
  if (GetParam().want == nullptr) {
    EXPECT_THROW(BrowserBridgeResponse::decode(GetParam().json), Json::Error);
  } else {
    EXPECT_EQ(BrowserBridgeResponse::decode(GetParam().json).toJSON(), GetParam().want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResponseDecode,
    testing::Values(Case{"minimal", R"({"ok":false,"message":"No."})", R"({"ok":false,"message":"No."})"},
                    Case{"everything",
                         R"({"count":3,"message":"Playlist synced to Nimbrel.","ok":true,)"
                         R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
                         R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","ok":true,)"
                         R"("message":"Playlist synced to Nimbrel.","count":3})"},
                    Case{"nulls_are_absent", R"({"id":null,"ok":true,"message":"m","count":null})",
                         R"({"ok":true,"message":"m"})"},
                    Case{"unknown_keys_dropped", R"({"ok":true,"message":"m","extra":[1],"path":"/etc"})",
                         R"({"ok":true,"message":"m"})"},
                    Case{"text_escapes", R"({"ok":true,"message":"\"q\" \u2603 \\ \n"})",
                         "{\"ok\":true,\"message\":\"\\\"q\\\" \xe2\x98\x83 \\\\ \\n\"}"},
                    Case{"ok_missing", R"({"message":"m"})", nullptr},
                    Case{"ok_as_text", R"({"ok":"true","message":"m"})", nullptr},
                    Case{"ok_null", R"({"ok":null,"message":"m"})", nullptr},
                    Case{"message_missing", R"({"ok":true})", nullptr},
                    Case{"message_as_number", R"({"ok":true,"message":1})", nullptr},
                    Case{"id_not_a_uuid", R"({"id":"7","ok":true,"message":"m"})", nullptr},
                    Case{"count_with_fraction", R"({"ok":true,"message":"m","count":1.5})", nullptr},
                    Case{"broken", R"({"ok":true,"message":"m")", nullptr}, Case{"empty", "", nullptr},
                    Case{"array", "[]", nullptr}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ResponseToJSON, LeavesAbsentFieldsOut) {
  std::optional<UUID> id = UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(BrowserBridgeResponse(id, true, "Opened in Nimbrel.").toJSON(),
            R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","ok":true,"message":"Opened in Nimbrel."})");
  // A count of 0 is still written: a field is left out when its optional is empty, not when its
  // value is zero.
  EXPECT_EQ(BrowserBridgeResponse(std::nullopt, false, "x", 0).toJSON(), R"({"ok":false,"message":"x","count":0})");
}

}  // namespace
