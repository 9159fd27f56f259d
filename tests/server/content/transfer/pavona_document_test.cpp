/*
 * Feeds JSON texts to read_pavona_document and checks what comes out. Two levels of strictness are
 * pinned down: a malformed document or a wrongly typed top-level list is refused with Json::Error,
 * while an unusable playlist is skipped and the rest is kept. Playlist cases supply one array
 * element, which the test wraps in a document; refusal cases supply the whole body.
 */
#include "server/content/transfer/pavona_document.hpp"

#include "lib/json/error.hpp"

#include <gtest/gtest.h>

namespace {

using Pavona::PlaylistPrivacy;
using Pavona::Users::ImportedPlaylist;
using Pavona::Users::PavonaDocument;
using Pavona::Users::read_pavona_document;
using Strings = std::vector<std::string>;

TEST(PavonaDocument, ReadsEveryMemberAndIgnoresUnknownOnes) {
  const PavonaDocument document = read_pavona_document(R"({
    "subscriptions": ["UCa", "UCb"], "watch_history": ["v1"], "unknown": {"x": [1]},
    "preferences": {"locale": "de", "volume": 50},
    "playlists": [{"title": "Mine", "description": "d", "privacy": "Unlisted", "videos": ["a", 3, "b"], "x": 1}]})");
  // The lists are optionals, and comparing one with a plain vector also fails when it holds
  // nothing.
  EXPECT_EQ(document.subscriptions, (Strings{"UCa", "UCb"}));
  EXPECT_EQ(document.watch_history, Strings{"v1"});
  // Preferences come back as JSON text, written again without the spaces of the input.
  EXPECT_EQ(document.preferences, R"({"locale":"de","volume":50})");
  // An assertion that ends the test, since the lines below index the first element.
  ASSERT_EQ(document.playlists.size(), 1u);
  EXPECT_EQ(document.playlists[0].title, "Mine");
  EXPECT_EQ(document.playlists[0].privacy, PlaylistPrivacy::Unlisted);
  // The number 3 becomes an empty place and is not removed, so "b" remains third.
  EXPECT_EQ(document.playlists[0].videos, (std::vector<std::optional<std::string>>{"a", std::nullopt, "b"}));
}

TEST(PavonaDocument, TheEmptyObjectHoldsNothing) {
  const PavonaDocument document = read_pavona_document("{}");
  // A list that is absent from the document is an empty optional, which a caller can tell from a
  // list that is present with no elements.
  EXPECT_FALSE(document.subscriptions);
  EXPECT_FALSE(document.watch_history);
  EXPECT_FALSE(document.preferences);
  EXPECT_TRUE(document.playlists.empty());
}

struct PlaylistCase {
  const char* label;
  const char* element;
  std::optional<ImportedPlaylist> want;  // nothing: the element is skipped
};

// The cases share one document shape, so each differs only in the element placed inside the
// playlists array.
class ReadsPlaylists : public testing::TestWithParam<PlaylistCase> {};

TEST_P(ReadsPlaylists, KeepsUsableElementsCleaned) {
  const PavonaDocument document = read_pavona_document(std::string(R"({"playlists":[)") + GetParam().element + "]}");
  // A skipped element must leave the document readable: the call above still returns, just with no
  // playlists.
  if (!GetParam().want) {
    EXPECT_TRUE(document.playlists.empty());
    return;
  }
  ASSERT_EQ(document.playlists.size(), 1u);
  const ImportedPlaylist& got = document.playlists[0];
  EXPECT_EQ(got.title, GetParam().want->title);
  EXPECT_EQ(got.description, GetParam().want->description);
  EXPECT_EQ(got.privacy, GetParam().want->privacy);
  EXPECT_EQ(got.videos, GetParam().want->videos);
}

// Leaving out the videos means an empty list, which is also what a playlist with no videos member,
// or one that is not an array, is expected to give.
ImportedPlaylist want(std::string title, std::string description, PlaylistPrivacy privacy,
                      std::vector<std::optional<std::string>> videos = {}) {
  return {std::move(title), std::move(description), privacy, std::move(videos)};
}

// Titles lose their angle brackets but not the text between them, so <b>B</b> side becomes bB/b
// side. Descriptions lose carriage returns and keep line feeds, so one\r\ntwo\r becomes one\ntwo.
// Privacy is matched without regard to case, but an unknown word or a number drops the whole
// playlist, as does a title or description that is missing.
INSTANTIATE_TEST_SUITE_P(
    Elements, ReadsPlaylists,
    testing::Values(
        PlaylistCase{"plain", R"({"title":"T","description":"D","privacy":"Public","videos":["a"]})",
                     want("T", "D", PlaylistPrivacy::Public, {"a"})},
        PlaylistCase{"bold_title", R"({"title":"<b>B</b> side","description":"","privacy":"Private"})",
                     want("bB/b side", "", PlaylistPrivacy::Private)},
        PlaylistCase{"carriage_returns", R"({"title":"T","description":"one\r\ntwo\r","privacy":"Private"})",
                     want("T", "one\ntwo", PlaylistPrivacy::Private)},
        PlaylistCase{"privacy_in_other_case", R"({"title":"T","description":"","privacy":"unlisted"})",
                     want("T", "", PlaylistPrivacy::Unlisted)},
        PlaylistCase{"videos_not_an_array", R"({"title":"T","description":"","privacy":"Public","videos":"a"})",
                     want("T", "", PlaylistPrivacy::Public)},
        PlaylistCase{"non_strings_keep_their_places",
                     R"({"title":"T","description":"","privacy":"Public","videos":[null,"a",{"id":"b"},"c"]})",
                     want("T", "", PlaylistPrivacy::Public, {std::nullopt, "a", std::nullopt, "c"})},
        PlaylistCase{"unknown_privacy", R"({"title":"T","description":"","privacy":"Secret"})", std::nullopt},
        PlaylistCase{"privacy_a_number", R"({"title":"T","description":"","privacy":0})", std::nullopt},
        PlaylistCase{"no_title", R"({"description":"","privacy":"Public"})", std::nullopt},
        PlaylistCase{"title_a_number", R"({"title":5,"description":"","privacy":"Public"})", std::nullopt},
        PlaylistCase{"no_description", R"({"title":"T","privacy":"Public"})", std::nullopt},
        PlaylistCase{"not_an_object", R"(["T","","Public"])", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// An object in place of the list is passed over silently, whereas subscriptions of the wrong type
// make the document fail.
TEST(PavonaDocument, PlaylistsThatAreNotAListAreIgnored) {
  EXPECT_TRUE(read_pavona_document(R"({"playlists":{"title":"T"}})").playlists.empty());
}

struct RefusalCase {
  const char* label;
  std::string body;
  std::string message;
};

class RefusesDocuments : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesDocuments, BeforeReadingAnything) {
  try {
    // FAIL records the failure and returns from the test; it throws nothing in GoogleTest's
    // default setup, so the handler below does not swallow it.
    read_pavona_document(GetParam().body);
    FAIL() << "accepted";
  } catch (const Json::Error& e) {
    // Looks for the message anywhere in the error's text, so a prefix such as a position or member
    // name does not matter.
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// One number in watch_history refuses the whole document, unlike a number among a playlist's
// videos. The too_long body wraps the maximum count of letters in eight more characters, so it
// exceeds the bound by eight. The too_deep body is only 10000 characters, far below that bound, so
// its size is not what gets it refused.
INSTANTIATE_TEST_SUITE_P(
    Documents, RefusesDocuments,
    testing::Values(RefusalCase{"not_json", "{\"subscriptions\":", ""},
                    RefusalCase{"an_array", "[]", "Expected object, got array"},
                    RefusalCase{"subscriptions_a_text", R"({"subscriptions":"UCa"})",
                                "\"subscriptions\": expected array, got string"},
                    RefusalCase{"history_with_a_number", R"({"watch_history":["a",1]})", "Expected string, got int64"},
                    RefusalCase{"trailing_text", R"({} {})", ""},
                    RefusalCase{"too_long",
                                "{\"x\":\"" + std::string(Pavona::Users::kMaxPavonaDocumentSize, 'a') + "\"}",
                                "Document longer than 16777216 bytes"},
                    RefusalCase{"too_deep", std::string(5000, '[') + std::string(5000, ']'), ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
