/*
 * Supplies the tables by which RowReader fills a record from a result row: each entry pairs a
 * column name with a required flag and a function that decodes the cell into the record. Plain
 * members go through read_member, while the three functions at the top handle JSON text, a
 * fallback for NULL and a label lookup. RowReader finds entries by name, so their order need not
 * match the result's columns; it decides which missing required field is reported first. The
 * record_fields specializations at the end hand the tables out.
 */
#include "server/content/database/record_fields.hpp"

#include "lib/json/parse.hpp"

#include <optional>
#include <string>

namespace Pavona::Database {

namespace {

constexpr bool kRequired = true;
// Covers only a column that is absent from the result, which leaves the record's default in place.
// A column that is present but NULL still goes to its read function, which settles what happens.
constexpr bool kOptional = false;

// The text goes straight to the JSON parser and not through Pg::Decode, so a NULL has to be caught
// before that step.
void read_info(Video& video, const Pg::Cell& cell) {
  if (cell.null) Pg::Decode<std::string>::from(cell);  // throws the reader's NULL error
  video.info = Json::parse_object(cell.text);
}

// Decoding as std::optional lets a NULL through as an empty optional instead of an error, and
// value_or then supplies the text to store.
void read_description(PavonaPlaylist& playlist, const Pg::Cell& cell) {
  playlist.description = Pg::Decode<std::optional<std::string>>::from(cell).value_or("");
}

void read_privacy(PavonaPlaylist& playlist, const Pg::Cell& cell) {
  const std::string label = Pg::Decode<std::string>::from(cell);
  const std::optional<PlaylistPrivacy> privacy = parse_playlist_privacy(label);
  if (!privacy)
    throw Pg::ColumnError("Column " + std::string(cell.column) + " holds '" + label +
                          "', which is not a PlaylistPrivacy");
  playlist.privacy = *privacy;
}

constexpr Field<Video> kVideoFields[] = {
    {"id", kRequired, read_member<&Video::id>},
    {"info", kRequired, read_info},
    {"updated", kRequired, read_member<&Video::updated>},
};

constexpr Field<PavonaChannel> kChannelFields[] = {
    {"id", kRequired, read_member<&PavonaChannel::id>},
    {"author", kRequired, read_member<&PavonaChannel::author>},
    {"updated", kRequired, read_member<&PavonaChannel::updated>},
    {"deleted", kRequired, read_member<&PavonaChannel::deleted>},
    {"subscribed", kOptional, read_member<&PavonaChannel::subscribed>},
};

constexpr Field<ChannelVideo> kChannelVideoFields[] = {
    {"id", kRequired, read_member<&ChannelVideo::id>},
    {"title", kRequired, read_member<&ChannelVideo::title>},
    {"published", kRequired, read_member<&ChannelVideo::published>},
    {"updated", kRequired, read_member<&ChannelVideo::updated>},
    {"ucid", kRequired, read_member<&ChannelVideo::ucid>},
    {"author", kRequired, read_member<&ChannelVideo::author>},
    {"length_seconds", kOptional, read_member<&ChannelVideo::length_seconds>},
    {"live_now", kOptional, read_member<&ChannelVideo::live_now>},
    {"premiere_timestamp", kOptional, read_member<&ChannelVideo::premiere_timestamp>},
    {"views", kOptional, read_member<&ChannelVideo::views>},
};

constexpr Field<Annotation> kAnnotationFields[] = {
    {"id", kRequired, read_member<&Annotation::id>},
    {"annotations", kRequired, read_member<&Annotation::annotations>},
};

constexpr Field<PavonaPlaylist> kPlaylistFields[] = {
    {"title", kRequired, read_member<&PavonaPlaylist::title>},
    {"id", kRequired, read_member<&PavonaPlaylist::id>},
    {"author", kRequired, read_member<&PavonaPlaylist::author>},
    {"description", kOptional, read_description},
    {"video_count", kRequired, read_member<&PavonaPlaylist::video_count>},
    {"created", kRequired, read_member<&PavonaPlaylist::created>},
    {"updated", kRequired, read_member<&PavonaPlaylist::updated>},
    {"privacy", kOptional, read_privacy},
    {"index", kRequired, read_member<&PavonaPlaylist::index>},
};

// Unlike in kChannelVideoFields, length_seconds and live_now must be supplied here, so a query
// that leaves them out stops with a missing column.
constexpr Field<PlaylistVideo> kPlaylistVideoFields[] = {
    {"title", kRequired, read_member<&PlaylistVideo::title>},
    {"id", kRequired, read_member<&PlaylistVideo::id>},
    {"author", kRequired, read_member<&PlaylistVideo::author>},
    {"ucid", kRequired, read_member<&PlaylistVideo::ucid>},
    {"length_seconds", kRequired, read_member<&PlaylistVideo::length_seconds>},
    {"published", kRequired, read_member<&PlaylistVideo::published>},
    {"plid", kRequired, read_member<&PlaylistVideo::plid>},
    {"index", kRequired, read_member<&PlaylistVideo::index>},
    {"live_now", kRequired, read_member<&PlaylistVideo::live_now>},
};

}  // namespace

// The arrays have static storage, so the span that RowReader keeps stays valid. RowReader marks
// supplied fields in a 64-bit mask and refuses a record with more than 64 entries.
template <>
std::span<const Field<Video>> record_fields<Video>() {
  return kVideoFields;
}
template <>
std::span<const Field<PavonaChannel>> record_fields<PavonaChannel>() {
  return kChannelFields;
}
template <>
std::span<const Field<ChannelVideo>> record_fields<ChannelVideo>() {
  return kChannelVideoFields;
}
template <>
std::span<const Field<Annotation>> record_fields<Annotation>() {
  return kAnnotationFields;
}
template <>
std::span<const Field<PavonaPlaylist>> record_fields<PavonaPlaylist>() {
  return kPlaylistFields;
}
template <>
std::span<const Field<PlaylistVideo>> record_fields<PlaylistVideo>() {
  return kPlaylistVideoFields;
}

}  // namespace Pavona::Database
