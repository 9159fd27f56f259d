/*
 * Builds the HTML of the video player and the head of the watch page. A page first calls
 * prepare_player, which sorts the captions and picks a companion, then hands the resulting inputs
 * to write_player, which turns each stream and caption into an address through Urls and writes
 * them as sources and tracks. Only one of three source lists is written: live stream, audio
 * streams, or progressive formats with an optional DASH manifest. Markup that repeats between
 * pages is kept: per thread for the head sources and the config block, once per process for the
 * player script, and through a pointer in the inputs for the player data.
 */
#include "server/pages/watch/player.hpp"

#include "lib/json/builder.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/web/url.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/platform/yt_backend/check_value.hpp"
#include "server/platform/yt_backend/companion_wrapper.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace Pavona::Frontend {

using Html::Attr;
using Html::Literal;
using Html::Markup;
using Html::Writer;
using Videos::Captions::Metadata;

namespace {

// The version is part of the address, so a new version makes browsers fetch the file again instead
// of using a cached copy. `path` must not have a query of its own, since "?v=" is appended as it
// stands.
std::string versioned(std::string_view path) {
  std::string url{path};
  url += "?v=";
  url += ASSET_VERSION;
  return url;
}

void style_sheet(Writer& out, std::string_view path) {
  out.open("link", {{"rel", "stylesheet"}, {"href", versioned(path)}});
}

void script(Writer& out, std::string_view path) { out.element("script", {{"src", versioned(path)}}, ""); }

// "pt-BR" gives "pt". Without a "-" find returns npos, and substr then yields the whole code, so
// "en" stays "en".
std::string_view language_part(std::string_view code) { return code.substr(0, code.find('-')); }

// The position of `name` in `list`, or the size of the list when it is not there.
std::size_t position(const std::vector<std::string>& list, std::string_view name) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), name) - list.begin());
}

// The view points into the JSON of `format` and is valid only as long as that lives unchanged. A
// missing "mimeType" or one that is no string throws.
std::string_view mime_type(const boost::json::object& format) { return format.at("mimeType").as_string(); }

// An itag is 17 whether the platform wrote it as an integer or as a real number.
bool is_itag_17(const boost::json::object& format) {
  const boost::json::value* itag = format.if_contains("itag");
  if (!itag) return false;
  if (itag->is_int64()) return itag->get_int64() == 17;
  if (itag->is_uint64()) return itag->get_uint64() == 17;
  if (itag->is_double()) return itag->get_double() == 17.0;
  return false;
}

// A missing "quality", or one that is no string, counts as no match instead of throwing.
// quality_text is stricter and throws when the key is missing.
bool has_quality(const boost::json::object& format, std::string_view quality) {
  const boost::json::value* value = format.if_contains("quality");
  return value && value->is_string() && value->get_string() == quality;
}

// A string is copied without the quotes that serializing would put around it; any other value is
// written as its JSON text.
std::string quality_text(const boost::json::object& format) {
  const boost::json::value& value = format.at("quality");
  if (value.is_string()) return std::string{value.get_string()};
  return boost::json::serialize(value);
}

// Throws unless the parsed value is held as a signed 64-bit integer; a bitrate given as a string
// is not converted.
std::int64_t integer_bitrate(const boost::json::object& format) { return format.at("bitrate").as_int64(); }

// Builds the addresses of one video's streams, manifest and captions. With a companion they are
// absolute and lead to it; without one they start at "/" and lead to this server. The id is
// encoded once and reused, while the preferences and inputs are held by reference, so both must
// outlive the object.
class Urls {
 public:
  Urls(const Video& video, const Videos::VideoPreferences& params, const PlayerInputs& inputs)
      : id_(Percent::encode(video.id, Percent::kUnreserved)), params_(params), inputs_(inputs) {}

  // For itag 22 of a video "abc", relayed and without a companion, the result is
  // "/latest_version?id=abc&itag=22&local=true". There is always a query already, which lets
  // write_source append a further "&local=true" without looking. Throws when the format has no
  // "itag".
  std::string stream(const boost::json::object& format) const {
    std::string url;
    url.reserve(kRoom);
    if (inputs_.companion_url) url += *inputs_.companion_url;
    url += "/latest_version?id=";
    url += id_;
    url += "&itag=";
    append_itag(url, format.at("itag"));
    if (params_.local) url += "&local=true";
    if (inputs_.companion_url) {
      url += "&check=";
      url += inputs_.check.value_or("");
    }
    return url;
  }

  // Asks for the relay whatever the preferences say: "local=true" is fixed here, where stream()
  // adds it only when params_.local is set.
  std::string dash() const {
    std::string url = inputs_.companion_url.value_or("");
    url += "/api/manifest/dash/id/";
    url += id_;
    url += "?local=true&unique_res=1";
    if (inputs_.companion_url) {
      url += "&check=";
      url += inputs_.check.value_or("");
    }
    return url;
  }

  // The track is requested by its name, not its language code. Names may hold blanks and other
  // characters with a meaning in a query, hence the form encoding.
  std::string caption(const Metadata& caption) const {
    std::string url;
    url.reserve(kRoom);
    if (inputs_.companion_url) url += *inputs_.companion_url;
    url += "/api/v1/captions/";
    url += id_;
    url += "?label=";
    Percent::append_form_encoded(url, caption.name);
    url += "&check=";
    url += inputs_.check.value_or("");
    return url;
  }

 private:
  // Room for most addresses at once, the check value's and "&local=true" included.
  static constexpr std::size_t kRoom = 192;

  // The itag as JSON writes it, an integer without making a JSON text first.
  static void append_itag(std::string& url, const boost::json::value& itag) {
    if (itag.is_int64() || itag.is_uint64()) {
      // A 64-bit integer takes at most 20 characters, sign included, so 24 always suffice and the
      // error code needs no check. to_chars writes no terminating zero; the end is taken from
      // written.ptr.
      char digits[24];
      const auto written = itag.is_int64() ? std::to_chars(digits, digits + sizeof digits, itag.get_int64())
                                           : std::to_chars(digits, digits + sizeof digits, itag.get_uint64());
      url.append(digits, written.ptr);
    } else {
      url += boost::json::serialize(itag);
    }
  }

  std::string id_;
  const Videos::VideoPreferences& params_;
  const PlayerInputs& inputs_;
};

// A format's source, and its hidden duplicate with "&local=true" where the page may still switch
// a browser over to the relay.
void write_source(Writer& out, std::string src, std::string_view type, const std::string& label, bool selected,
                  bool with_local_duplicate) {
  out.open("source", {{"src", src}, {"type", type}, {"label", label}, {"selected", selected ? "true" : "false"}});
  if (with_local_duplicate) {
    src += "&local=true";
    out.open("source", {{"src", src}, {"type", type}, {"hidequalityoption", "true"}});
  }
}

// The preferred captions come first, so the order that split_captions gave them is the order of
// the tracks in the page.
void write_tracks(Writer& out, const Urls& urls, const PlayerInputs& inputs) {
  for (const auto* list : {&inputs.preferred_captions, &inputs.other_captions})
    for (const Metadata& caption : *list)
      out.open("track", {{"kind", "captions"}, {"src", urls.caption(caption)}, {"label", caption.name}});
}

// Replays the kept block when there is one. Otherwise the block is written to `out` and, if the
// page gave a place for it, whatever was added to `out` since `start` is copied there for the next
// page. A kept block ignores the current inputs, so the caller must use one place only for inputs
// that lead to the same block.
void write_player_data(Writer& out, const Video& video, const PlayerInputs& inputs) {
  if (inputs.kept_player_data && *inputs.kept_player_data) {
    out.markup(**inputs.kept_player_data);
    return;
  }
  const std::size_t start = out.str().size();
  const std::string description = Videos::short_description(video);
  std::string json;
  // The builder appends to `json`, which is complete only once `root` has gone out of scope and
  // closed the object. That is why the fields sit in a block of their own, before `json` is used.
  Json::Builder builder(json, Json::WriteOptions{.indent = 2});
  {
    auto root = builder.object();
    builder.field("videoId", video.id);
    builder.field("aspect_ratio", inputs.aspect_ratio);
    builder.field("title", Videos::title(video));
    builder.field("author", Videos::author(video));
    builder.field("authorId", Videos::ucid(video));
    builder.field("viewCount", Videos::views(video));
    builder.field("lengthSeconds", Videos::length_seconds(video));
    // The description goes out twice: as plain text, and escaped for use as HTML.
    builder.field("rawDescription", description);
    builder.field("description", html_escape(description));
    builder.field("thumbnail", inputs.thumbnail);
    builder.field("preferred_caption_found", !inputs.preferred_captions.empty());
  }
  out.json_script("player_data", json);
  if (inputs.kept_player_data) *inputs.kept_player_data = Markup::trusted(out.str().substr(start));
}

}  // namespace

// Takes the captions by value so that each can be moved into its list. The sort is stable, which
// keeps captions of equal rank, such as two of the same language, in their original order.
SplitCaptions split_captions(std::vector<Metadata> captions, const std::vector<std::string>& preferred_captions) {
  SplitCaptions split;
  const auto wanted = [&](const Metadata& caption) {
    return position(preferred_captions, caption.name) < preferred_captions.size() ||
           position(preferred_captions, language_part(caption.language_code)) < preferred_captions.size();
  };
  for (Metadata& caption : captions) (wanted(caption) ? split.preferred : split.other).push_back(std::move(caption));
  // A match by name decides the rank even where the language stands earlier in the list. With the
  // preferences "en", "English", a caption named "English" with code "en" ranks 1, while one named
  // "English (auto)" with code "en" ranks 0 and comes first.
  const auto rank = [&](const Metadata& caption) {
    const std::size_t by_name = position(preferred_captions, caption.name);
    if (by_name < preferred_captions.size()) return by_name;
    return position(preferred_captions, language_part(caption.language_code));
  };
  std::stable_sort(split.preferred.begin(), split.preferred.end(),
                   [&](const Metadata& a, const Metadata& b) { return rank(a) < rank(b); });
  return split;
}

// For mp4 at 128000, webm at 160000 and mp4 at 130000 the answer is 2: the webm stream is skipped
// before its bitrate is even read. The strict comparison keeps the first of equal bitrates. An
// empty list also gives 0, so the result must not be used as an index without a check of the size.
std::size_t default_audio_index(const std::vector<const boost::json::object*>& audio_streams) {
  std::size_t best = 0;
  std::int64_t best_bitrate = 0;
  for (std::size_t i = 0; i < audio_streams.size(); ++i) {
    if (!mime_type(*audio_streams[i]).starts_with("audio/mp4")) continue;
    const std::int64_t bitrate = integer_bitrate(*audio_streams[i]);
    if (bitrate > best_bitrate) {
      best = i;
      best_bitrate = bitrate;
    }
  }
  return best;
}

// Only the pointers are removed and moved; the JSON they point to stays as it is. With quality
// "hd720", formats of itag 17, 18 ("medium") and 22 ("hd720") become 22, 18. A quality that no
// format has, as "dash" may be, leaves the order alone.
void order_progressive_formats(std::vector<const boost::json::object*>& formats, std::string_view quality) {
  std::erase_if(formats, [](const boost::json::object* format) { return is_itag_17(*format); });
  std::stable_partition(formats.begin(), formats.end(),
                        [&](const boost::json::object* format) { return has_quality(*format, quality); });
}

// Reads the captions from the video and passes them on to the other overload, which a page calls
// directly when it already has them.
PlayerInputs prepare_player(const Video& video, const Videos::VideoPreferences& params,
                            std::vector<const boost::json::object*> progressive_formats,
                            std::vector<const boost::json::object*> audio_streams) {
  return prepare_player(video, params, std::move(progressive_formats), std::move(audio_streams),
                        Videos::Captions::captions(video));
}

// Fills what follows from the video and the preferences. The aspect ratio, the texts, the language
// and the place for the kept block remain at their defaults and are for the calling page to set
// before write_player.
PlayerInputs prepare_player(const Video& video, const Videos::VideoPreferences& params,
                            std::vector<const boost::json::object*> progressive_formats,
                            std::vector<const boost::json::object*> audio_streams,
                            std::vector<Metadata> caption_tracks) {
  PlayerInputs inputs;
  inputs.progressive_formats = std::move(progressive_formats);
  inputs.audio_streams = std::move(audio_streams);
  SplitCaptions captions = split_captions(std::move(caption_tracks), params.preferred_captions);
  inputs.preferred_captions = std::move(captions.preferred);
  inputs.other_captions = std::move(captions.other);
  inputs.thumbnail = "/vi/" + Percent::encode(video.id, Percent::kUnreserved) + "/maxres.jpg";
  // The address and the check value are set together, so an address is never present without its
  // check value. Each call picks anew, which spreads the pages over the configured companions.
  if (!CONFIG().pavona_companion.empty()) {
    inputs.companion_url = YtBackend::random_companion().public_url.text();
    inputs.check = YtBackend::pavona_companion_encrypt(video.id);
  }
  return inputs;
}

void write_player_sources(Writer& out, const Videos::VideoPreferences& params) {
  // The same for every page that makes the same three choices: written once per choice.
  const bool annotations = params.annotations;
  // The quality selector is left out in one case only: "dash" outside listen mode. In listen mode
  // it is loaded even for "dash", because the audio streams are then offered as separate sources.
  const bool selector = params.listen || params.quality != "dash";
  const bool vr = !params.listen && params.vr_mode;
  thread_local std::array<std::optional<Markup>, 8> written;
  // The three choices are the bits of the index, 0 to 7. A page without annotations, with quality
  // "medium" and VR mode on gets 0 + 2 + 4 = 6. A further choice would need an array twice as
  // large. Being thread_local, the array needs no lock; an entry stays for the life of its thread.
  std::optional<Markup>& sources = written[(annotations ? 1 : 0) + (selector ? 2 : 0) + (vr ? 4 : 0)];
  if (!sources) {
    Writer part;
    for (std::string_view sheet :
         {"/videojs/video.js/video-js.css", "/videojs/videojs-http-source-selector/videojs-http-source-selector.css",
          "/videojs/videojs-markers/videojs.markers.css", "/videojs/videojs-share/videojs-share.css",
          "/videojs/videojs-vtt-thumbnails/videojs-vtt-thumbnails.css",
          "/videojs/videojs-mobile-ui/videojs-mobile-ui.css", "/css/player.css"})
      style_sheet(part, sheet);
    // video.js comes first because the plugins after it register themselves with it when they
    // load.
    for (std::string_view path :
         {"/videojs/video.js/video.js", "/videojs/videojs-mobile-ui/videojs-mobile-ui.js",
          "/videojs/videojs-contrib-quality-levels/videojs-contrib-quality-levels.js",
          "/videojs/videojs-http-source-selector/videojs-http-source-selector.js",
          "/videojs/videojs-markers/videojs-markers.js", "/videojs/videojs-share/videojs-share.js",
          "/videojs/videojs-vtt-thumbnails/videojs-vtt-thumbnails.js"})
      script(part, path);
    if (annotations) {
      style_sheet(part, "/css/videojs-youtube-annotations.min.css");
      script(part, "/js/videojs-youtube-annotations.min.js");
    }
    if (selector) {
      style_sheet(part, "/css/quality-selector.css");
      script(part, "/js/silvermine-videojs-quality-selector.min.js");
    }
    if (vr) {
      style_sheet(part, "/videojs/videojs-vr/videojs-vr.css");
      script(part, "/videojs/videojs-vr/videojs-vr.js");
    }
    sources = part.take();
  }
  out.markup(*sources);
}

// Each thread keeps the block together with a copy of the settings it was written from, and
// compares that copy with the current settings on each call. Changed settings therefore take
// effect with the next page.
void write_player_config(Writer& out) {
  const Config::VideoJSConfig& settings = CONFIG().videojs;
  // The same block for the same settings: written again only when they are others.
  thread_local std::optional<std::pair<Config::VideoJSConfig, Markup>> written;
  if (written && written->first == settings) {
    out.markup(written->second);
    return;
  }
  const std::size_t start = out.str().size();
  std::string json;
  Json::Builder builder(json, Json::WriteOptions{.indent = 2});
  {
    auto root = builder.object();
    // Declared after `root` and so destroyed before it, which closes the inner object first. With
    // neither length set, "videojs" is an empty object.
    auto videojs = builder.object("videojs");
    if (settings.goal_buffer_length) builder.field("goal_buffer_length", *settings.goal_buffer_length);
    if (settings.max_goal_buffer_length) builder.field("max_goal_buffer_length", *settings.max_goal_buffer_length);
  }
  out.json_script("config", json);
  written.emplace(settings, Markup::trusted(out.str().substr(start)));
}

// Writes the element's attributes, one of the three source lists, the data block and then the
// scripts. `inputs` is not const because the progressive formats are reordered in it and the data
// block may be stored through it.
void write_player(Writer& out, const Video& video, const Videos::VideoPreferences& params, PlayerInputs& inputs) {
  const Config& config = CONFIG();
  const Urls urls(video, params, inputs);
  out.raw("<video style=\"outline:none;width:100%;background-color:#000\" playsinline");
  out.raw(" poster=\"").text(inputs.thumbnail).raw("\" id=\"player\" class=\"on-video_player video-js player-style-");
  out.text(params.player_style).raw("\" data-failure-text=\"").text(inputs.failure_text).raw("\"");
  out.raw(" data-quality-text=\"").text(inputs.quality_text).raw("\"");
  if (!inputs.language.empty()) out.raw(" data-language=\"").text(inputs.language).raw("\"");
  if (params.preload)
    out.raw(" preload=\"auto\"");
  else
    out.raw(" preload=\"none\"");
  if (params.autoplay) out.raw(" autoplay");
  if (params.video_loop) out.raw(" loop");
  if (params.controls) out.raw(" controls");
  out.raw(">");

  const std::optional<std::string> live = Videos::hls_manifest_url(video);
  // Hidden relay duplicates make sense only where the main sources do not use the relay already
  // and the server has not disabled it.
  const bool duplicates = !params.local && !config.disabled("local");
  // All three conditions must hold. A video with an HLS address that is not a live stream, or a
  // server with live streams disabled, goes on to the ordinary source lists.
  if (live && Videos::video_type(video) == Videos::VideoType::Livestream && !config.disabled("livestreams")) {
    // Dropping the scheme and host of the manifest address makes the browser ask this server for
    // it.
    std::string src = Web::Url::split(*live).request_target();
    if (params.local) src += "?local=true";
    out.open("source", {{"src", src}, {"type", "application/x-mpegURL"}, {"label", "livestream"}});
  } else if (params.listen) {
    // Only marks which stream is selected; the streams keep their order. With no streams the loop
    // does not run, so the index 0 returned then is never used.
    const std::size_t chosen = default_audio_index(inputs.audio_streams);
    for (std::size_t i = 0; i < inputs.audio_streams.size(); ++i) {
      const boost::json::object& stream = *inputs.audio_streams[i];
      write_source(out, urls.stream(stream), mime_type(stream), std::to_string(integer_bitrate(stream)) + "k",
                   i == chosen, duplicates);
    }
    write_tracks(out, urls, inputs);
  } else {
    // The manifest stands before the progressive formats, which remain in the list as further
    // sources to choose from.
    if (params.quality == "dash")
      out.open("source", {{"src", urls.dash()}, {"type", "application/dash+xml"}, {"label", "dash"}});
    // Must come before the loop, so that the formats of the wanted quality lead the list and itag
    // 17 gets no source.
    order_progressive_formats(inputs.progressive_formats, params.quality);
    for (const boost::json::object* format : inputs.progressive_formats)
      write_source(out, urls.stream(*format), mime_type(*format), quality_text(*format),
                   has_quality(*format, params.quality), duplicates);
    write_tracks(out, urls, inputs);
  }
  out.close("video");
  write_player_data(out, video, inputs);
  if (!inputs.language.empty()) script(out, "/videojs/video.js/lang/" + inputs.language + ".js");
  // Depends on nothing in the request, so one copy serves all threads. The language guarantees
  // that a function-local static is initialized once even when several threads arrive together,
  // and it is only read afterwards.
  static const Markup player_script = [] {
    Writer part;
    script(part, "/js/player.js");
    return part.take();
  }();
  out.markup(player_script);
}

// Uses only the video's id and the header texts, nothing of the visitor's preferences, which is
// what allows a page to keep the result and pass it to write_watch_head again. With an empty base
// the addresses simply begin at "/".
Markup watch_meta(const Video& video, const WatchHeader& header) {
  const std::string id = Percent::encode(video.id, Percent::kUnreserved);
  const std::string watch = header.base + "/watch?v=" + id;
  const std::string image = header.base + "/vi/" + id + "/maxres.jpg";
  const std::string embed = header.base + "/embed/" + id;
  std::string keywords;
  for (const std::string& keyword : header.keywords) {
    // The comma is written before every keyword but the first: "a", "b" become "a,b", and no
    // keywords give an empty content.
    if (!keywords.empty()) keywords += ',';
    keywords += keyword;
  }
  // The description and the title are written several times over: each is escaped once.
  const Markup description = Markup::trusted(html_escape(header.description));
  const Markup title = Markup::trusted(html_escape(header.title));
  Writer out;
  out.open("meta", {{"name", "thumbnail"}, {"content", "/vi/" + id + "/maxres.jpg"}});
  out.open("meta", {{"name", "description"}, {"content", description}});
  out.open("meta", {{"name", "keywords"}, {"content", keywords}});
  out.open("meta", {{"property", "og:site_name"}, {"content", header.author + " | Pavona"}});
  out.open("meta", {{"property", "og:url"}, {"content", watch}});
  out.open("meta", {{"property", "og:title"}, {"content", title}});
  out.open("meta", {{"property", "og:image"}, {"content", image}});
  out.open("meta", {{"property", "og:description"}, {"content", description}});
  out.open("meta", {{"property", "og:type"}, {"content", "video.other"}});
  out.open("meta", {{"property", "og:video:url"}, {"content", embed}});
  out.open("meta", {{"property", "og:video:secure_url"}, {"content", embed}});
  out.open("meta", {{"property", "og:video:type"}, {"content", "text/html"}});
  out.open("meta", {{"property", "og:video:width"}, {"content", "1280"}});
  out.open("meta", {{"property", "og:video:height"}, {"content", "720"}});
  out.open("meta", {{"name", "twitter:card"}, {"content", "player"}});
  out.open("meta", {{"name", "twitter:url"}, {"content", watch}});
  out.open("meta", {{"name", "twitter:title"}, {"content", title}});
  out.open("meta", {{"name", "twitter:description"}, {"content", description}});
  out.open("meta", {{"name", "twitter:image"}, {"content", image}});
  out.open("meta", {{"name", "twitter:player"}, {"content", embed}});
  out.open("meta", {{"name", "twitter:player:width"}, {"content", "1280"}});
  out.open("meta", {{"name", "twitter:player:height"}, {"content", "720"}});
  out.open("link", {{"rel", "alternate"}, {"href", "https://www.youtube.com/watch?v=" + id}});
  return out.take();
}

// `meta` is inserted as it is, while `title` is plain text that is escaped here.
void write_watch_head(Writer& out, std::string_view locale, const Videos::VideoPreferences& params, const Markup& meta,
                      std::string_view title) {
  out.markup(meta);
  write_player_sources(out, params);
  out.open("title").text(title).raw(" - Pavona").close("title");
  // The expansion control of the description is a checkbox and a label; its link text comes
  // from the style sheet, so that it changes without a script.
  out.raw(
      "<!-- Description expansion also updates the 'Show more' button to 'Show less' so\n"
      "we're going to need to do a bit of hackery to make it work -->");
  // The "~" selector reaches only later siblings, so the label must follow the checkbox in the
  // page. The second rule adds ":checked", which makes it more specific and lets it win while the
  // box is ticked.
  out.raw("<style>#descexpansionbutton ~ label > a::after { content: \"");
  out.markup(translated(locale, "Show more"));
  out.raw("\" }\n#descexpansionbutton:checked ~ label > a::after { content: \"");
  out.markup(translated(locale, "Show less"));
  out.raw("\" }</style>");
  out.raw("<noscript><style>#try-reddit-comments-link { display: none }</style></noscript>");
}

// Joins both parts for a caller that has no use for keeping the meta data between pages.
void write_watch_header(Writer& out, std::string_view locale, const Video& video,
                        const Videos::VideoPreferences& params, const WatchHeader& header) {
  write_watch_head(out, locale, params, watch_meta(video, header), header.title);
}

}  // namespace Pavona::Frontend
