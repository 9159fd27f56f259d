/*
 * Decodes one stream record and answers two questions from its optional texts: the picture height
 * and whether it is MP4. Neither answer is stored; each call works it out again from the label, or
 * from the container and type.
 */
#include "app/routing/video_format.hpp"

#include "app/api/record_reader.hpp"
#include "app/platform/ascii.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

namespace Nimbrel {

std::optional<std::int64_t> VideoFormat::height() const {
  if (!qualityLabel) return std::nullopt;
  const std::string& label = *qualityLabel;
  // The run ends at the first character that is no number of any script; only a run of ASCII
  // digits reads as a height.
  std::size_t end = 0;
  bool ascii = true;
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(label.size());) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(label.data()), at, static_cast<std::int32_t>(label.size()), c);
    // U8_NEXT gives a negative value for ill-formed UTF-8; treating it as unassigned ends the run
    // there.
    const std::int8_t kind = c < 0 ? static_cast<std::int8_t>(U_UNASSIGNED) : u_charType(c);
    if (kind != U_DECIMAL_DIGIT_NUMBER && kind != U_LETTER_NUMBER && kind != U_OTHER_NUMBER) break;
    ascii = ascii && c >= '0' && c <= '9';
    // U8_NEXT has already moved `at` past the character, so `end` is the byte length of the run: 4
    // for "1080p60".
    end = static_cast<std::size_t>(at);
  }
  if (end == 0 || !ascii) return std::nullopt;
  std::int64_t value = 0;
  const auto [stop, ec] = std::from_chars(label.data(), label.data() + end, value);
  if (ec != std::errc() || stop != label.data() + end) return std::nullopt;
  return value;
}

bool VideoFormat::isMp4() const {
  // Either test is enough; a missing text reads as empty and matches neither.
  return Platform::asciiLowercased(container.value_or("")) == "mp4" ||
         Platform::asciiLowercased(type.value_or("")).starts_with("video/mp4");
}

VideoFormat VideoFormat::fromJson(const boost::json::value& value, const std::string& path) {
  const VideoAPI::RecordReader read(value, path);
  VideoFormat format;
  format.url = read.text("url");
  format.type = read.optionalText("type");
  format.container = read.optionalText("container");
  format.qualityLabel = read.optionalText("qualityLabel");
  format.bitrate = read.tolerantInteger("bitrate");
  format.contentLength = read.tolerantInteger("clen");
  return format;
}

}  // namespace Nimbrel
