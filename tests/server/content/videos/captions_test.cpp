/*
 * Checks how caption data becomes WebVTT text: the track list is read from a video's JSON,
 * timed-text XML is converted into cues, and a writer escapes and times them. The track tests wrap
 * small JSON fragments into a whole video, while the timed-text tests share one Metadata value
 * and, in most cases, one expected header. Refused input is pinned by exception type, and bad cue
 * times by the exact message too.
 */
#include "server/content/videos/captions.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/xml/error.hpp"
#include "server/content/videos/webvtt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Captions = Pavona::Videos::Captions;
using Captions::Metadata;
using namespace std::chrono;

Pavona::Video video(std::string_view info) { return {"abcdefghijk", Json::parse_object(info), Pavona::Time{}}; }

// Splices the tracks in as raw JSON without checking them, which lets a test pass an object where
// an array belongs. The closing braces match the three objects opened here.
std::string tracks_document(std::string_view tracks) {
  return R"({"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":)" + std::string(tracks) + "}}}";
}

// --- the track list --------------------------------------------------------------------------

struct TrackCase {
  const char* track;  // one element of "captionTracks"
  Metadata want;
};

class TrackList : public testing::TestWithParam<TrackCase> {};

TEST_P(TrackList, ReadsOneTrack) {
  const std::vector<Metadata> got =
      Captions::captions(video(tracks_document("[" + std::string(GetParam().track) + "]")));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], GetParam().want);
}

// The name is cut at the first " - ", so "Deutsch - a - b" gives "Deutsch", and where the name is
// a list of runs only the first run's text counts.
INSTANTIATE_TEST_SUITE_P(
    Tracks, TrackList,
    testing::Values(
        TrackCase{R"({"name":{"simpleText":"English - Default"},"languageCode":"en","baseUrl":"u"})",
                  {"English", "en", "u", false}},
        TrackCase{
            R"j({"name":{"simpleText":"English (auto-generated)"},"languageCode":"en","baseUrl":"u","kind":"asr"})j",
            {"English (auto-generated)", "en", "u", true}},
        TrackCase{
            R"({"name":{"runs":[{"text":"Deutsch - a - b"},{"text":"x"}]},"languageCode":"de","baseUrl":"v","kind":"standard"})",
            {"Deutsch", "de", "v", false}},
        // A value that is not a text prints as JSON.
        TrackCase{R"({"name":{"simpleText":12},"languageCode":"fr","baseUrl":"w"})", {"12", "fr", "w", false}}));

TEST(TrackList, KeepsTheDocumentsOrder) {
  // B comes before A, so sorting by name or by language code would swap the two and fail.
  const auto got = Captions::captions(video(tracks_document(
      R"([{"name":{"simpleText":"B"},"languageCode":"b","baseUrl":"1"},{"name":{"simpleText":"A"},"languageCode":"a","baseUrl":"2"}])")));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "B");
  EXPECT_EQ(got[1].name, "A");
}

// A path that ends early means a video without captions, not an error. A track that is present but
// incomplete throws instead, as the next test shows.
TEST(TrackList, IsEmptyWithoutTheCaptionPath) {
  for (const char* info : {R"({})", R"({"captions":{}})", R"({"captions":{"playerCaptionsTracklistRenderer":{}}})"}) {
    EXPECT_TRUE(Captions::captions(video(info)).empty()) << info;
  }
}

// In turn the track lacks baseUrl, lacks a name, and has an empty list of runs. The last input is
// an object in place of the array, hence a different exception type.
TEST(TrackList, RefusesATrackWithoutARequiredKey) {
  EXPECT_THROW(Captions::captions(video(tracks_document(R"([{"name":{"simpleText":"A"},"languageCode":"a"}])"))),
               Json::MissingMember);
  EXPECT_THROW(Captions::captions(video(tracks_document(R"([{"languageCode":"a","baseUrl":"u"}])"))),
               Json::MissingMember);
  EXPECT_THROW(Captions::captions(video(tracks_document(R"([{"name":{"runs":[]},"languageCode":"a","baseUrl":"u"}])"))),
               Json::MissingMember);
  EXPECT_THROW(Captions::captions(video(tracks_document(R"({"a":1})"))), Json::TypeError);
}

// --- timed text to WebVTT --------------------------------------------------------------------

const Metadata kEnglish{"English", "en", "https://platform.test/api/timedtext?v=x", false};

constexpr const char* kHeader = "WEBVTT\nKind: captions\nLanguage: en\n\n";

struct TimedTextCase {
  const char* body;  // inside <timedtext format="3"><body>…</body></timedtext>
  const char* cues;  // what follows the header
};

class TimedText : public testing::TestWithParam<TimedTextCase> {};

TEST_P(TimedText, WritesTheCues) {
  const std::string xml = std::string(R"(<?xml version="1.0" encoding="utf-8" ?><timedtext format="3"><body>)") +
                          GetParam().body + "</body></timedtext>";
  EXPECT_EQ(kEnglish.timedtext_to_vtt(xml), std::string(kHeader) + GetParam().cues);
}

// Cue "one" starts at 0 and has d=1400 yet ends at 1500, because a cue runs to the start of the
// next one; for the last cue d counts, 2800 + 700 = 3500. In the fraction case 1.9999 + 0.5 =
// 2.4999 is summed before it is cut to 2 ms. A paragraph holding just a line break makes no cue.
INSTANTIATE_TEST_SUITE_P(
    Cues, TimedText,
    testing::Values(
        TimedTextCase{R"(<p t="0" d="1400">one</p><p t="1500" d="1000">two</p><p t="2800" d="700">three</p>)",
                      "00:00:00.000 --> 00:00:01.500\none\n\n00:00:01.500 --> 00:00:02.800\ntwo\n\n"
                      "00:00:02.800 --> 00:00:03.500\nthree\n\n"},
        TimedTextCase{R"(<p t="5000">last</p>)", "00:00:05.000 --> 00:00:10.000\nlast\n\n"},
        // A day and more keeps its hours.
        TimedTextCase{R"(<p t="90061001" d="1000">late</p>)", "25:01:01.001 --> 25:01:02.001\nlate\n\n"},
        // Fractions of a millisecond are cut when written.
        TimedTextCase{R"(<p t="1.9999" d="0.5">f</p>)", "00:00:00.001 --> 00:00:00.002\nf\n\n"},
        TimedTextCase{R"(<p t="0" d="1">
</p><p t="1000" d="1">a<br/>
</p>)",
                      "00:00:01.000 --> 00:00:01.001\na\n\n\n"},
        TimedTextCase{R"(<p t="0" d="1">a &lt; b &amp; c "q" <s>in</s> &#x200E;</p>)",
                      "00:00:00.000 --> 00:00:00.001\na &lt; b &amp; c \"q\" in &lrm;\n\n"},
        TimedTextCase{R"(<div><p t="0">not a cue</p></div>)", ""}));

TEST(TimedTextDocument, WithoutBodyIsTheHeaderAlone) {
  EXPECT_EQ(kEnglish.timedtext_to_vtt(R"(<timedtext format="3"><head/></timedtext>)"), kHeader);
}

TEST(TimedTextDocument, NamesTheTranslationLanguage) {
  EXPECT_EQ(kEnglish.timedtext_to_vtt(R"(<timedtext><body/></timedtext>)", std::string("de")),
            "WEBVTT\nKind: captions\nLanguage: de\n\n");
}

TEST(TimedTextDocument, RefusesBadCueTimes) {
  // Catches TimedTextError alone, so another exception type escapes and fails the test, and "no
  // error" cannot be mistaken for an expected message.
  const auto message = [](const char* body) {
    try {
      kEnglish.timedtext_to_vtt(std::string("<timedtext><body>") + body + "</body></timedtext>");
    } catch (const Captions::TimedTextError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(R"(<p d="1">x</p>)"), "Missing attribute: t");
  // One bad cue refuses the whole document, even when a good cue comes before it.
  EXPECT_EQ(message(R"(<p t="1" d="1">x</p><p d="2">y</p>)"), "Missing attribute: t");
  EXPECT_EQ(message(R"(<p t="1s">x</p>)"), R"(Invalid Float64: "1s")");
  EXPECT_EQ(message(R"(<p t="0" d="nan">x</p>)"), R"(Invalid Float64: "nan")");
  EXPECT_EQ(message(R"(<p t="1e300">x</p>)"), R"(Invalid Float64: "1e300")");
}

TEST(TimedTextDocument, RefusesMalformedHostileAndOversizedInput) {
  EXPECT_THROW(kEnglish.timedtext_to_vtt("<timedtext><body></timedtext>"), Xml::ParseError);
  // An external entity is never loaded: the document is refused or converted without it.
  try {
    // Both a converted document and an Xml::Error pass. What fails is output holding "root:",
    // which a Unix account file normally contains.
    const std::string vtt = kEnglish.timedtext_to_vtt(
        R"(<!DOCTYPE t [<!ENTITY x SYSTEM "file:///etc/passwd">]><t><body><p t="0">&x;</p></body></t>)");
    EXPECT_EQ(vtt.find("root:"), std::string::npos) << vtt;
  } catch (const Xml::Error&) {
  }
  // One byte above the limit, and the expected type is the converter's own error rather than
  // Xml::ParseError.
  EXPECT_THROW(kEnglish.timedtext_to_vtt(std::string(Captions::kMaxTimedTextBytes + 1, ' ')), Captions::TimedTextError);
}

// --- the writer ------------------------------------------------------------------------------

struct EscapeCase {
  const char* text;
  const char* want;
};

class CueEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(CueEscapes, WritesEntitiesForTheSixCharacters) {
  std::string out;
  Pavona::WebVTT::append_escaped(out, GetParam().text);
  EXPECT_EQ(out, GetParam().want);
}

// U+200E, U+200F and U+2028 are E2 80 8E, E2 80 8F and E2 80 A8 in UTF-8, so comparing just two
// bytes would wrongly change the last. Sequences cut off at the end of the text, E2 80 and C2,
// must come out as they went in.
INSTANTIATE_TEST_SUITE_P(Table, CueEscapes,
                         testing::Values(EscapeCase{"a & b", "a &amp; b"}, EscapeCase{"<i>", "&lt;i&gt;"},
                                         EscapeCase{"\u200E|\u200F", "&lrm;|&rlm;"}, EscapeCase{"a\u00A0b", "a&nbsp;b"},
                                         EscapeCase{"\"' \u00E9 \u2028", "\"' \u00E9 \u2028"},
                                         EscapeCase{"\xE2\x80", "\xE2\x80"}, EscapeCase{"\xC2", "\xC2"}));

TEST(WebVTTBuilder, WritesSettingsInOrderAndClampsNegativeTimes) {
  Pavona::WebVTT::Builder vtt({{"Kind", "captions"}, {"Language", "en"}, {"X", "y"}});
  // The end time is one nanosecond short of 101 hours: rounding would carry it to 101:00:00.000,
  // while cutting keeps .999.
  vtt.cue(-5ms, 100h + 59min + 59s + 999999999ns, "t");
  EXPECT_EQ(vtt.text(), "WEBVTT\nKind: captions\nLanguage: en\nX: y\n\n00:00:00.000 --> 100:59:59.999\nt\n\n");
}

}  // namespace
