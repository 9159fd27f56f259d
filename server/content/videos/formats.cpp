/*
 * Turns a compiled-in list of itag rows into a JSON object once, then answers lookups against it.
 * The first FORMATS() call runs build(), which leaves out the properties a row marks as absent;
 * itag_to_metadata writes an itag value as text and hands back a pointer into that table, which
 * lives until the program ends. The download option writers do not consult the table: they write
 * the itag and ext they are given, known or not.
 */
#include "server/content/videos/formats.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/format.hpp"

#include <boost/json/value.hpp>

#include <cstdint>

namespace Pavona::Videos::Formats {

namespace {

// 0 and nullptr mark a property the itag does not have.
struct Row {
  // Becomes the table's key as decimal text, so it must be unique: a second row with the same itag
  // would replace the first one's entry.
  int itag;
  const char* ext;
  // Width and height are absent independently: row 137 has a height alone (0 and 1080), row 36 a
  // width alone (320 and 0), so a reader has to test for each.
  int width;
  int height;
  // Either 60 or 0 in the rows below. Rows 137 and 299 differ in nothing else but the itag, so the
  // "fps" member is what tells them apart.
  int fps;
  const char* format;
  // Null in the "DASH video" rows and in 394 to 397; the "DASH audio" rows have a null vcodec
  // instead. A reader can tell from the missing member which half a stream lacks.
  const char* acodec;
  int abr;
  const char* vcodec;
  // Not a copy of ext where it is set: row 140 has the ext "m4a" and the container "m4a_dash".
  // Rows 242 and 278 are both webm, yet only 278 has this member.
  const char* container;
};

// Boost.JSON objects keep insertion order, so moving a row changes the order seen by whoever walks
// FORMATS(). Values meet their fields by position, and width, height and fps are all int, so a
// swapped pair still compiles.
constexpr Row kRows[] = {
    {5, "flv", 400, 240, 0, nullptr, "mp3", 64, "h263", nullptr},
    {6, "flv", 450, 270, 0, nullptr, "mp3", 64, "h263", nullptr},
    {13, "3gp", 0, 0, 0, nullptr, "aac", 0, "mp4v", nullptr},
    {17, "3gp", 176, 144, 0, nullptr, "aac", 24, "mp4v", nullptr},
    {18, "mp4", 640, 360, 0, nullptr, "aac", 96, "h264", nullptr},
    {22, "mp4", 1280, 720, 0, nullptr, "aac", 192, "h264", nullptr},
    {34, "flv", 640, 360, 0, nullptr, "aac", 128, "h264", nullptr},
    {35, "flv", 854, 480, 0, nullptr, "aac", 128, "h264", nullptr},
    {36, "3gp", 320, 0, 0, nullptr, "aac", 0, "mp4v", nullptr},
    {37, "mp4", 1920, 1080, 0, nullptr, "aac", 192, "h264", nullptr},
    {38, "mp4", 4096, 3072, 0, nullptr, "aac", 192, "h264", nullptr},
    {43, "webm", 640, 360, 0, nullptr, "vorbis", 128, "vp8", nullptr},
    {44, "webm", 854, 480, 0, nullptr, "vorbis", 128, "vp8", nullptr},
    {45, "webm", 1280, 720, 0, nullptr, "vorbis", 192, "vp8", nullptr},
    {46, "webm", 1920, 1080, 0, nullptr, "vorbis", 192, "vp8", nullptr},
    {59, "mp4", 854, 480, 0, nullptr, "aac", 128, "h264", nullptr},
    {78, "mp4", 854, 480, 0, nullptr, "aac", 128, "h264", nullptr},
    {82, "mp4", 0, 360, 0, "3D", "aac", 128, "h264", nullptr},
    {83, "mp4", 0, 480, 0, "3D", "aac", 128, "h264", nullptr},
    {84, "mp4", 0, 720, 0, "3D", "aac", 192, "h264", nullptr},
    {85, "mp4", 0, 1080, 0, "3D", "aac", 192, "h264", nullptr},
    {100, "webm", 0, 360, 0, "3D", "vorbis", 128, "vp8", nullptr},
    {101, "webm", 0, 480, 0, "3D", "vorbis", 192, "vp8", nullptr},
    {102, "webm", 0, 720, 0, "3D", "vorbis", 192, "vp8", nullptr},
    {91, "mp4", 0, 144, 0, "HLS", "aac", 48, "h264", nullptr},
    {92, "mp4", 0, 240, 0, "HLS", "aac", 48, "h264", nullptr},
    {93, "mp4", 0, 360, 0, "HLS", "aac", 128, "h264", nullptr},
    {94, "mp4", 0, 480, 0, "HLS", "aac", 128, "h264", nullptr},
    {95, "mp4", 0, 720, 0, "HLS", "aac", 256, "h264", nullptr},
    {96, "mp4", 0, 1080, 0, "HLS", "aac", 256, "h264", nullptr},
    {132, "mp4", 0, 240, 0, "HLS", "aac", 48, "h264", nullptr},
    {151, "mp4", 0, 72, 0, "HLS", "aac", 24, "h264", nullptr},
    {133, "mp4", 0, 240, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {134, "mp4", 0, 360, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {135, "mp4", 0, 480, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {136, "mp4", 0, 720, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {137, "mp4", 0, 1080, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {138, "mp4", 0, 0, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {160, "mp4", 0, 144, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {212, "mp4", 0, 480, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {264, "mp4", 0, 1440, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {298, "mp4", 0, 720, 60, "DASH video", nullptr, 0, "h264", nullptr},
    {299, "mp4", 0, 1080, 60, "DASH video", nullptr, 0, "h264", nullptr},
    {266, "mp4", 0, 2160, 0, "DASH video", nullptr, 0, "h264", nullptr},
    {139, "m4a", 0, 0, 0, "DASH audio", "aac", 48, nullptr, "m4a_dash"},
    {140, "m4a", 0, 0, 0, "DASH audio", "aac", 128, nullptr, "m4a_dash"},
    {141, "m4a", 0, 0, 0, "DASH audio", "aac", 256, nullptr, "m4a_dash"},
    {256, "m4a", 0, 0, 0, "DASH audio", "aac", 0, nullptr, "m4a_dash"},
    {258, "m4a", 0, 0, 0, "DASH audio", "aac", 0, nullptr, "m4a_dash"},
    {325, "m4a", 0, 0, 0, "DASH audio", "dtse", 0, nullptr, "m4a_dash"},
    {328, "m4a", 0, 0, 0, "DASH audio", "ec-3", 0, nullptr, "m4a_dash"},
    {167, "webm", 640, 360, 0, "DASH video", nullptr, 0, "vp8", "webm"},
    {168, "webm", 854, 480, 0, "DASH video", nullptr, 0, "vp8", "webm"},
    {169, "webm", 1280, 720, 0, "DASH video", nullptr, 0, "vp8", "webm"},
    {170, "webm", 1920, 1080, 0, "DASH video", nullptr, 0, "vp8", "webm"},
    {218, "webm", 854, 480, 0, "DASH video", nullptr, 0, "vp8", "webm"},
    {219, "webm", 854, 480, 0, "DASH video", nullptr, 0, "vp8", "webm"},
    {278, "webm", 0, 144, 0, "DASH video", nullptr, 0, "vp9", "webm"},
    {242, "webm", 0, 240, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {243, "webm", 0, 360, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {244, "webm", 0, 480, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {245, "webm", 0, 480, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {246, "webm", 0, 480, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {247, "webm", 0, 720, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {248, "webm", 0, 1080, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {271, "webm", 0, 1440, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {272, "webm", 0, 2160, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {302, "webm", 0, 720, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {303, "webm", 0, 1080, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {308, "webm", 0, 1440, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {313, "webm", 0, 2160, 0, "DASH video", nullptr, 0, "vp9", nullptr},
    {315, "webm", 0, 2160, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {330, "webm", 0, 144, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {331, "webm", 0, 240, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {332, "webm", 0, 360, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {333, "webm", 0, 480, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {334, "webm", 0, 720, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {335, "webm", 0, 1080, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {336, "webm", 0, 1440, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {337, "webm", 0, 2160, 60, "DASH video", nullptr, 0, "vp9", nullptr},
    {171, "webm", 0, 0, 0, "DASH audio", "vorbis", 128, nullptr, nullptr},
    {172, "webm", 0, 0, 0, "DASH audio", "vorbis", 256, nullptr, nullptr},
    {249, "webm", 0, 0, 0, "DASH audio", "opus", 50, nullptr, nullptr},
    {250, "webm", 0, 0, 0, "DASH audio", "opus", 70, nullptr, nullptr},
    {251, "webm", 0, 0, 0, "DASH audio", "opus", 160, nullptr, nullptr},
    {394, "mp4", 0, 144, 0, nullptr, nullptr, 0, "av01.0.05M.08", nullptr},
    {395, "mp4", 0, 240, 0, nullptr, nullptr, 0, "av01.0.05M.08", nullptr},
    {396, "mp4", 0, 360, 0, nullptr, nullptr, 0, "av01.0.05M.08", nullptr},
    {397, "mp4", 0, 480, 0, nullptr, nullptr, 0, "av01.0.05M.08", nullptr},
};

// Row 18 becomes "18":
// {"ext":"mp4","width":640,"height":360,"acodec":"aac","abr":96,"vcodec":"h264"}: its fps of 0 and
// its null format and container leave no member behind.
boost::json::object build() {
  boost::json::object table;
  for (const Row& row : kRows) {
    boost::json::object entry;
    // The test keeps a null pointer from being read as a C string; a text that is there is copied
    // into the entry.
    const auto text = [&](const char* key, const char* value) {
      if (value) entry[key] = value;
    };
    // Since 0 means absent, a row cannot state a real zero.
    const auto number = [&](const char* key, int value) {
      if (value) entry[key] = std::int64_t{value};
    };
    text("ext", row.ext);
    number("width", row.width);
    number("height", row.height);
    number("fps", row.fps);
    text("format", row.format);
    text("acodec", row.acodec);
    number("abr", row.abr);
    text("vcodec", row.vcodec);
    text("container", row.container);
    table[std::to_string(row.itag)] = std::move(entry);
  }
  return table;
}

}  // namespace

// The function-local static is initialized once, even when several threads make the first call
// together, and is only read afterwards.
const boost::json::object& FORMATS() {
  static const boost::json::object table = build();
  return table;
}

// The result points into the shared table, so the caller neither frees it nor has to copy it. A
// null, boolean, array or object names no itag and gives nullptr.
const boost::json::object* itag_to_metadata(const boost::json::value& itag) {
  std::string key;
  switch (itag.kind()) {
    // Compared as it stands, without being parsed as a number: "018" or " 18" does not find "18".
    case boost::json::kind::string: key = itag.get_string(); break;
    case boost::json::kind::int64: key = std::to_string(itag.get_int64()); break;
    // The parser gives this kind only to numbers beyond the int64 range, which match no row, but a
    // value built in code can hold a small number this way.
    case boost::json::kind::uint64: key = std::to_string(itag.get_uint64()); break;
    case boost::json::kind::double_: key = Json::format_double(itag.get_double()); break;
    default: return nullptr;
  }
  // An itag without a row is an ordinary outcome, not an error: it gives nullptr, which the caller
  // must test for.
  const boost::json::value* entry = FORMATS().if_contains(key);
  return entry ? &entry->get_object() : nullptr;
}

// Text already in `out` is kept. The integer 22 with "mp4" appends {"itag":22,"ext":"mp4"}, while
// the text "22" appends {"itag":"22","ext":"mp4"}: the kind of the itag is preserved.
void append_download_option_value(std::string& out, const boost::json::value& itag, std::string_view ext) {
  out += "{\"itag\":";
  // The two integer kinds are written straight to `out`, without setting up a Builder.
  if (itag.is_int64()) {
    Json::append_int(out, itag.get_int64());
  } else if (itag.is_uint64()) {
    Json::append_uint(out, itag.get_uint64());
  } else {
    // Any other kind goes through the general writer, which works on the same `out`, so the value
    // lands right after the colon.
    Json::Builder json(out);
    json.value(itag);
  }
  out += ",\"ext\":";
  // The literal before stops at the colon because the quotes around ext come from append_string.
  Json::append_string(out, ext);
  out += '}';
}

std::string download_option_value(const boost::json::value& itag, std::string_view ext) {
  std::string out;
  append_download_option_value(out, itag, ext);
  return out;
}

}  // namespace Pavona::Videos::Formats
