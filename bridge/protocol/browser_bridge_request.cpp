/*
 * Turns the bytes of a browser request into a checked record, and a record back into JSON.
 * decode() bounds the size, parses, lets fromJSON() read the fields strictly by type, and then
 * calls validate() for the rules on values. fromJSON() by itself therefore proves only the shape
 * of a request, and code that builds a record in another way must call validate() itself. The
 * rules depend on the action, and playlists get their own pass in validatePlaylist().
 */
#include "bridge/protocol/browser_bridge_request.hpp"

#include "bridge/protocol/app_data_directory.hpp"
#include "bridge/protocol/bridge_error.hpp"
#include "bridge/protocol/json_fields.hpp"
#include "bridge/protocol/unicode_text.hpp"
#include "lib/json/builder.hpp"
#include "lib/json/lookup.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cmath>

namespace Orvel::Bridge {

namespace {

// Seven days: 7 * 24 * 3600 s.
constexpr std::int64_t kLongestStartSeconds = 604'800;
constexpr double kLargestClockSkewSeconds = 300;
constexpr std::size_t kMostVideos = 5'000;
constexpr std::size_t kLongestTitle = 500;
constexpr std::size_t kLongestAuthor = 200;
constexpr std::size_t kShortestPlaylistID = 2;
constexpr std::size_t kLongestPlaylistID = 200;
constexpr std::size_t kAccountKeyDigits = 64;

bool isIDCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Texts made only of ASCII characters count one character per byte ("\r\n" aside, which
// holds no id character), so the id rules need no grapheme segmentation.
template <class Accept>
bool allASCII(std::string_view text, Accept accept) {
  for (char c : text) {
    if (!accept(c)) return false;
  }
  return true;
}

// Empty text counts as blank too, so the playlist title needs no separate test for emptiness.
bool blankAfterTrimming(std::string_view utf8) {
  std::optional<std::u32string> text = UnicodeText::decodeUtf8(utf8);
  if (!text) return false;
  for (char32_t c : *text) {
    if (!UnicodeText::isWhitespaceOrNewline(c)) return false;
  }
  return true;
}

void require(bool rule) {
  if (!rule) throw BridgeError::invalidRequest();
}

// Throws at the first broken rule. An empty video list is accepted, and repeated video ids are not
// looked for.
void validatePlaylist(const BrowserPlaylist& playlist, double now) {
  require(playlist.complete);
  // Tolerates a browser clock that runs slightly ahead: with now = 1000, a capture time of 1300
  // passes and 1301 is refused. There is no lower limit on age beyond being above zero.
  require(std::isfinite(playlist.capturedAt) && playlist.capturedAt > 0 &&
          playlist.capturedAt <= now + kLargestClockSkewSeconds);
  // The length test is needed beside the character test, because allASCII() is true for empty
  // text.
  require(playlist.accountKey.size() == kAccountKeyDigits && allASCII(playlist.accountKey, isHexDigit));
  require(playlist.playlistID.size() >= kShortestPlaylistID && playlist.playlistID.size() <= kLongestPlaylistID &&
          allASCII(playlist.playlistID, isIDCharacter));
  require(!blankAfterTrimming(playlist.title) &&
          UnicodeText::characterCount(playlist.title, kLongestTitle) <= kLongestTitle);
  require(playlist.videos.size() <= kMostVideos);
  for (const BrowserVideo& video : playlist.videos) {
    require(BrowserBridgeRequest::validVideoID(video.id));
    // Looser than the rule for the playlist's title: a video title made only of spaces passes.
    require(!video.title.empty() && UnicodeText::characterCount(video.title, kLongestTitle) <= kLongestTitle);
    require(UnicodeText::characterCount(video.author, kLongestAuthor) <= kLongestAuthor);
  }
}

BrowserVideo videoFromJSON(const boost::json::value& json) {
  return BrowserVideo{std::string(Json::as_string(json, "id")), std::string(Json::as_string(json, "title")),
                      std::string(Json::as_string(json, "author"))};
}

BrowserPlaylist playlistFromJSON(const boost::json::value& json) {
  BrowserPlaylist playlist;
  playlist.accountKey = Json::as_string(json, "accountKey");
  playlist.playlistID = Json::as_string(json, "playlistID");
  playlist.title = Json::as_string(json, "title");
  playlist.complete = Json::as_bool(json, "complete");
  playlist.capturedAt = Json::as_double(json, "capturedAt");
  const boost::json::array& videos = Json::as_array(json, "videos");
  playlist.videos.reserve(videos.size());
  for (const boost::json::value& video : videos) {
    // Called only for its type check; the result is not needed. It refuses an array element that
    // is not an object before its fields are read.
    Json::as_object(video);
    playlist.videos.push_back(videoFromJSON(video));
  }
  return playlist;
}

}  // namespace

// When the data root cannot be chosen, the exception leaves the static uninitialised, so a later
// call tries again.
const std::filesystem::path& BrowserBridgeRequest::rootURL() {
  static const std::filesystem::path root = AppDataDirectory::rootURL() / "BrowserBridge";
  return root;
}

BrowserBridgeRequest BrowserBridgeRequest::decode(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > maximumBytes) throw BridgeError::invalidRequest();
  BrowserBridgeRequest request = fromJSON(BridgeJson::parseObject(bytes));
  request.validate();
  return request;
}

BrowserBridgeRequest BrowserBridgeRequest::fromJSON(const boost::json::value& json) {
  BrowserBridgeRequest request;
  request.version = Json::as_int64(json, "version");
  request.id = BridgeJson::uuid(json, "id");
  request.action = Json::as_string(json, "action");
  // A missing key and null both leave the playlist absent; any other value must be an object.
  if (const boost::json::value* playlist = BridgeJson::optionalMember(json, "playlist")) {
    Json::as_object(*playlist);
    request.playlist = playlistFromJSON(*playlist);
  }
  request.videoID = BridgeJson::optionalString(json, "videoID");
  request.startSeconds = BridgeJson::optionalInt64(json, "startSeconds");
  return request;
}

std::string BrowserBridgeRequest::toJSON() const {
  std::string out;
  Json::Builder json(out);
  {
    // The values returned by object() and array() keep their JSON level open while they live. The
    // inner block ends them before `out` is returned, and reverse destruction closes the videos
    // array before the playlist object around it.
    auto root = json.object();
    json.field("version", version);
    json.field("id", id.uuidString());
    json.field("action", action);
    if (playlist) {
      auto list = json.object("playlist");
      json.field("accountKey", playlist->accountKey);
      json.field("playlistID", playlist->playlistID);
      json.field("title", playlist->title);
      json.field("complete", playlist->complete);
      json.field("capturedAt", playlist->capturedAt);
      auto videos = json.array("videos");
      for (const BrowserVideo& video : playlist->videos) {
        auto entry = json.object();
        json.field("id", video.id);
        json.field("title", video.title);
        json.field("author", video.author);
      }
    }
    if (videoID) json.field("videoID", *videoID);
    if (startSeconds) json.field("startSeconds", *startSeconds);
  }
  return out;
}

void BrowserBridgeRequest::validate() const {
  // The system clock counts from 1970-01-01 UTC, the same origin as capturedAt, so the two can be
  // compared directly.
  auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
  validate(now.count());
}

// A field that does not belong to the action makes the request invalid instead of being ignored: a
// "ping" that carries a videoID is refused. A new action needs its own branch here, as unknown
// ones end in the exception.
void BrowserBridgeRequest::validate(double now) const {
  require(version == 1);
  if (action == "ping") {
    require(!playlist && !videoID && !startSeconds);
  } else if (action == "openVideo") {
    // The presence test has to stand before the dereference; && stops there when videoID is
    // absent.
    require(!playlist && videoID && validVideoID(*videoID));
    // Both ends are included: 0 and 604800 pass, 604801 does not. An absent start is fine.
    require(!startSeconds || (*startSeconds >= 0 && *startSeconds <= kLongestStartSeconds));
  } else if (action == "syncPlaylist") {
    require(!videoID && !startSeconds && playlist);
    validatePlaylist(*playlist, now);
  } else {
    throw BridgeError::invalidRequest();
  }
}

// Counting bytes is enough here, because each byte of a non-ASCII character fails isIDCharacter().
bool BrowserBridgeRequest::validVideoID(std::string_view text) {
  return text.size() == 11 && allASCII(text, isIDCharacter);
}

}  // namespace Orvel::Bridge
