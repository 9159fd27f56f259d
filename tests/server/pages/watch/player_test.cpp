// The player markup as a browser's parser reads it: which sources and caption tracks each mode
// of the player lists, in which order and with which addresses, what the player_data and
// config blocks hold, and that platform texts reach the page only as text.
#include "server/pages/watch/player.hpp"

#include "server/base/web/url.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "tests/server/pages/page_fixture.hpp"

#include <boost/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using PageTest::attributes;
using PageTest::count;
using PageTest::parse;
using Pavona::Frontend::PlayerInputs;
using Pavona::Videos::VideoPreferences;

// The itag is a json::value so that a test can pass it as a signed, unsigned or floating number.
json::object format(json::value itag, std::string mime, std::string quality) {
  return {{"itag", std::move(itag)}, {"mimeType", std::move(mime)}, {"quality", std::move(quality)}};
}

// An audio stream has a bitrate where a progressive format has a quality; listening mode makes its
// labels from the bitrate.
json::object audio(int itag, std::string mime, std::int64_t bitrate) {
  return {{"itag", itag}, {"mimeType", std::move(mime)}, {"bitrate", bitrate}};
}

json::object caption_track(const std::string& name, const std::string& code) {
  return {{"name", {{"simpleText", name}}},
          {"languageCode", code},
          {"baseUrl", "https://www.youtube.com/api/timedtext?lang=" + code}};
}

// The view count is larger than 32 bits can hold, so a narrowing on its way to player_data would
// show.
Pavona::Video video(const json::object& extra = {}) {
  Pavona::Video v;
  v.id = "abcdefghijk";
  v.info = {{"title", "A title"},     {"author", "An author"}, {"ucid", "UCauthor"},
            {"views", 1234567890123}, {"lengthSeconds", 212},  {"shortDescription", "Line one\nLine <two> & three"}};
  // An extra key replaces a default of the same name, as a test's own title does, or is added
  // beside the defaults, as captions are.
  for (auto& [key, value] : extra) v.info[key] = value;
  return v;
}

// Two formats share the quality "medium" with another between them, so sorting by quality visibly
// moves 43 ahead of 22, while 18 must stay ahead of 43.
std::vector<json::object> progressive() {
  return {format(17, "video/3gpp; codecs=\"mp4v.20.3\"", "small"), format(18, "video/mp4; codecs=\"avc1\"", "medium"),
          format(22, "video/mp4; codecs=\"avc1.64001F\"", "hd720"), format(43, "video/webm", "medium")};
}

// The highest bitrate belongs to a webm stream and the two best mp4 streams tie at 130000, so
// choosing by bitrate alone, or taking the last of equals, would give a different default.
std::vector<json::object> audio_streams() {
  return {audio(251, "audio/webm; codecs=\"opus\"", 160000), audio(139, "audio/mp4; codecs=\"mp4a.40.5\"", 48000),
          audio(140, "audio/mp4; codecs=\"mp4a.40.2\"", 130000), audio(141, "audio/mp4", 130000)};
}

// The inputs hold pointers to the JSON objects in formats and audios, so these must live as long
// as the inputs do. The unique_ptr makes the struct move-only: a copy would have pointers into the
// streams of another one. The order of the fields matters too, because render() fills them by
// position.
struct Rendered {
  Xml::Document doc;
  std::string markup;
  // What the inputs' streams point into.
  std::unique_ptr<std::vector<json::object>> formats;
  std::vector<json::object> audios;
  PlayerInputs inputs;
};

// The pointers hold as long as the vector lives and is not resized. An empty vector gives an empty
// list.
std::vector<const json::object*> addresses(const std::vector<json::object>& objects) {
  std::vector<const json::object*> out;
  out.reserve(objects.size());
  // The loop variable has to be a reference: with a copy, each pointer would lead to a local
  // object that is gone after its turn.
  for (const json::object& object : objects) out.push_back(&object);
  return out;
}

// The player of `v` under `params`, inside a page body.
Rendered render(const Pavona::Video& v, const VideoPreferences& params, std::vector<json::object> formats,
                std::vector<json::object> audios, std::optional<std::string> aspect = std::nullopt) {
  // The formats get their final place on the heap before their addresses are taken.
  auto kept = std::make_unique<std::vector<json::object>>(std::move(formats));
  // The audio streams are moved into the result only after this call. Moving a vector hands over
  // its buffer, so the elements keep their addresses and the pointers in the inputs stay valid.
  PlayerInputs inputs = Pavona::Frontend::prepare_player(v, params, addresses(*kept), addresses(audios));
  // The aspect ratio is not an argument of prepare_player, so it is set here, before write_player
  // puts it into the player_data block.
  inputs.aspect_ratio = std::move(aspect);
  Pavona::Html::Writer out;
  Pavona::Frontend::write_player(out, v, params, inputs);
  std::string markup = out.str();
  // A braced list is evaluated from left to right, so the markup is parsed before it is moved
  // from. Putting the markup field ahead of the document would parse an emptied string.
  return {parse("<html><body>" + markup + "</body></html>"), std::move(markup), std::move(kept), std::move(audios),
          std::move(inputs)};
}

// Each source as "src | type | label | selected | hidequalityoption".
std::vector<std::string> sources(const Xml::Document& doc) {
  // Reads the sources back from the parsed page, so quotes and ampersands in the wanted lines are
  // written plainly and not as entities.
  std::vector<std::string> out;
  for (const Xml::Node& node : doc.xpath_nodes("//video//source")) {
    std::string line;
    for (const char* name : {"src", "type", "label", "selected", "hidequalityoption"}) {
      if (!line.empty()) line += " | ";
      // A dash marks an attribute that is absent, which keeps it apart from one that is present
      // with an empty value.
      line += node.attribute(name).value_or("-");
    }
    out.push_back(line);
  }
  return out;
}

// The fixture brings config(), the configuration that tests change before they render.
class Player : public PageTest::PageFixture {};

// The name also becomes part of the test's name, so it must be unique in the suite and made of
// letters, digits or underscores.
struct ModeCase {
  std::string name;
  std::function<void(VideoPreferences&, Pavona::Config&)> set;
  json::object extra;  // added to the video's document
  std::vector<std::string> want;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class PlayerModes : public Player, public ::testing::WithParamInterface<ModeCase> {};

// Each case gets both the progressive formats and the audio streams, so the options and the
// video's document alone decide which of the two lists the page shows.
TEST_P(PlayerModes, ListsTheSourcesInOrder) {
  const ModeCase& c = GetParam();
  VideoPreferences params;
  // Set before the case's own function runs, so that a case can still choose another quality.
  params.quality = "medium";
  // The configuration has to be changed before render(), because the sources written there depend
  // on it.
  c.set(params, config());
  const Rendered r = render(video(c.extra), params, progressive(), audio_streams());
  EXPECT_EQ(sources(r.doc), c.want) << r.markup;
}

// The wanted addresses append the itag and then, for a stream on the relay, "&local=true".
const std::string kStream = "/latest_version?id=abcdefghijk&itag=";
// This and the next constant repeat the MIME types of formats 18 and 22 in progressive(); a change
// there has to be made here as well.
const std::string kMp4 = "video/mp4; codecs=\"avc1\"";
const std::string kHd = "video/mp4; codecs=\"avc1.64001F\"";

// The page keeps only the path of this manifest address: the wanted source starts at
// "/api/manifest/hls_variant" and the host is gone.
const json::object kLive = {
    {"videoType", "Livestream"},
    {"streamingData",
     {{"hlsManifestUrl", "https://manifest.googlevideo.com/api/manifest/hls_variant/id/x/file/index.m3u8"}}}};

// In the first case 17, 18, 22, 43 with "medium" becomes 18, 43, 22. Both medium formats are
// marked selected, not just the first. A twin has neither label nor selected mark, only
// hidequalityoption.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlayerModes,
    ::testing::Values(
        // Format 17 is never offered; the formats of the chosen quality come first, each with
        // its hidden twin on the relay.
        ModeCase{
            "DefaultQualityFirst",
            [](VideoPreferences&, Pavona::Config&) {},
            {},
            {kStream + "18 | " + kMp4 + " | medium | true | -", kStream + "18&local=true | " + kMp4 + " | - | - | true",
             kStream + "43 | video/webm | medium | true | -", kStream + "43&local=true | video/webm | - | - | true",
             kStream + "22 | " + kHd + " | hd720 | false | -", kStream + "22&local=true | " + kHd + " | - | - | true"}},
        ModeCase{"LocalHasNoTwins",
                 [](VideoPreferences& p, Pavona::Config&) { p.local = true; },
                 {},
                 {kStream + "18&local=true | " + kMp4 + " | medium | true | -",
                  kStream + "43&local=true | video/webm | medium | true | -",
                  kStream + "22&local=true | " + kHd + " | hd720 | false | -"}},
        ModeCase{"RelayDisabledHasNoTwins",
                 [](VideoPreferences&, Pavona::Config& c) {
                   // The visitor's own setting is left alone here: the entry "local" in the
                   // configuration is what removes the twins.
                   c.disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"local"});
                 },
                 {},
                 {kStream + "18 | " + kMp4 + " | medium | true | -", kStream + "43 | video/webm | medium | true | -",
                  kStream + "22 | " + kHd + " | hd720 | false | -"}},
        // The manifest first; no progressive format is of the quality "dash".
        ModeCase{"Dash",
                 [](VideoPreferences& p, Pavona::Config&) {
                   // As nothing matches this quality, the formats keep the order they were given
                   // in, 18, 22, 43, and each has selected "false".
                   p.quality = "dash";
                   // Removes the twins of the formats. The manifest address has local=true without
                   // this setting too, as the companion test below shows.
                   p.local = true;
                 },
                 {},
                 {"/api/manifest/dash/id/abcdefghijk?local=true&unique_res=1 | application/dash+xml | dash | - | -",
                  kStream + "18&local=true | " + kMp4 + " | medium | false | -",
                  kStream + "22&local=true | " + kHd + " | hd720 | false | -",
                  kStream + "43&local=true | video/webm | medium | false | -"}},
        // The first of the highest "audio/mp4" bitrates is chosen; labels are bits per second.
        ModeCase{"Listen",
                 [](VideoPreferences& p, Pavona::Config&) {
                   // The audio streams take the place of the progressive formats and keep their
                   // given order; the default is marked and not moved to the front. Of the mp4
                   // bitrates 48000, 130000 and 130000, the first 130000 wins, which is itag 140.
                   p.listen = true;
                   p.local = true;
                 },
                 {},
                 {kStream + "251&local=true | audio/webm; codecs=\"opus\" | 160000k | false | -",
                  kStream + "139&local=true | audio/mp4; codecs=\"mp4a.40.5\" | 48000k | false | -",
                  kStream + "140&local=true | audio/mp4; codecs=\"mp4a.40.2\" | 130000k | true | -",
                  kStream + "141&local=true | audio/mp4 | 130000k | false | -"}},
        ModeCase{
            "LiveOnlyTheManifest",
            [](VideoPreferences& p, Pavona::Config&) {
              // Listening is switched on to show that a live stream comes first: the audio streams
              // passed in do not appear.
              p.listen = true;
              // This is what adds "?local=true" to the manifest; without it the address ends at
              // "index.m3u8".
              p.local = true;
            },
            kLive,
            {"/api/manifest/hls_variant/id/x/file/index.m3u8?local=true | application/x-mpegURL | livestream | - | -"}},
        ModeCase{"LiveDisabledFallsThrough",
                 [](VideoPreferences& p, Pavona::Config& c) {
                   p.local = true;
                   // With local playback asked for and "livestreams" disabled, the manifest is
                   // passed over and the page lists the progressive formats as for an ordinary
                   // video. They still go through the relay, as "local" is not in the list.
                   c.disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"livestreams"});
                 },
                 kLive,
                 {kStream + "18&local=true | " + kMp4 + " | medium | true | -",
                  kStream + "43&local=true | video/webm | medium | true | -",
                  kStream + "22&local=true | " + kHd + " | hd720 | false | -"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Player, ListenWithoutAnyMp4ChoosesTheFirstStream) {
  const std::vector<json::object> webm{audio(251, "audio/webm", 160000), audio(250, "audio/webm", 70000)};
  EXPECT_EQ(Pavona::Frontend::default_audio_index(addresses(webm)), 0u);
  // An empty list gives 0 as well, so the index says nothing about whether a stream exists; a
  // caller has to check that before using it.
  EXPECT_EQ(Pavona::Frontend::default_audio_index({}), 0u);
}

TEST_F(Player, OrderingDropsItag17InAnyNumberForm) {
  // The itag 17 is given once as a floating and once as an unsigned number. Both must go, so the
  // comparison is by value and not by the kind of JSON number.
  std::vector<json::object> formats = {format(17.0, "video/3gpp", "small"), format(36, "video/3gpp", "small"),
                                       format(std::uint64_t{17}, "video/3gpp", "small"),
                                       format(18, "video/mp4", "medium"), format(37, "video/mp4", "hd1080")};
  std::vector<const json::object*> ordered = addresses(formats);
  // Changes the given list in place. Without the two 17s it is 36, 18, 37; the wanted quality
  // brings 37 to the front and the others keep their order.
  Pavona::Frontend::order_progressive_formats(ordered, "hd1080");
  std::vector<std::int64_t> itags;
  itags.reserve(ordered.size());
  // The conversion takes each kind of JSON number, where as_int64() would throw on a floating or
  // unsigned one.
  for (const json::object* f : ordered) itags.push_back(f->at("itag").to_number<std::int64_t>());
  EXPECT_EQ(itags, (std::vector<std::int64_t>{37, 36, 18}));
}

// The list kept in the inputs must have the order of the page, so code that reads
// progressive_formats after prepare_player sees 17 gone and the chosen quality first.
TEST_F(Player, DefaultModeReordersThePagesOwnList) {
  VideoPreferences params;
  params.quality = "hd720";
  const Rendered r = render(video(), params, progressive(), {});
  // Stops the test on a wrong size, as the lines below index into the list.
  ASSERT_EQ(r.inputs.progressive_formats.size(), 3u);
  EXPECT_EQ(r.inputs.progressive_formats[0]->at("itag").as_int64(), 22);
  EXPECT_EQ(r.inputs.progressive_formats[1]->at("itag").as_int64(), 18);
}

// The labels are wanted in page order, and want_found is the flag that the player_data block
// carries for the script.
struct CaptionCase {
  std::string name;
  std::vector<std::string> preferred;
  std::vector<std::string> want_labels;
  bool want_found;
};

void PrintTo(const CaptionCase& c, std::ostream* out) { *out << c.name; }

class PlayerCaptions : public Player, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(PlayerCaptions, PreferredTracksFirst) {
  const CaptionCase& c = GetParam();
  VideoPreferences params;
  params.preferred_captions = c.preferred;
  // Boost.JSON makes an object of a braced list of key and value pairs, and an array of the braced
  // list of tracks.
  const json::object captions = {
      {"playerCaptionsTracklistRenderer",
       {{"captionTracks",
         {caption_track("English", "en"), caption_track("Deutsch", "de"), caption_track("English (UK)", "en-GB"),
          caption_track("Português (Brasil)", "pt-BR")}}}}};
  const Rendered r = render(video({{"captions", captions}}), params, progressive(), {});
  EXPECT_EQ(attributes(r.doc, "//track", "label"), c.want_labels);
  // Compared with the number of labels, this shows that the page has no track of another kind.
  EXPECT_EQ(count(r.doc, "//track[@kind='captions']"), c.want_labels.size());
  const json::value data = json::parse(r.doc.xpath_string("string(//script[@id='player_data'])"));
  // The flag tells whether a preference matched a track, which the order alone cannot tell:
  // English comes first with no preference at all.
  EXPECT_EQ(data.at("preferred_caption_found").as_bool(), c.want_found);
}

// A short code covers its regions: "pt" finds "pt-BR", and "en" finds both "en" and "en-GB".
// Tracks that match nothing follow in their given order. In ByName the British track matches by
// name at position 1, before "en" at position 2 takes the plain English one.
INSTANTIATE_TEST_SUITE_P(
    Captions, PlayerCaptions,
    ::testing::Values(
        CaptionCase{"NonePreferred", {}, {"English", "Deutsch", "English (UK)", "Português (Brasil)"}, false},
        // By the position in the preference list; both English tracks by their language.
        CaptionCase{"ByLanguage", {"pt", "en"}, {"Português (Brasil)", "English", "English (UK)", "Deutsch"}, true},
        // A name counts before the language of the same track.
        CaptionCase{
            "ByName", {"de", "English (UK)", "en"}, {"Deutsch", "English (UK)", "English", "Português (Brasil)"}, true},
        CaptionCase{"NothingMatches", {"fr"}, {"English", "Deutsch", "English (UK)", "Português (Brasil)"}, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Player, CaptionAddressesFormEncodeTheName) {
  const json::object captions = {
      {"playerCaptionsTracklistRenderer", {{"captionTracks", {caption_track("English & more (auto)", "en")}}}}};
  const Rendered r = render(video({{"captions", captions}}), VideoPreferences{}, progressive(), {});
  // In form encoding a space becomes "+", "&" becomes "%26" and the brackets "%28" and "%29"; a
  // bare "&" would cut the label short. The check parameter is written even though this test sets
  // up no companion.
  EXPECT_EQ(attributes(r.doc, "//track", "src"),
            std::vector<std::string>{"/api/v1/captions/abcdefghijk?label=English+%26+more+%28auto%29&check="});
}

TEST_F(Player, LiveStreamHasNoTracks) {
  const json::object captions = {
      {"playerCaptionsTracklistRenderer", {{"captionTracks", {caption_track("English", "en")}}}}};
  // A copy, as the captions must not end up in the constant that other tests share.
  json::object extra = kLive;
  extra["captions"] = captions;
  const Rendered r = render(video(extra), VideoPreferences{}, progressive(), {});
  // The captions are in the document, so it is the live stream that leaves the tracks out.
  EXPECT_EQ(count(r.doc, "//track"), 0u);
  // The manifest alone, although progressive formats were passed in.
  EXPECT_EQ(count(r.doc, "//source"), 1u);
}

TEST_F(Player, CompanionServesStreamsManifestAndCaptionsButNotLive) {
  Pavona::Config::CompanionConfig companion;
  // The two addresses differ so that the test can tell which one the page uses: the wanted sources
  // and tracks name the public one.
  companion.private_url = Pavona::Web::Url::parse("http://127.0.0.1:1");
  companion.public_url = Pavona::Web::Url::parse("https://companion.example");
  config().pavona_companion = {companion};
  config().pavona_companion_key = "0123456789abcdef";
  const json::object captions = {
      {"playerCaptionsTracklistRenderer", {{"captionTracks", {caption_track("English", "en")}}}}};
  VideoPreferences params;
  // Brings the manifest into the list, so that one rendering covers manifest, stream and captions.
  params.quality = "dash";
  const Rendered r = render(video({{"captions", captions}}), params, {format(18, "video/mp4", "medium")}, {});
  ASSERT_TRUE(r.inputs.check.has_value());
  // The check value is taken from the inputs and not written out here; the test asks that it is
  // not empty and that the addresses below all carry the same one.
  const std::string check = *r.inputs.check;
  EXPECT_FALSE(check.empty());
  // The manifest, the stream and its hidden twin. In the twin's address the check comes before
  // "&local=true", and the order of the parameters is part of the comparison.
  EXPECT_EQ(attributes(r.doc, "//source", "src"),
            (std::vector<std::string>{
                "https://companion.example/api/manifest/dash/id/abcdefghijk?local=true&unique_res=1&check=" + check,
                "https://companion.example" + kStream + "18&check=" + check,
                "https://companion.example" + kStream + "18&check=" + check + "&local=true"}));
  EXPECT_EQ(
      attributes(r.doc, "//track", "src"),
      std::vector<std::string>{"https://companion.example/api/v1/captions/abcdefghijk?label=English&check=" + check});

  // The companion is still configured, yet the live manifest keeps a path on this site, with
  // neither the companion's host nor a check.
  const Rendered live = render(video(kLive), VideoPreferences{}, {}, {});
  EXPECT_EQ(attributes(live.doc, "//source", "src"),
            std::vector<std::string>{"/api/manifest/hls_variant/id/x/file/index.m3u8"});
}

// Sets the options away from what the second half expects of the defaults, so that an attribute
// written regardless of its option fails in one of the two halves.
TEST_F(Player, VideoElementAttributesFollowTheOptions) {
  VideoPreferences params;
  params.player_style = "youtube";
  params.preload = true;
  params.autoplay = true;
  params.video_loop = true;
  params.controls = false;
  Rendered r = render(video(), params, progressive(), {});
  EXPECT_EQ(r.doc.xpath_string("string(//video/@class)"), "on-video_player video-js player-style-youtube");
  // The option is a yes or no, but the attribute is a word: "auto" when set and "none" when not.
  EXPECT_EQ(r.doc.xpath_string("string(//video/@preload)"), "auto");
  EXPECT_EQ(r.doc.xpath_string("string(//video/@poster)"), "/vi/abcdefghijk/maxres.jpg");
  EXPECT_EQ(r.doc.xpath_string("string(//video/@style)"), "outline:none;width:100%;background-color:#000");
  // Boolean attributes count by being present, whatever their value, so the query asks for
  // presence and absence only.
  EXPECT_EQ(count(r.doc, "//video[@id='player'][@autoplay][@loop][@playsinline][not(@controls)]"), 1u);

  // The same video with default options: controls are there, autoplay and loop are not.
  r = render(video(), VideoPreferences{}, progressive(), {});
  EXPECT_EQ(r.doc.xpath_string("string(//video/@preload)"), "none");
  EXPECT_EQ(count(r.doc, "//video[@controls][not(@autoplay)][not(@loop)]"), 1u);
  // The version comes from the constant, so the test holds when the assets get a new one.
  EXPECT_EQ(r.doc.xpath_string("string(//script[@src][last()]/@src)"),
            "/js/player.js?v=" + Pavona::Frontend::ASSET_VERSION);
}

TEST_F(Player, PlayerDataHoldsWhatTheApplicationReads) {
  // Once without and once with an aspect ratio, as the key has to be in the block both times.
  for (const auto& aspect : {std::optional<std::string>{}, std::optional<std::string>{"16:9"}}) {
    const Rendered r = render(video(), VideoPreferences{}, progressive(), {}, aspect);
    const std::string text = r.doc.xpath_string("string(//script[@id='player_data'][@type='application/json'])");
    const json::object data = json::parse(text).as_object();
    // Boost.JSON keeps keys in the order they were read, so this compares the order of the block
    // as well as its names.
    std::vector<std::string> keys;
    for (const auto& member : data) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"videoId", "aspect_ratio", "title", "author", "authorId", "viewCount",
                                              "lengthSeconds", "rawDescription", "description", "thumbnail",
                                              "preferred_caption_found"}));
    EXPECT_EQ(data.at("videoId").as_string(), "abcdefghijk");
    // An unknown ratio is written as null and not left out.
    if (aspect)
      EXPECT_EQ(data.at("aspect_ratio").as_string(), *aspect);
    else
      EXPECT_TRUE(data.at("aspect_ratio").is_null());
    EXPECT_EQ(data.at("title").as_string(), "A title");
    EXPECT_EQ(data.at("author").as_string(), "An author");
    // The names change on the way: authorId comes from the document's ucid, and viewCount below
    // from its views.
    EXPECT_EQ(data.at("authorId").as_string(), "UCauthor");
    EXPECT_EQ(data.at("viewCount").as_int64(), 1234567890123);
    EXPECT_EQ(data.at("lengthSeconds").as_int64(), 212);
    // The description is in the block twice: raw as the platform gave it, and once more with its
    // HTML characters escaped. Swapping the two would show entities as text or turn text into
    // markup.
    EXPECT_EQ(data.at("rawDescription").as_string(), "Line one\nLine <two> & three");
    EXPECT_EQ(data.at("description").as_string(), "Line one\nLine &lt;two&gt; &amp; three");
    EXPECT_EQ(data.at("thumbnail").as_string(), "/vi/abcdefghijk/maxres.jpg");
    // Pretty-printed with two spaces.
    EXPECT_NE(text.find("\n  \"videoId\": \"abcdefghijk\""), std::string::npos) << text;
  }
}

// Platform texts that carry markup stay text: in attributes, in the JSON block and in the
// caption addresses.
TEST_F(Player, HostileTextsStayText) {
  // Combines what could end a script element, close either kind of quoted attribute or open a tag.
  // The "&amp;" shows that a text which already looks escaped comes back unchanged, and the last
  // three bytes are U+2028, a line separator.
  const std::string hostile = "</script><script>alert(1)</script>\"'<b>&amp;\xE2\x80\xA8";
  const json::object captions = {
      {"playerCaptionsTracklistRenderer", {{"captionTracks", {caption_track(hostile, "en")}}}}};
  Pavona::Video v =
      video({{"captions", captions}, {"title", hostile}, {"author", hostile}, {"shortDescription", hostile}});
  VideoPreferences params;
  params.quality = "medium";
  // The style is a visitor's option and not a platform text, but it goes into the class attribute
  // and has to be escaped there too.
  params.player_style = "x\" onload=\"alert(1)";
  const Rendered r = render(v, params, {format(18, "video/mp4\"><script>alert(1)</script>", "medium\"><b>")}, {});
  // The parsed page is asked for elements: a tag that got through as markup would be counted here,
  // while one kept as text is not.
  EXPECT_EQ(count(r.doc, "//b"), 0u) << r.markup;
  EXPECT_EQ(count(r.doc, "//script"), 2u) << r.markup;  // player_data and the player script
  EXPECT_EQ(count(r.doc, "//video[@onload]"), 0u);
  EXPECT_EQ(r.doc.xpath_string("string(//video/@class)"),
            "on-video_player video-js player-style-x\" onload=\"alert(1)");
  EXPECT_EQ(attributes(r.doc, "//track", "label"), std::vector<std::string>{hostile});
  // Throws when the page has no track, so a lost track fails the test and does not read past the
  // end.
  const std::string src = attributes(r.doc, "//track", "src").at(0);
  // Decoding the query must give the whole text back, with its own "&" and quotes still inside the
  // label.
  EXPECT_EQ(Pavona::Web::Url::split(src).query_param("label"), hostile);
  EXPECT_EQ(r.doc.xpath_string("string(//source[1]/@type)"), "video/mp4\"><script>alert(1)</script>");
  EXPECT_EQ(r.doc.xpath_string("string(//source[1]/@label)"), "medium\"><b>");
  const std::string block = r.doc.xpath_string("string(//script[@id='player_data'])");
  // A parser does not decode entities inside a script element, and "</script>" would end it, so
  // the character must be absent from the block in its raw form.
  EXPECT_EQ(block.find('<'), std::string::npos);
  EXPECT_EQ(block.find("\xE2\x80\xA8"), std::string::npos);
  // The escapes have to be JSON's own: parsing the block gives the original title back, which HTML
  // entities would not.
  EXPECT_EQ(json::parse(block).at("title").as_string(), hostile);
}

TEST_F(Player, FormatsWithoutTheKeysThePlayerReadsFail) {
  VideoPreferences params;
  // Each object lacks one key: mimeType, then itag, then quality.
  for (const json::object& broken : {json::object{{"itag", 18}, {"quality", "medium"}},
                                     json::object{{"mimeType", "video/mp4"}, {"quality", "medium"}},
                                     json::object{{"itag", 18}, {"mimeType", "video/mp4"}}}) {
    // Either step of render(), the preparing or the writing, may throw, and the kind of exception
    // is left open.
    EXPECT_ANY_THROW(render(video(), params, {broken}, {})) << json::serialize(broken);
  }
  params.listen = true;
  // One good stream does not save the list: the second has no bitrate, and the whole rendering
  // fails.
  EXPECT_ANY_THROW(
      render(video(), params, {}, {audio(140, "audio/mp4", 1), {{"itag", 141}, {"mimeType", "audio/mp4"}}}));
  // A bitrate given as text is not converted to a number; it fails like a missing one.
  EXPECT_ANY_THROW(render(video(), params, {}, {{{"itag", 141}, {"mimeType", "audio/mp4"}, {"bitrate", "128000"}}}));
}

struct SourcesCase {
  std::string name;
  // Takes the preferences alone, as write_player_sources is given nothing else to decide by.
  std::function<void(VideoPreferences&)> set;
  std::vector<std::string> extra;  // after the fourteen that are always there
};

void PrintTo(const SourcesCase& c, std::ostream* out) { *out << c.name; }

class PlayerSources : public Player, public ::testing::WithParamInterface<SourcesCase> {};

TEST_P(PlayerSources, HeadListsTheAssetsTheOptionsNeed) {
  const SourcesCase& c = GetParam();
  VideoPreferences params;
  // A quality other than "dash", set before the case's function so that a case can replace it.
  params.quality = "hd720";
  c.set(params);
  Pavona::Html::Writer out;
  Pavona::Frontend::write_player_sources(out, params);
  const Xml::Document doc = parse("<html><head>" + out.str() + "</head></html>");
  std::vector<std::string> got;
  // The assets of an option come as a stylesheet followed by a script, after the scripts that are
  // always there, so both kinds are read in one query to check their order against each other.
  for (const Xml::Node& node : doc.xpath_nodes("//link[@rel='stylesheet'] | //script")) {
    std::string address = node.attribute("href").value_or(node.attribute("src").value_or(""));
    const std::string suffix = "?v=" + Pavona::Frontend::ASSET_VERSION;
    // Stops here when the version is missing, since the subtraction below relies on the suffix
    // being there.
    ASSERT_TRUE(address.ends_with(suffix)) << address;
    got.push_back(address.substr(0, address.size() - suffix.size()));
  }
  // Seven stylesheets, then seven scripts. The comparison includes the order, which matters to the
  // browser: the video.js script must run before the plugins that register with it.
  std::vector<std::string> want = {"/videojs/video.js/video-js.css",
                                   "/videojs/videojs-http-source-selector/videojs-http-source-selector.css",
                                   "/videojs/videojs-markers/videojs.markers.css",
                                   "/videojs/videojs-share/videojs-share.css",
                                   "/videojs/videojs-vtt-thumbnails/videojs-vtt-thumbnails.css",
                                   "/videojs/videojs-mobile-ui/videojs-mobile-ui.css",
                                   "/css/player.css",
                                   "/videojs/video.js/video.js",
                                   "/videojs/videojs-mobile-ui/videojs-mobile-ui.js",
                                   "/videojs/videojs-contrib-quality-levels/videojs-contrib-quality-levels.js",
                                   "/videojs/videojs-http-source-selector/videojs-http-source-selector.js",
                                   "/videojs/videojs-markers/videojs-markers.js",
                                   "/videojs/videojs-share/videojs-share.js",
                                   "/videojs/videojs-vtt-thumbnails/videojs-vtt-thumbnails.js"};
  want.insert(want.end(), c.extra.begin(), c.extra.end());
  EXPECT_EQ(got, want);
}

// Wanted for a quality other than "dash", and also for "dash" while listening, when the page lists
// audio streams to choose from.
const std::vector<std::string> kSelector = {"/css/quality-selector.css",
                                            "/js/silvermine-videojs-quality-selector.min.js"};
const std::vector<std::string> kVr = {"/videojs/videojs-vr/videojs-vr.css", "/videojs/videojs-vr/videojs-vr.js"};

// The cases for annotations and VR choose "dash" to keep the quality selector out, so that their
// lists hold just the option's own files. In the last case listening wins over VR: the VR files
// are absent and the selector is back.
INSTANTIATE_TEST_SUITE_P(Options, PlayerSources,
                         ::testing::Values(SourcesCase{"Default", [](VideoPreferences&) {}, kSelector},
                                           SourcesCase{"Dash", [](VideoPreferences& p) { p.quality = "dash"; }, {}},
                                           SourcesCase{"DashListening",
                                                       [](VideoPreferences& p) {
                                                         p.quality = "dash";
                                                         p.listen = true;
                                                       },
                                                       kSelector},
                                           SourcesCase{"Annotations",
                                                       [](VideoPreferences& p) {
                                                         p.annotations = true;
                                                         p.quality = "dash";
                                                       },
                                                       {"/css/videojs-youtube-annotations.min.css",
                                                        "/js/videojs-youtube-annotations.min.js"}},
                                           SourcesCase{"Vr",
                                                       [](VideoPreferences& p) {
                                                         p.vr_mode = true;
                                                         p.quality = "dash";
                                                       },
                                                       kVr},
                                           SourcesCase{"VrListening",
                                                       [](VideoPreferences& p) {
                                                         p.vr_mode = true;
                                                         p.listen = true;
                                                       },
                                                       kSelector}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Player, ConfigBlockHoldsTheSetBufferLengths) {
  // Writes the block anew at each call, so it follows the configuration of that moment. Parsing
  // and serializing again removes the formatting, and the wanted texts can be compact.
  const auto block = [] {
    Pavona::Html::Writer out;
    Pavona::Frontend::write_player_config(out);
    const Xml::Document doc = parse("<html><body>" + out.str() + "</body></html>");
    return json::serialize(json::parse(doc.xpath_string("string(//script[@id='config'][@type='application/json'])")));
  };
  EXPECT_EQ(block(), R"({"videojs":{"goal_buffer_length":30,"max_goal_buffer_length":60}})");
  // An unset length leaves its key out; it is not written as null or 0.
  config().videojs.goal_buffer_length.reset();
  EXPECT_EQ(block(), R"({"videojs":{"max_goal_buffer_length":60}})");
  config().videojs.max_goal_buffer_length.reset();
  // With both lengths unset the "videojs" object stays, empty, so a script can still look inside
  // it.
  EXPECT_EQ(block(), R"({"videojs":{}})");
  // Back to lengths written before: the block is theirs again.
  config().videojs.goal_buffer_length = 30;
  config().videojs.max_goal_buffer_length = 60;
  EXPECT_EQ(block(), R"({"videojs":{"goal_buffer_length":30,"max_goal_buffer_length":60}})");
  // Asked again with nothing changed, the block has to be the same.
  EXPECT_EQ(block(), R"({"videojs":{"goal_buffer_length":30,"max_goal_buffer_length":60}})");
}

TEST_F(Player, WatchHeaderEscapesAndNamesTheEmbed) {
  // The values go in by position: title, author, description, keywords and the site's own address.
  // The title differs from the one in video(), which shows that the page takes its title from
  // here.
  Pavona::Frontend::WatchHeader header{
      "Title <i>", "Author \"x\"", "Desc & more", {"one", "<two>"}, "https://nimbrel.example"};
  Pavona::Html::Writer out;
  Pavona::Frontend::write_watch_header(out, "en-US", video(), VideoPreferences{}, header);
  const Xml::Document doc = parse("<html><head>" + out.str() + "</head></html>");
  // The title has an "<i>" in it; unescaped it could turn into an element.
  EXPECT_EQ(count(doc, "//i"), 0u);
  EXPECT_EQ(doc.xpath_string("string(//title)"), "Title <i> - Pavona");
  EXPECT_EQ(doc.xpath_string("string(//meta[@property='og:site_name']/@content)"), "Author \"x\" | Pavona");
  // The keywords are joined by a comma with no space, and "<two>" reads back as it was given.
  EXPECT_EQ(doc.xpath_string("string(//meta[@name='keywords']/@content)"), "one,<two>");
  // The site's address followed by the embed path and the id; the image below is built the same
  // way, so both are absolute.
  EXPECT_EQ(doc.xpath_string("string(//meta[@property='og:video:url']/@content)"),
            "https://nimbrel.example/embed/abcdefghijk");
  EXPECT_EQ(doc.xpath_string("string(//meta[@name='twitter:image']/@content)"),
            "https://nimbrel.example/vi/abcdefghijk/maxres.jpg");
  EXPECT_EQ(doc.xpath_string("string(//link[@rel='alternate']/@href)"), "https://www.youtube.com/watch?v=abcdefghijk");
  // This text is in the visitor's language and sits inside a stylesheet, as the value of a CSS
  // content property.
  EXPECT_NE(doc.xpath_string("string(//style)").find("content: \"Show more\""), std::string::npos);
  // write_player_sources lists this stylesheet too, so the count makes sure that the header holds
  // it exactly once.
  EXPECT_EQ(count(doc, "//link[@href='/css/player.css?v=" + Pavona::Frontend::ASSET_VERSION + "']"), 1u);
}

}  // namespace
