/*
 * Turns a cached video's index between its JSON text and a VideoCacheEntry, and decides whether a
 * folder counts as an entry. Reading starts in readEntry, which bounds and loads the file, goes
 * through decode, which takes the fields through typed helpers that throw on a missing or mistyped
 * value, and ends in readEntry again with the files beside the index. No state is kept between
 * calls, and a malformed index ends in an exception, not in a half-filled entry.
 */
#include "app/video_cache/video_cache_entry.hpp"

#include "app/library/iso_date.hpp"
#include "lib/json/writer.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <fstream>
#include <limits>

namespace Nimbrel::VideoCacheIndex {

namespace {

[[noreturn]] void fail(const std::string& why) { throw VideoCacheIndexError("Video cache index: " + why); }

// The common gate of the typed readers below. The reference points into the parsed document, so it
// must not outlive it.
const boost::json::value& member(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  if (!value || value->is_null()) fail("the key \"" + std::string(key) + "\" is missing");
  return *value;
}

std::string text(const boost::json::object& object, std::string_view key) {
  const boost::json::value& value = member(object, key);
  if (!value.is_string()) fail("\"" + std::string(key) + "\" is not a string");
  return std::string(value.get_string());
}

// The parser may hold a number as signed, unsigned or floating point, so the three forms are tried
// in turn. An unsigned value above the signed 64-bit maximum falls through to the failure instead
// of wrapping to a negative number.
std::int64_t integer(const boost::json::object& object, std::string_view key) {
  const boost::json::value& value = member(object, key);
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(value.get_uint64());
  // A number written with a fraction part of zero still names a whole number.
  if (value.is_double()) {
    const double number = value.get_double();
    // 1080.0 gives 1080, while 1080.5 fails. The bound lies below 2^63 (about 9.22e18) because
    // converting a double outside the signed range is undefined.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e18)
      return static_cast<std::int64_t>(number);
  }
  fail("\"" + std::string(key) + "\" is not a whole number");
}

}  // namespace

std::string encode(const VideoCacheEntry& entry) {
  boost::json::array captions;
  for (const CachedVideoCaption& caption : entry.captions)
    captions.push_back(boost::json::object{
        {"label", caption.label}, {"languageCode", caption.languageCode}, {"fileName", caption.fileName}});
  const boost::json::object index{
      {"schemaVersion", entry.schemaVersion},
      {"videoID", entry.videoID},
      {"title", entry.title},
      {"author", entry.author},
      {"authorID", entry.authorID},
      {"qualityHeight", entry.qualityHeight},
      {"cachedAt", Library::IsoDate::format(Library::dateFromUnix(static_cast<double>(entry.cachedAt)))},
      {"byteCount", entry.byteCount},
      {"captions", std::move(captions)},
  };
  return Json::write_pretty(index);
}

VideoCacheEntry decode(std::string_view text) {
  if (text.size() > VideoCacheEntry::kMaxIndexBytes) fail("the index is too large");
  boost::json::parse_options options;
  // The index nests three deep (object, captions array, caption object); the rest is slack for
  // unknown keys, and anything deeper than 8 fails the parse.
  options.max_depth = 8;
  boost::system::error_code error;
  const boost::json::value document = boost::json::parse(text, error, {}, options);
  if (error) fail("not JSON: " + error.message());
  if (!document.is_object()) fail("not an object");
  const boost::json::object& object = document.get_object();

  VideoCacheEntry entry;
  entry.schemaVersion = integer(object, "schemaVersion");
  // The qualified name is needed because the parameter `text` hides the helper function of the
  // same name.
  entry.videoID = VideoCacheIndex::text(object, "videoID");
  entry.title = VideoCacheIndex::text(object, "title");
  entry.author = VideoCacheIndex::text(object, "author");
  entry.authorID = VideoCacheIndex::text(object, "authorID");
  entry.qualityHeight = integer(object, "qualityHeight");
  const std::optional<Library::Date> cachedAt = Library::IsoDate::parse(VideoCacheIndex::text(object, "cachedAt"));
  if (!cachedAt) fail("\"cachedAt\" is not an ISO 8601 date");
  // A date with a fraction of a second is rounded to the nearest whole second, so such a text does
  // not come back unchanged from encode.
  entry.cachedAt = static_cast<std::int64_t>(std::llround(Library::unixFromDate(*cachedAt)));
  entry.byteCount = integer(object, "byteCount");
  const boost::json::value& captions = member(object, "captions");
  if (!captions.is_array()) fail("\"captions\" is not an array");
  for (const boost::json::value& item : captions.get_array()) {
    if (!item.is_object()) fail("a caption is not an object");
    const boost::json::object& caption = item.get_object();
    entry.captions.push_back({VideoCacheIndex::text(caption, "label"), VideoCacheIndex::text(caption, "languageCode"),
                              VideoCacheIndex::text(caption, "fileName")});
  }

  // The ranges are checked last, so an index of an unknown schema that also lacks a key is
  // reported for the key.
  if (entry.schemaVersion < 1 || entry.schemaVersion > VideoCacheEntry::kCurrentSchema)
    fail("unknown schema " + std::to_string(entry.schemaVersion));
  if (entry.qualityHeight < 1) fail("no quality height");
  if (entry.byteCount < 1) fail("no byte count");
  return entry;
}

VideoCacheEntry readEntry(const std::filesystem::path& folder) {
  const std::filesystem::path index = folder / kIndexName;
  std::error_code error;
  const auto status = std::filesystem::symlink_status(index, error);
  if (error) throw std::filesystem::filesystem_error("Video cache index", index, error);
  // symlink_status does not follow links, so an index that is a symbolic link is refused even when
  // it leads to a regular file.
  if (!std::filesystem::is_regular_file(status)) fail("the index is not a regular file");
  const auto size = std::filesystem::file_size(index, error);
  if (error) throw std::filesystem::filesystem_error("Video cache index", index, error);
  if (size > VideoCacheEntry::kMaxIndexBytes) fail("the index is too large");
  std::ifstream in(index, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A file that shrank after it was measured gives a short read, which is reported as an I/O error
  // instead of decoding a text padded with zero bytes.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw std::filesystem::filesystem_error("Video cache index", index, std::make_error_code(std::errc::io_error));
  VideoCacheEntry entry = decode(bytes);
  // With `error` passed, a failing lookup counts as an absent file and does not throw a file
  // system error.
  if (!std::filesystem::exists(folder / kMediaName, error)) fail("no media file");
  if (!std::filesystem::exists(folder / kPageName, error)) fail("no player page");
  return entry;
}

}  // namespace Nimbrel::VideoCacheIndex
