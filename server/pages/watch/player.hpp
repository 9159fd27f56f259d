#pragma once
// The video player that the watch page and the embed page share: the style sheets and scripts
// it needs in the page head, the "config" block with the player's buffer settings, and the
// `video` element (id "player") whose sources and caption tracks list what the server offers
// for the video, followed by the "player_data" block that the page scripts and the desktop
// application read, and the player script.
//
// Both pages prepare the same inputs with prepare_player and then write them; the only
// difference between them is the aspect ratio ("16:9" on the watch page, none on the embed
// page).
#include "server/base/records/video.hpp"
#include "server/content/videos/captions.hpp"
#include "server/content/videos/video_preferences.hpp"
#include "server/pages/kit/html.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Frontend {

struct PlayerInputs {
  // Both where the video or the page's kept streams hold them: valid while those live unchanged.
  std::vector<const boost::json::object*> progressive_formats;
  std::vector<const boost::json::object*> audio_streams;
  std::vector<Videos::Captions::Metadata> preferred_captions;
  std::vector<Videos::Captions::Metadata> other_captions;
  std::string thumbnail;  // "/vi/<id>/maxres.jpg"
  // The public address of the companion that serves the player's streams, and the check value
  // for the video; both absent without companions.
  std::optional<std::string> companion_url;
  std::optional<std::string> check;
  std::optional<std::string> aspect_ratio;
  // What the player says in its box when none of its sources plays, in the page's language.
  std::string failure_text;
  // What the quality menu's button tells a screen reader, in the page's language.
  std::string quality_text;
  // The video.js translation of the player's own texts (player_language), empty for English.
  std::string language;
  // Where the "player_data" block for these inputs is kept from one page of the video to the
  // next, when the page keeps it: written there by the first page, taken from there after.
  std::optional<Html::Markup>* kept_player_data = nullptr;
};

// The inputs for `video` under `params`: the given progressive formats and audio streams
// (as the page left them), the video's captions split into the preferred ones (a name, or the
// language code's part before the first "-", found in params.preferred_captions; ordered by
// where they are found there, ties in the platform's order) and the others (platform order),
// the thumbnail, and one companion picked at random with its check value for the video id.
// Raises the caption reader's errors.
PlayerInputs prepare_player(const Video& video, const Videos::VideoPreferences& params,
                            std::vector<const boost::json::object*> progressive_formats,
                            std::vector<const boost::json::object*> audio_streams);
// The same with the video's captions as Videos::Captions::captions reads them.
PlayerInputs prepare_player(const Video& video, const Videos::VideoPreferences& params,
                            std::vector<const boost::json::object*> progressive_formats,
                            std::vector<const boost::json::object*> audio_streams,
                            std::vector<Videos::Captions::Metadata> captions);

// The preferred and the other captions of `captions` as prepare_player splits them.
struct SplitCaptions {
  std::vector<Videos::Captions::Metadata> preferred;
  std::vector<Videos::Captions::Metadata> other;
};
SplitCaptions split_captions(std::vector<Videos::Captions::Metadata> captions,
                             const std::vector<std::string>& preferred_captions);

// The index of the default audio stream of listen mode: the first "audio/mp4" stream of the
// highest bitrate, else 0. Raises Json errors for an "audio/mp4" stream whose "bitrate" is no
// integer.
std::size_t default_audio_index(const std::vector<const boost::json::object*>& audio_streams);

// Drops every format whose "itag" is 17 and moves the formats whose "quality" is `quality` to
// the front, keeping the order inside both groups.
void order_progressive_formats(std::vector<const boost::json::object*>& formats, std::string_view quality);

// The style sheets and scripts of the player for the options of `params`, each address with
// "?v=" and the asset version.
void write_player_sources(Html::Writer& out, const Videos::VideoPreferences& params);

// The "config" block: {"videojs": {...}} with the configured buffer lengths that are set.
void write_player_config(Html::Writer& out);

// The `video` element (its "data-failure-text" the inputs' failure_text, "data-quality-text"
// their quality_text, its "data-language" the inputs' language), the "player_data" block, video.js's translation and
// the player script. In default mode the progressive formats of `inputs` are ordered by order_progressive_formats first
// (in place, so that what the page writes later from them sees that order). Raises Json errors or std::out_of_range for
// a format without "itag" or "mimeType", a progressive format without "quality" or an audio stream without an integer
// "bitrate" in listen mode.
void write_player(Html::Writer& out, const Video& video, const Videos::VideoPreferences& params, PlayerInputs& inputs);

// The head content of the watch page: the sharing meta data, the alternate link to the
// platform's own watch address, the player's sources, the title and the style rules of the
// description's expansion control. The texts are given unescaped; `base` is the server's public
// address ("" without a configured domain).
struct WatchHeader {
  std::string title;
  std::string author;
  std::string description;
  std::vector<std::string> keywords;
  std::string base;
};
void write_watch_header(Html::Writer& out, std::string_view locale, const Video& video,
                        const Videos::VideoPreferences& params, const WatchHeader& header);
// The same in two parts. The sharing meta data and the alternate link, the same for every page
// of the video:
Html::Markup watch_meta(const Video& video, const WatchHeader& header);
// The head content with `meta` as watch_meta wrote it, `title` unescaped.
void write_watch_head(Html::Writer& out, std::string_view locale, const Videos::VideoPreferences& params,
                      const Html::Markup& meta, std::string_view title);

}  // namespace Pavona::Frontend
