#pragma once
// Typed readers over a video's information document. Each reads one key: when it is absent
// the reader gives the default named below; when present, its value must be of the
// reader's JSON kind (null included) or Json::TypeError is raised naming the key. A count
// whose number is too large for its result (64 bits, 32 for the length) reads as absent, so
// that a document holding one still reads. Readers never change the document and cache
// nothing.
#include "server/base/records/time.hpp"
#include "server/base/records/video.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Videos {

enum class VideoType { Video, Livestream, Scheduled };

// "Video", "Livestream", "Scheduled".
std::string_view to_string(VideoType type);

struct VideoMusic {
  std::string song;
  std::string album;
  std::string artist;
  std::string license;
  bool operator==(const VideoMusic&) const = default;
};

// "videoType" compared with the member names without regard to letter case, '-' and '_';
// absent or unknown text gives Video.
VideoType video_type(const Video& video);
// For a Scheduled video its "published" time (RFC 3339); nothing otherwise or when absent.
std::optional<Time> premiere_timestamp(const Video& video);
// "ucid", "" when absent.
std::string ucid(const Video& video);
// "commentsEnabled"; Json::MissingMember when absent.
bool comments(const Video& video);

// Texts, "" when absent.
std::string title(const Video& video);
std::string author(const Video& video);
std::string description(const Video& video);
std::string description_html(const Video& video);
std::string short_description(const Video& video);
std::string genre(const Video& video);
std::string license(const Video& video);
std::string author_thumbnail(const Video& video);
std::string sub_count_text(const Video& video);
// "reason", nothing when absent.
std::optional<std::string> reason(const Video& video);

// Counts, 0 when absent or too large.
std::int64_t views(const Video& video);
std::int64_t likes(const Video& video);
std::int32_t length_seconds(const Video& video);

// Flags, false when absent.
bool is_listed(const Video& video);
bool is_family_friendly(const Video& video);
bool author_verified(const Video& video);
// "isPostLiveDvr"; Json::MissingMember when absent.
bool post_live_dvr(const Video& video);

// Lists of texts, empty when absent; every element must be text.
std::vector<std::string> keywords(const Video& video);
std::vector<std::string> allowed_regions(const Video& video);
// One element of "relatedVideos", read where the document keeps it: valid while the video
// lives unchanged.
class RelatedVideo {
 public:
  explicit RelatedVideo(const boost::json::object& fields) : fields_(&fields) {}
  // The field's text; nothing without the field.
  std::optional<std::string_view> find(std::string_view key) const;
  // The field's text; std::out_of_range without the field.
  std::string_view at(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key).has_value(); }

 private:
  const boost::json::object* fields_;
};

// "relatedVideos": every element an object whose every value is text; empty when absent.
std::vector<RelatedVideo> related_videos(const Video& video);
// "music": each element's "song", "album", "artist", "license" (all required texts);
// Json::MissingMember when the key is absent.
std::vector<VideoMusic> music(const Video& video);

// Midnight UTC of the publication date in "published" (the time of day is dropped); the
// current time when absent.
Time published(const Video& video);
// "/channel/<genreUcid>" when "genreUcid" is text, nothing for any other value (null too);
// Json::MissingMember when the key is absent.
std::optional<std::string> genre_url(const Video& video);

}  // namespace Pavona::Videos
