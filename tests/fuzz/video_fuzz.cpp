// libFuzzer target for the reading of a video's information document: the text of a player
// response and, after a NUL byte, the text of the next-page answer. Whatever the answers hold,
// the reading must give a document or stop with the errors the parser names (Json::Error,
// TextError, BrokenTubeException); a document must write to JSON that reads back the same,
// and the video record that stores it must answer every reader the watch page uses. The one
// exception: the JSON reader takes a number beyond the largest double for an infinity, which
// the sections carried over as they are keep and no JSON text can hold. The player text also
// stands for a document the cache holds, which may have any number where a count belongs:
// the count readers must read every whole number.
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/records/video.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_document.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace json = boost::json;
namespace Parser = Pavona::Videos::Parser;

std::optional<json::object> object_of(std::string_view text) {
  try {
    return Json::parse_object(text);
  } catch (const Json::Error&) {
    return std::nullopt;
  }
}

// The record as the cache keeps it: the document through its compact JSON text.
Pavona::Video stored(const json::object& document) {
  Pavona::Video video{"vid00000000", Json::parse_object(Json::write(document)), {}};
  if (video.info != document) std::abort();
  return video;
}

void read_every_key(const json::object& document) {
  const Pavona::Video video = stored(document);
  namespace V = Pavona::Videos;
  V::video_type(video);
  V::premiere_timestamp(video);
  V::ucid(video);
  V::comments(video);
  V::title(video);
  V::author(video);
  V::description(video);
  V::description_html(video);
  V::short_description(video);
  V::genre(video);
  V::license(video);
  V::author_thumbnail(video);
  V::sub_count_text(video);
  V::reason(video);
  V::views(video);
  V::likes(video);
  V::length_seconds(video);
  V::is_listed(video);
  V::is_family_friendly(video);
  V::author_verified(video);
  V::post_live_dvr(video);
  V::keywords(video);
  V::allowed_regions(video);
  V::related_videos(video);
  V::music(video);
  V::published(video);
  V::genre_url(video);
}

// The counts of a stored document with whole numbers (a fraction or another kind is the
// document's fault, a Json::TypeError) read, whatever their size.
void read_counts(const json::object& document) {
  const Pavona::Video video{"vid00000000", document, {}};
  const auto whole = [&](std::string_view key) {
    const json::value* value = document.if_contains(key);
    return !value || value->is_int64() || value->is_uint64() ||
           (value->is_double() && std::trunc(value->get_double()) == value->get_double());
  };
  namespace V = Pavona::Videos;
  if (whole("views")) V::views(video);
  if (whole("likes")) V::likes(video);
  if (whole("lengthSeconds")) V::length_seconds(video);
}

bool holds_infinity(const json::object& answer) {
  std::vector<const json::value*> open;
  for (const auto& member : answer) open.push_back(&member.value());
  while (!open.empty()) {
    const json::value* v = open.back();
    open.pop_back();
    if (v->is_double() && !std::isfinite(v->get_double())) return true;
    if (v->is_array()) {
      for (const json::value& element : v->get_array()) open.push_back(&element);
    } else if (v->is_object()) {
      for (const auto& member : v->get_object()) open.push_back(&member.value());
    }
  }
  return false;
}

template <class Build>
void build_and_read(bool writable, Build&& build) {
  std::optional<json::object> document;
  try {
    document = build();
  } catch (const Json::Error&) {
  } catch (const Pavona::TextError&) {
  } catch (const Pavona::BrokenTubeException&) {
  }
  if (document && writable) read_every_key(*document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  std::optional<json::object> player = object_of(input.substr(0, nul));
  if (!player) return 0;
  read_counts(*player);

  // The id asked for is the one the answer names, so that the reading goes on.
  std::string video_id = "vid00000000";
  if (const json::value* details = player->if_contains("videoDetails"); details && details->is_object()) {
    if (const json::value* id = details->get_object().if_contains("videoId"); id && id->is_string())
      video_id = id->get_string();
  }

  Parser::Playability playability;
  try {
    playability = Parser::playability_of(video_id, *player, nullptr);
  } catch (const Json::Error&) {
    return 0;
  }
  if (playability.short_document) {
    stored(*playability.short_document);
    return 0;
  }

  const bool player_writable = !holds_infinity(*player);
  build_and_read(player_writable, [&] { return Parser::player_video_document(*player, playability.reason); });
  if (nul == std::string_view::npos) return 0;
  std::optional<json::object> next = object_of(input.substr(nul + 1));
  if (!next) return 0;
  const bool writable = player_writable && !holds_infinity(*next);
  build_and_read(writable,
                 [&] { return Parser::video_document(video_id, *player, std::move(*next), playability.reason); });
  return 0;
}
