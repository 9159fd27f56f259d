/*
 * Builds a video's download form as HTML, or a short notice in its place. Both download_widget
 * overloads lead to write_download_widget: one turns lists of objects into lists of pointers, the
 * other supplies the writer and returns its text. The form's options come in a fixed order:
 * progressive formats, video-only streams, audio-only streams, captions. The options in the middle
 * can come from markup that the caller keeps between forms and that is filled here on first use.
 */
#include "server/pages/watch/download_widget.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/format.hpp"
#include "server/base/config/config.hpp"
#include "server/base/i18n/local_count.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/content/videos/formats.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/pages/kit/html.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/platform/yt_backend/check_value.hpp"
#include "server/platform/yt_backend/companion_wrapper.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Pavona::Frontend::WatchPage {

using Html::Markup;
using Html::Writer;

namespace {

// The result is a view into the format's own string and lasts only as long as that object stays
// unchanged.
std::string_view mime_type(const boost::json::object& format) {
  return bare_mime_type(format.at("mimeType").as_string());
}

// Expects a type without parameters, as bare_mime_type leaves it: "video/mp4" gives "mp4", while
// anything after a ";" would end up in the extension.
std::string_view extension(std::string_view mime) {
  const std::size_t slash = mime.find('/');
  if (slash == std::string_view::npos) throw std::invalid_argument("MIME type without a subtype");
  return mime.substr(slash + 1);
}

// A number as the platform wrote it; a text as it stands; appended to `out`.
void append_plain(std::string& out, const boost::json::value& value) {
  if (value.is_string()) {
    out += value.get_string();
  } else if (value.is_int64()) {
    Json::append_int(out, value.get_int64());
  } else {
    // Also taken by unsigned and floating-point numbers, which is_int64 does not cover.
    out += boost::json::serialize(value);
  }
}

// The height is looked up by itag, not read from the format. An unknown itag, or an entry without
// a height, gives "~240", to which the caller adds the "p".
void append_height(std::string& out, const boost::json::value& itag) {
  const boost::json::object* metadata = Videos::Formats::itag_to_metadata(itag);
  const boost::json::value* height = metadata ? metadata->if_contains("height") : nullptr;
  if (height) {
    append_plain(out, *height);
  } else {
    out += "~240";
  }
}

void option(Writer& out, const std::string& value, const Markup& text) {
  out.element("option", {{"value", value}}, text);
}

// The option of a stream of MIME type `mime`, its text in `text`; `value` is room for the
// option's value, reused from one option to the next.
void stream_option(Writer& out, const boost::json::object& format, std::string_view mime, std::string_view text,
                   std::string& value) {
  // The next call appends, so the value of the previous option has to go first.
  value.clear();
  Videos::Formats::append_download_option_value(value, format.at("itag"), extension(mime));
  out.element("option", {{"value", value}}, text);
}

// The options of the video-only and audio-only streams; `text` and `value` are room reused
// from one option to the next.
void write_stream_options(Writer& out, std::string_view locale, const VideoAssetLists& assets, std::string& text,
                          std::string& value) {
  // The translation is looked up once for the list, and not at all when the list is empty.
  if (!assets.video_only_streams.empty()) {
    const std::string video_only = I18n::translate(locale, "download_video_only");
    for (const boost::json::object* stream : assets.video_only_streams) {
      // Read in the order the text was once put together in, so that a stream that lacks a
      // member raises the same error.
      const boost::json::value& label = stream->at("qualityLabel");
      const std::string_view mime = mime_type(*stream);
      const boost::json::value& fps = stream->at("fps");
      // A label "1080p", the type "video/mp4" and 30 frames give "1080p - video/mp4 @ 30fps - "
      // and then the translated words.
      text.clear();
      append_plain(text, label);
      text.append(" - ").append(mime).append(" @ ");
      append_plain(text, fps);
      text.append("fps - ").append(video_only);
      stream_option(out, *stream, mime, text, value);
    }
  }
  if (!assets.audio_only_streams.empty()) {
    const std::string audio_only = I18n::translate(locale, "download_audio_only");
    for (const boost::json::object* listed : assets.audio_only_streams) {
      const boost::json::object& stream = *listed;
      const std::string_view mime = mime_type(stream);
      text.assign(mime);
      text += " @ ";
      // The bitrate may be missing, unlike the MIME type, the itag and a video stream's label and
      // fps, which are read with at() and raise.
      const boost::json::value* bitrate = stream.if_contains("bitrate");
      std::optional<std::string> local = bitrate ? I18n::local_bitrate(locale, bitrate->as_int64()) : std::nullopt;
      if (local) {
        text.append(*local).append(" - ");
      } else {
        // Reached when there is no localised bitrate. The number is then written in thousands
        // before the "k", and left out if the stream names no bitrate.
        if (bitrate) Json::append_thousandths(text, bitrate->as_int64());
        text.append("k - ");
      }
      text.append(audio_only);
      stream_option(out, stream, mime, text, value);
    }
  }
}

std::string caption_value(const Videos::Captions::Metadata& caption) {
  std::string value;
  Json::Builder json(value);
  {
    // The object is closed when `root` goes out of scope, so this inner block must end before
    // `value` is returned.
    auto root = json.object();
    json.field("label", caption.name);
    json.field("ext", caption.language_code + ".vtt");
  }
  return value;
}

std::string form_address(const Video& video) {
  if (CONFIG().pavona_companion.empty()) return "/download";
  // A companion is drawn anew for each form. The check value is made from this video's id, so the
  // address belongs to this video and cannot be reused for another.
  std::string address = YtBackend::random_companion().public_url.text();
  address += "/download?check=";
  address += YtBackend::pavona_companion_encrypt(video.id);
  return address;
}

}  // namespace

// Without a ";" find gives npos, and substr then returns the whole text. The result is a view into
// the argument.
std::string_view bare_mime_type(std::string_view mime_type) { return mime_type.substr(0, mime_type.find(';')); }

// The pointers lead into `list`, which must outlive them and must not grow, shrink or move its
// elements in the meantime.
std::vector<const boost::json::object*> addresses_of(const std::vector<boost::json::object>& list) {
  std::vector<const boost::json::object*> out;
  out.reserve(list.size());
  for (const boost::json::object& object : list) out.push_back(&object);
  return out;
}

// The lists of pointers live only for the nested call. That is enough, because it returns a
// finished string that refers to none of the assets.
std::string download_widget(std::string_view locale, const Video& video, const VideoAssets& assets) {
  return download_widget(
      locale, video,
      VideoAssetLists{addresses_of(assets.progressive_formats), addresses_of(assets.video_only_streams),
                      addresses_of(assets.audio_only_streams), assets.caption_tracks});
}

std::string download_widget(std::string_view locale, const Video& video, const VideoAssetLists& assets) {
  Writer out;
  write_download_widget(out, locale, video, assets);
  return out.finish();
}

void write_download_widget(Writer& out, std::string_view locale, const Video& video, const VideoAssetLists& assets) {
  const Config& config = CONFIG();
  // Both notices return before the form is opened and before any format is read, so a malformed
  // format raises nothing for a video that cannot be downloaded.
  if (config.disabled("downloads")) {
    out.element("p", {{"id", "download"}}, translated(locale, "Download is disabled"));
    return;
  }
  if (std::find(config.dmca_content.begin(), config.dmca_content.end(), video.id) != config.dmca_content.end()) {
    out.element("p", {{"id", "download"}}, translated(locale, "dmca_content"));
    return;
  }

  out.open("form", {{"class", "pure-form pure-form-stacked"},
                    {"action", form_address(video)},
                    {"method", "post"},
                    {"rel", "noopener noreferrer"},
                    {"target", "_blank"}});
  out.open("input", {{"type", "hidden"}, {"name", "id"}, {"value", video.id}});
  out.open("input", {{"type", "hidden"}, {"name", "title"}, {"value", Videos::title(video)}});
  out.open("div", {{"class", "pure-control-group"}});
  out.element("label", {{"for", "download_widget"}}, translated(locale, "Download as: "));
  out.open("select", {{"name", "download_widget"}, {"id", "download_widget"}});

  // The texts and values of the options are written in two buffers reused by every option.
  std::string text, value;
  // A height of 720 and the type "video/mp4" give the text "720p - video/mp4".
  for (const boost::json::object* format : assets.progressive_formats) {
    text.clear();
    append_height(text, format->at("itag"));
    const std::string_view mime = mime_type(*format);
    text.append("p - ").append(mime);
    stream_option(out, *format, mime, text, value);
  }
  // Null and empty mean different things here: a null pointer says that the caller keeps nothing,
  // an empty optional that it wants the options stored.
  if (!assets.kept_stream_options) {
    write_stream_options(out, locale, assets, text, value);
  } else if (const std::optional<Markup>& kept = *assets.kept_stream_options) {
    out.markup(*kept);
  } else {
    // A writer of its own separates these options from the rest of the form, so that they alone
    // are stored. If a stream raises, emplace is not reached and the caller's storage stays empty
    // for the next attempt.
    Writer options;
    write_stream_options(options, locale, assets, text, value);
    out.markup(assets.kept_stream_options->emplace(options.take()));
  }
  // Captions are written afresh for each form and are not part of the kept markup.
  for (const Videos::Captions::Metadata& caption : assets.caption_tracks) {
    // The name is looked up as a translation key; a name that is none is shown escaped.
    const Markup name = translated_or_text(locale, caption.name);
    option(out, caption_value(caption), translated(locale, "download_subtitles", name));
  }

  out.close("select").close("div");
  out.open("button", {{"type", "submit"}, {"class", "pure-button pure-button-primary"}});
  out.element("b", {}, translated(locale, "Download"));
  out.close("button").close("form");
}

}  // namespace Pavona::Frontend::WatchPage
