#pragma once
// The JSON API's writers of a video: the video object of /api/v1/videos/:id (also embedded by
// the clips endpoint and written by listings) and the nine-entry thumbnail list that every
// video item carries. Each writes one complete JSON value into a builder the caller owns, so
// the caller may be inside an array or a field.
#include "server/base/i18n/age_text.hpp"
#include "server/base/records/video.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boost::json {
class value;
}  // namespace boost::json

namespace Json {
class Builder;
}

namespace Pavona::Videos {
struct Storyboard;
}  // namespace Pavona::Videos

namespace Pavona::JSONify::APIv1 {

// The video object. `locale` names the translation tables of "publishedText"; `public_base`
// is the server's public address ("" for bare paths), in front of the thumbnail, storyboard,
// DASH and HLS addresses. With `proxy` the "url" of every stream points at the server's
// playback proxy (`public_base` in front; an empty address stays empty), otherwise the
// platform's own URL is copied. Every other URL is the same either way. A stream without
// "lastModified" gets the time the document was built (`video.updated`, milliseconds followed
// by "000").
// Raises Json::TypeError, Json::MissingMember or ArithmeticOverflow for a document of the
// wrong shape, std::invalid_argument for a proxied stream URL without a host. What was
// written before the failure stays in the builder's text: build into a buffer of your own and
// send it only when the call returns.
void video(const Video& video, Json::Builder& json, std::string_view locale, bool proxy, std::string_view public_base);
// The "adaptiveFormats" and "formatStreams" arrays of a video as compact JSON text.
struct StreamLists {
  std::string adaptive;
  std::string progressive;
};
// A compact answer written once but for its "publishedText" values, which follow the clock and
// the locale: the text before each value, the time it is made from and the last text made for
// it with the locale and the age it was made for (taken again while both stay the same), then
// the rest of the answer.
struct TimedPiece {
  std::string head;
  Time published;
  std::string text_locale;
  AgeStep text_age;
  std::string text;
};
struct KeptAnswer {
  std::vector<TimedPiece> pieces;
  std::string tail;
};
// What the writer takes instead of making it again, each unless null: the adaptive streams in
// the order that Videos::adaptive_fmts_in_place gives them (where `video` holds them), the
// storyboard levels that Videos::storyboards gives for the same public address, and where the
// stream lists and the whole answer written for the same `proxy` and public address are kept
// (filled by the first compact answer that finds them empty; the answer not where the document
// fails).
struct KeptParts {
  const std::vector<const boost::json::value*>* adaptive_order = nullptr;
  const std::vector<Videos::Storyboard>* storyboards = nullptr;
  std::optional<StreamLists>* stream_lists = nullptr;
  std::optional<KeptAnswer>* answer = nullptr;
};
void video(const Video& video, Json::Builder& json, std::string_view locale, bool proxy, std::string_view public_base,
           const KeptParts& kept);
void video(const Video& video, Json::Builder& json, std::string_view locale, std::string_view public_base);

// [{"quality","url","width","height"} x 9] for `id`, "url" being `public_base` + "/vi/" +
// id + "/" + file + ".jpg".
void thumbnails(Json::Builder& json, std::string_view id, std::string_view public_base);

}  // namespace Pavona::JSONify::APIv1
