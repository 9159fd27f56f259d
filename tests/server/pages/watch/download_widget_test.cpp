// The watch page's download form as a browser's parser reads it: the notice that replaces it,
// where it posts, and the option of each stream and caption track with the JSON value that
// the download route reads back.
#include "server/pages/watch/download_widget.hpp"

#include "server/base/i18n/local_count.hpp"
#include "tests/server/pages/page_fixture.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace json = boost::json;
using PageTest::count;
using PageTest::parse;
using Pavona::Frontend::WatchPage::VideoAssets;

// The smallest video these tests render: an id and a title. The id is fixed because the takedown
// cases list it and the hidden id field is compared with it.
Pavona::Video video(std::string title = "A title") {
  Pavona::Video v;
  v.id = "abcdefghijk";
  v.info = {{"title", std::move(title)}};
  return v;
}

// Only the name and the code vary between tracks: the name ends up in the option's label and text,
// the code in its file extension.
Pavona::Videos::Captions::Metadata caption(std::string name, std::string code) {
  return {std::move(name), std::move(code), "https://www.youtube.com/api/timedtext", false};
}

// The form is a fragment, so it is wrapped in a whole page before it is parsed. Checks then run on
// the parsed tree, where the escaping has already been undone.
Xml::Document widget(const Pavona::Video& v, const VideoAssets& assets, const std::string& locale = "en-US") {
  return parse("<html><body>" + Pavona::Frontend::WatchPage::download_widget(locale, v, assets) + "</body></html>");
}

// Each option as {value, text}.
std::vector<std::pair<std::string, std::string>> options(const Xml::Document& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  // The path asks for both the name and the id of the select, so options are found only if it
  // carries both. An option without a value attribute reads as "-", which sets it apart from one
  // whose value is empty.
  for (const Xml::Node& node : doc.xpath_nodes("//select[@name='download_widget'][@id='download_widget']/option"))
    out.emplace_back(node.attribute("value").value_or("-"), node.text());
  return out;
}

class DownloadWidget : public PageTest::PageFixture {};

TEST_F(DownloadWidget, ListsEveryStreamAndTrackInOrder) {
  VideoAssets assets;
  // The itag may be a number or a string, and the value written keeps its type: 18 stays bare
  // while "22" keeps its quotes. The text takes a label from the itag, 18 giving 360p and 22
  // giving 720p, and 999 shows as ~240p. Codecs after the semicolon are dropped.
  assets.progressive_formats = {{{"itag", 18}, {"mimeType", "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""}},
                                {{"itag", 999}, {"mimeType", "video/webm"}},
                                {{"itag", "22"}, {"mimeType", "video/mp4"}}};
  assets.video_only_streams = {
      {{"itag", 137}, {"mimeType", "video/mp4; codecs=\"avc1.640028\""}, {"qualityLabel", "1080p60"}, {"fps", 60}}};
  // The bitrate is shown in thousands: 48000 becomes 48.0k and 130517 becomes 130.517k. The last
  // entry has no bitrate, which is allowed and leaves nothing before the k.
  assets.audio_only_streams = {{{"itag", 139}, {"mimeType", "audio/mp4; codecs=\"mp4a.40.5\""}, {"bitrate", 48000}},
                               {{"itag", 251}, {"mimeType", "audio/webm; codecs=\"opus\""}, {"bitrate", 130517}},
                               {{"itag", 250}, {"mimeType", "audio/webm"}}};
  assets.caption_tracks = {caption("English", "en"), caption("Deutsch", "de-DE")};
  const Xml::Document doc = widget(video(), assets);

  const auto got = options(doc);
  // Three progressive, one video-only and three audio-only streams plus two tracks make nine. This
  // must stop the test on failure, since the lines below index up to 8 and take the first seven by
  // iterator.
  ASSERT_EQ(got.size(), 9u);
  const std::vector<std::pair<std::string, std::string>> streams = {
      {R"({"itag":18,"ext":"mp4"})", "360p - video/mp4"},
      {R"({"itag":999,"ext":"webm"})", "~240p - video/webm"},
      {R"({"itag":"22","ext":"mp4"})", "720p - video/mp4"},
      {R"({"itag":137,"ext":"mp4"})", "1080p60 - video/mp4 @ 60fps - video only"},
      {R"({"itag":139,"ext":"mp4"})", "audio/mp4 @ 48.0k - audio only"},
      {R"({"itag":251,"ext":"webm"})", "audio/webm @ 130.517k - audio only"},
      {R"({"itag":250,"ext":"webm"})", "audio/webm @ k - audio only"}};
  // The streams come as one run, progressive, then video-only, then audio-only, and the tracks
  // follow at 7 and 8.
  EXPECT_EQ(std::vector(got.begin(), got.begin() + 7), streams);
  EXPECT_EQ(got[7].first, R"({"label":"English","ext":"en.vtt"})");
  EXPECT_EQ(got[8].first, R"({"label":"Deutsch","ext":"de-DE.vtt"})");
  // Each track is named by its language: a name the tables hold is translated, any other
  // stands as it is.
  EXPECT_EQ(got[7].second, "Subtitles - English (.vtt)");
  EXPECT_EQ(got[8].second, "Subtitles - Deutsch (.vtt)");

  EXPECT_EQ(doc.xpath_string("string(//form/@action)"), "/download");
  EXPECT_EQ(doc.xpath_string("string(//form/@method)"), "post");
  EXPECT_EQ(doc.xpath_string("string(//form/@target)"), "_blank");
  EXPECT_EQ(doc.xpath_string("string(//form/@class)"), "pure-form pure-form-stacked");
  EXPECT_EQ(doc.xpath_string("string(//input[@type='hidden'][@name='id']/@value)"), "abcdefghijk");
  EXPECT_EQ(doc.xpath_string("string(//input[@type='hidden'][@name='title']/@value)"), "A title");
  EXPECT_EQ(doc.xpath_string("string(//label[@for='download_widget'])"), "Download as: ");
  EXPECT_EQ(count(doc, "//button[@type='submit'][@class='pure-button pure-button-primary']/b"), 1u);
}

// The kinds of stream are words of the page: another locale says them in its own.
TEST_F(DownloadWidget, NamesTheStreamKindsInTheLocalesWords) {
  VideoAssets assets;
  assets.video_only_streams = {{{"itag", 137}, {"mimeType", "video/mp4"}, {"qualityLabel", "1080p"}, {"fps", 30}}};
  assets.audio_only_streams = {{{"itag", 140}, {"mimeType", "audio/mp4"}, {"bitrate", 128000}}};
  const auto got = options(widget(video(), assets, "fr"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].second, "1080p - video/mp4 @ 30fps - vid\u00E9o seule");
  // The wanted number comes from the same formatter the page's locale would use, so this line
  // checks the words around it; the next one pins the number's own form.
  EXPECT_EQ(got[1].second, "audio/mp4 @ " + I18n::local_bitrate("fr", 128000).value() + " - audio seul");
  EXPECT_TRUE(got[1].second.starts_with("audio/mp4 @ 128,0")) << got[1].second;  // a French decimal comma
}

// One configuration and the notice it must give: the entries for disable_proxy, the ids under
// takedown and the exact text of the paragraph.
struct NoticeCase {
  std::string name;
  std::vector<std::string> disabled;
  std::vector<std::string> dmca;
  std::string want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoticeCase. A failing case is then printed by its name.
void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }

class DownloadNotices : public DownloadWidget, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(DownloadNotices, ReplaceTheForm) {
  const NoticeCase& c = GetParam();
  // The form is given no configuration as an argument, so the fixture's must be set before the
  // widget is rendered.
  config().disable_proxy = Pavona::DisableProxy(c.disabled);
  config().dmca_content = c.dmca;
  const Xml::Document doc = widget(video(), VideoAssets{});
  EXPECT_EQ(count(doc, "//form"), 0u);
  EXPECT_EQ(doc.xpath_string("string(//p[@id='download'])"), c.want);
}

// The second case meets both conditions and shows that the switch is tested ahead of the takedown.
// The third disables something other than downloads, and puts the video's id second in its list,
// so matching just the first id would fail. The names become parts of test names, so they must be
// unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Notices, DownloadNotices,
    ::testing::Values(NoticeCase{"Disabled", {"downloads"}, {}, "Downloads are turned off on this instance."},
                      NoticeCase{"DisabledWinsOverTakedown",
                                 {"downloads"},
                                 {"abcdefghijk"},
                                 "Downloads are turned off on this instance."},
                      NoticeCase{"Takedown",
                                 {"local"},
                                 {"other", "abcdefghijk"},
                                 "This video is the subject of a copyright takedown notice, so it cannot be "
                                 "downloaded from this instance."}),
    [](const auto& info) { return info.param.name; });

// With a companion configured, the form posts to its public address, not the private one, and
// carries a check parameter.
TEST_F(DownloadWidget, CompanionReceivesTheFormWithACheckValue) {
  Pavona::Config::CompanionConfig companion;
  companion.private_url = Pavona::Web::Url::parse("http://127.0.0.1:1");
  companion.public_url = Pavona::Web::Url::parse("https://companion.example");
  config().pavona_companion = {companion};
  config().pavona_companion_key = "0123456789abcdef";
  const Xml::Document doc = widget(video(), VideoAssets{});
  const std::string action = doc.xpath_string("string(//form/@action)");
  EXPECT_TRUE(action.starts_with("https://companion.example/download?check=")) << action;
  // The value itself is not pinned, only that something follows the equals sign.
  EXPECT_GT(action.size(), std::string{"https://companion.example/download?check="}.size());
}

TEST_F(DownloadWidget, HostileTitleAndCaptionNamesStayText) {
  // The text closes an attribute in either kind of quote, then the option and the select, and then
  // opens elements of its own. Written unescaped, it would show up in the tree as a script or a
  // second b.
  const std::string hostile = "'\"></option></select><script>alert(1)</script><b>";
  VideoAssets assets;
  assets.caption_tracks = {caption(hostile, "en\"><i>")};
  assets.progressive_formats = {{{"itag", 18}, {"mimeType", "video/mp4\"><i>x"}}};
  const Xml::Document doc = widget(video(hostile), assets);
  EXPECT_EQ(count(doc, "//script"), 0u);
  EXPECT_EQ(count(doc, "//b"), 1u);  // the button's own
  EXPECT_EQ(count(doc, "//i"), 0u);
  EXPECT_EQ(doc.xpath_string("string(//input[@name='title']/@value)"), hostile);
  const auto got = options(doc);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].second, "360p - video/mp4\"><i>x");
  // The value is JSON inside an attribute, so it is escaped twice. The page parser has undone the
  // attribute's escaping and this parse undoes JSON's, after which both strings must equal what
  // went in.
  const json::object value = json::parse(got[1].first).as_object();
  EXPECT_EQ(value.at("label").as_string(), hostile);
  EXPECT_EQ(value.at("ext").as_string(), "en\"><i>.vtt");
}

TEST_F(DownloadWidget, EntriesWithoutTheKeysItReadsFail) {
  // Builds one set of assets from a setter, so that each entry below holds a single stream with a
  // single fault.
  const auto with = [](auto set) {
    VideoAssets assets;
    set(assets);
    return assets;
  };
  const std::vector<VideoAssets> broken = {
      with([](VideoAssets& a) {
        // No mimeType.
        a.progressive_formats = {{{"itag", 18}}};
      }),
      with([](VideoAssets& a) {
        // No itag.
        a.progressive_formats = {{{"mimeType", "video/mp4"}}};
      }),
      with([](VideoAssets& a) {
        // The type has no slash, so there is no subtype to use as the extension.
        a.progressive_formats = {{{"itag", 18}, {"mimeType", "mp4"}}};
      }),
      with([](VideoAssets& a) {
        // No qualityLabel, which video-only streams need.
        a.video_only_streams = {{{"itag", 137}, {"mimeType", "video/mp4"}, {"fps", 30}}};
      }),
      with([](VideoAssets& a) {
        // No fps, which is needed as well.
        a.video_only_streams = {{{"itag", 137}, {"mimeType", "video/mp4"}, {"qualityLabel", "1080p"}}};
      }),
      with([](VideoAssets& a) {
        // A bitrate that is present must be a number. Leaving it out is accepted, as itag 250
        // shows in the first test.
        a.audio_only_streams = {{{"itag", 140}, {"mimeType", "audio/mp4"}, {"bitrate", "1"}}};
      })};
  // Any exception type will do; the index printed on failure tells which entry was accepted.
  for (std::size_t i = 0; i < broken.size(); ++i) EXPECT_ANY_THROW(widget(video(), broken[i])) << i;
}

}  // namespace

namespace {

TEST_F(DownloadWidget, KeptStreamOptionsAreWrittenOnceForTheNextForm) {
  using Pavona::Frontend::WatchPage::addresses_of;
  using Pavona::Frontend::WatchPage::download_widget;
  using Pavona::Frontend::WatchPage::VideoAssetLists;
  VideoAssets assets;
  assets.progressive_formats = {{{"itag", 18}, {"mimeType", "video/mp4"}}};
  assets.video_only_streams = {{{"itag", 137}, {"mimeType", "video/mp4"}, {"qualityLabel", "1080p"}, {"fps", 30}}};
  assets.audio_only_streams = {{{"itag", 251}, {"mimeType", "audio/webm"}, {"bitrate", 130517}}};
  assets.caption_tracks = {caption("English", "en")};
  std::optional<Pavona::Html::Markup> kept;
  // Both forms share the keep and all lists but the progressive one, which is passed in because it
  // is what differs between them.
  const auto lists = [&](std::vector<json::object>& progressive) {
    return VideoAssetLists{addresses_of(progressive), addresses_of(assets.video_only_streams),
                           addresses_of(assets.audio_only_streams), assets.caption_tracks, &kept};
  };

  // The first form writes what a form without a keep writes, and keeps its stream options.
  const std::string fresh = download_widget("en-US", video(), assets);
  EXPECT_EQ(download_widget("en-US", video(), lists(assets.progressive_formats)), fresh);
  ASSERT_TRUE(kept.has_value());
  // The kept markup is one unbroken piece of the form. It holds the audio option but no track,
  // since tracks are written anew for each form.
  EXPECT_NE(fresh.find(kept->str()), std::string::npos);
  EXPECT_NE(kept->str().find("130.517k"), std::string::npos);
  EXPECT_EQ(kept->str().find("English"), std::string::npos);

  // The next form takes them from the keep; its progressive formats and tracks are its own.
  kept = Pavona::Html::Markup::trusted("<option value=\"kept\">kept</option>");
  // A different itag from the first form's 18, so a progressive option carried over from there
  // would read 360p instead of 720p.
  std::vector<json::object> other = {{{"itag", 22}, {"mimeType", "video/mp4"}}};
  const auto got = options(parse("<html><body>" + download_widget("en-US", video(), lists(other)) + "</body></html>"));
  // Own progressive option, kept markup, own track. Had the video-only and audio-only streams been
  // written again in place of the keep, there would be four.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second, "720p - video/mp4");
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"kept", "kept"}));
  EXPECT_EQ(got[2].second, "Subtitles - English (.vtt)");
}

TEST_F(DownloadWidget, NoticeKeepsNoStreamOptions) {
  config().disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"downloads"});
  VideoAssets assets;
  // A stream that would give the keep something to hold if the form were written.
  assets.audio_only_streams = {{{"itag", 251}, {"mimeType", "audio/webm"}, {"bitrate", 130517}}};
  std::optional<Pavona::Html::Markup> kept;
  Pavona::Frontend::WatchPage::VideoAssetLists lists{
      {}, {}, Pavona::Frontend::WatchPage::addresses_of(assets.audio_only_streams), {}, &kept};
  // The returned notice is not looked at here; what matters is that the keep stays empty, so a
  // later form does not take an empty run of options from it.
  Pavona::Frontend::WatchPage::download_widget("en-US", video(), lists);
  EXPECT_FALSE(kept.has_value());
}

}  // namespace
