/*
 * Answers with the list of a video's caption tracks or with one track as WebVTT. The video is had
 * first and its tracks are read from it; a chosen track then goes one of two ways, set by the
 * configuration: transcript lines built into cues, or timed text that is converted or stripped of
 * its cue settings. Both ways give the same type of task, so a single or_halt turns the failures
 * of either into an error answer. The public text helpers work on their arguments alone.
 */
#include "server/web/api/captions.hpp"

#include "lib/json/builder.hpp"
#include "lib/percent/percent.hpp"
#include "lib/regex/pattern.hpp"
#include "server/base/config/config.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/content/videos/captions.hpp"
#include "server/content/videos/transcript.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_id.hpp"
#include "server/content/videos/webvtt.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/refusal.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Pavona::Routes::API::V1::Videos {

namespace {

namespace Captions = Pavona::Videos::Captions;

// The group holds two times of 12 characters and the arrow, and what follows is matched outside
// it: "00:00:01.000 --> 00:00:02.500 align:start" keeps its first 29 characters. A timing with
// nothing after it does not match and stays as it is. The pattern is built once, on first use.
const Regex::Pattern& cue_timing() {
  static const Regex::Pattern pattern(R"(([0-9:.]{12} --> [0-9:.]{12}).+)");
  return pattern;
}

std::string track_list(const std::string& id, const std::vector<Captions::Metadata>& tracks) {
  std::string body;
  Json::Builder json(body);
  {
    // The object and the list are closed when these guards leave the block, so `body` is complete
    // before it is returned.
    auto object = json.object();
    auto list = json.array("captions");
    for (const Captions::Metadata& track : tracks) {
      auto caption = json.object();
      json.field("label", track.name);
      json.field("languageCode", track.language_code);
      // The name is encoded so that one holding "&" or a space stays a single query value; asked
      // for again, it comes back as the "label" that captions() compares with the track names.
      json.field("url", "/api/v1/captions/" + id + "?label=" + Percent::form_encode(track.name));
    }
  }
  return body;
}

Core::Task<std::string> from_transcript(YtBackend::YoutubeConnectionPool& platform, const std::string& id,
                                        const Captions::Metadata& caption) {
  const Pavona::Videos::Transcript transcript =
      co_await Pavona::Videos::fetch_transcript(platform, id, caption.language_code, caption.auto_generated);
  WebVTT::Builder vtt({{"Kind", "captions"}, {"Language", transcript.language_code}});
  for (const Pavona::Videos::Transcript::Line& line : transcript.lines) {
    if (line.heading) continue;
    vtt.cue(line.start, line.end, line.line);
  }
  co_return vtt.take();
}

// The page's text; a failure when the platform did not answer with one.
const std::string& caption_text(const YoutubeAPI::Page& page) {
  if (page.status < 200 || page.status > 299) {
    // Neither a NotFoundException nor a platform failure, so upstream_failed in captions() reports
    // it as a bad answer.
    throw std::runtime_error("The platform answered the caption request with status " + std::to_string(page.status));
  }
  // A reference into `page`: the caller has to keep the page alive while it uses the text.
  return page.body;
}

Core::Task<std::string> from_timed_text(YtBackend::YoutubeConnectionPool& platform, const Captions::Metadata& caption,
                                        const std::optional<std::string>& tlang) {
  // Without a translation language the address still carries an empty "tlang" item.
  const std::string url = caption.base_url + "&tlang=" + tlang.value_or("");
  if (caption.name.find("auto-generated") != std::string::npos) {
    // Just the path and query of the track's address are used; the request goes through the
    // platform's pool whatever host the address names.
    const YoutubeAPI::Page page = co_await YoutubeAPI::get_page(platform, Web::Url::split(url).request_target());
    const std::string& text = caption_text(page);
    const std::string language = tlang.value_or(caption.language_code);
    // The XML declaration picks the converter: a text that starts with it is read as timed text,
    // one without it as transcript XML.
    if (text.starts_with("<?xml")) co_return caption.timedtext_to_vtt(text, tlang);
    co_return Captions::transcript_xml_to_vtt(text, language);
  }
  const YoutubeAPI::Page page =
      co_await YoutubeAPI::get_page(platform, Web::Url::split(with_vtt_format(url)).request_target());
  const std::string& text = caption_text(page);
  // The answer may be XML although WebVTT was asked for, and is then converted; otherwise it is
  // taken as WebVTT and loses its cue settings.
  if (text.starts_with("<?xml")) co_return caption.timedtext_to_vtt(text);
  co_return strip_cue_settings(text);
}

}  // namespace

std::string strip_cue_settings(std::string_view body) { return cue_timing().replace_all(body, "$1"); }

std::string attachment_disposition(std::string_view title) {
  const std::string form = Percent::form_encode(title);
  // Both forms are encoded, so a quote or a line break in the title cannot end the value. The two
  // quotes after UTF-8 enclose an empty language tag.
  return "attachment; filename=\"" + form + "\"; filename*=UTF-8''" + Percent::encode(title, Percent::kUnreserved);
}

// Walks the query item by item without decoding, so the other items keep their bytes and order:
// "a=1&fmt=x&b=2" becomes "a=1&fmt=vtt&b=2". A second "fmt" is copied unchanged.
std::string with_vtt_format(std::string_view url) {
  Web::Url parsed = Web::Url::split(url);
  std::string query;
  bool set = false;
  std::string_view rest = parsed.query ? std::string_view(*parsed.query) : std::string_view{};
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    // For the last item `amp` is npos, and substr then takes all that is left.
    std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (!query.empty()) query += '&';
    if (!set && (item == "fmt" || item.starts_with("fmt="))) {
      query += "fmt=vtt";
      set = true;
    } else {
      query += item;
    }
  }
  // A query without "fmt" gets it at the end; an empty one gets it without a leading "&".
  if (!set) query += query.empty() ? "fmt=vtt" : "&fmt=vtt";
  parsed.query = std::move(query);
  return parsed.text();
}

Core::Task<std::string> captions(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const std::string id(ctx.request().path_param("id").value_or(std::string_view{}));
  std::optional<std::string> region = query_text(ctx, "region");
  if (!region) {
    if (std::optional<std::string_view> form = Web::QueryParams::parse(ctx.request().body()).get("region")) {
      region = std::string(*form);
    }
  }
  // Checked before the database or the platform is asked for anything.
  if (!Pavona::Videos::is_video_id(id)) {
    ctx.response().set_status(400);
    co_return R"({"error":"Invalid video ID"})";
  }

  // A video that cannot be had is answered by the JSON API's error object, with its status.
  const Video video = co_await Pavona::Videos::get_player_video(ctx.services().database_pool(), ctx.services().videos(),
                                                                id, std::move(region));

  const std::optional<std::string> label = query_text(ctx, "label");
  const std::optional<std::string> lang = query_text(ctx, "lang");
  const std::optional<std::string> tlang = query_text(ctx, "tlang");
  const std::vector<Captions::Metadata> tracks = Captions::captions(video);
  if (!label && !lang) co_return track_list(id, tracks);

  const Captions::Metadata* caption = nullptr;
  for (const Captions::Metadata& track : tracks) {
    // "lang" wins when both are given. Reading `label` without a test is sound because the list
    // was already returned when both were missing.
    if (lang ? track.language_code == *lang : track.name == *label) {
      caption = &track;
      break;
    }
  }
  if (!caption) throw Http::Refusal(404, "Requested caption does not exist");

  // Captions the platform would not give are its failure, told as the JSON API tells it: a
  // caption it does not have 404, any other failure with the platform failure's status.
  const auto upstream_failed = [&ctx](const std::exception& error) {
    // These two kinds carry their own meaning to error_answer; anything else is wrapped as a bad
    // answer that keeps the message.
    if (dynamic_cast<const NotFoundException*>(&error) || dynamic_cast<const PlatformFailureException*>(&error))
      return error_answer(ctx, error);
    return error_answer(ctx, PlatformFailureException(PlatformFailureException::Cause::BadAnswer, error.what()));
  };
  // Both coroutines take the track by reference, and `tracks`, `id` and `tlang` stay in this frame
  // until the await below has ended. "tlang" has an effect on the timed text way alone.
  Core::Task<std::string> fetch = CONFIG().use_innertube_for_captions
                                      ? from_transcript(ctx.services().platform_client_pool(), id, *caption)
                                      : from_timed_text(ctx.services().platform_client_pool(), *caption, tlang);
  std::string document = co_await Http::or_halt(std::move(fetch), upstream_failed);
  // Set after the fetch, so the type is still JSON when upstream_failed writes its answer.
  ctx.response().set_content_type("text/vtt; charset=UTF-8");
  if (std::optional<std::string> title = query_text(ctx, "title")) {
    ctx.response().set_header("Content-Disposition", attachment_disposition(*title));
  }
  co_return document;
}

}  // namespace Pavona::Routes::API::V1::Videos
