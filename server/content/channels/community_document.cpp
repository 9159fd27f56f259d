/*
 * Turns the platform's post items into one JSON document, written straight through a single
 * Json::Builder in output order. The first item is checked for a message in place of posts, then
 * each item holding a post is written with its attachment and its way to the replies, and a list
 * document ends with the cursor found in the last item. Builder scopes close when they are
 * destroyed, so the blocks and local scope objects decide the nesting. Optional parts are looked
 * up with find or dig and left out or defaulted; required ones are read with at, and an exception
 * abandons the whole document.
 */
#include "server/content/channels/community_document.hpp"

#include "server/content/channels/community_cursor.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/regex/pattern.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/dates.hpp"
#include "server/base/text/html_to_content.hpp"
#include "server/base/text/rich_text.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/jsonify/item_values.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/platform/extractors/parse_item.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace Pavona {

namespace {

using boost::json::value;

// The widths written for every image; the heights follow from the source's aspect ratio.
constexpr std::array<int, 5> kImageWidths = {320, 560, 640, 1280, 2000};

const Regex::Pattern& author_size_pattern() {
  static const Regex::Pattern pattern(R"(s\d+-)");
  return pattern;
}

// Matches a width-and-height suffix such as "=w640-h480-p-nd". The trailing flags are optional but
// are recognised in this order only.
const Regex::Pattern& image_box_pattern() {
  static const Regex::Pattern pattern(R"(=w\d+-h\d+(-p)?(-nd)?(-df)?(-rwa)?)");
  return pattern;
}

const Regex::Pattern& image_size_pattern() {
  static const Regex::Pattern pattern(R"(=s\d+)");
  return pattern;
}

// The digits of `text` read as one number; nothing when there is none or it passes int32.
std::optional<std::int32_t> digits_of(std::string_view text) {
  std::string digits;
  // Separators and words are dropped, so "1,234 replies" becomes "1234".
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  }
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A number beyond int32 makes from_chars report an error, and text without digits leaves nothing
  // to parse; both give no value.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// A like label: "1,234 likes" is 1234, "1.2K likes" 1200. Nothing readable, or more than
// int32, is 0.
std::int32_t like_count(std::string_view label) {
  const std::int64_t count = short_text_to_number(label);
  return count > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(count);
}

std::string text_of_first_run(const value& text) {
  const value* run = Json::dig(text, {"runs", 0, "text"});
  return run ? std::string(Json::as_string(*run)) : std::string();
}

// Writes the key in either case, with an empty string standing in for a missing value, so readers
// of the document can rely on the key. A value that was found is copied with whatever JSON type it
// has.
void write_found(Json::Builder& json, std::string_view key, const value* found) {
  json.key(key);
  if (found) {
    json.value(*found);
  } else {
    json.value("");
  }
}

// Writes an array with one entry per width of kImageWidths. A 600 by 400 source has the ratio 1.5,
// so width 320 gets height 214 (213.33 rounded up) and width 560 gets 374.
void image_size_set(Json::Builder& json, const value& thumbnail) {
  const double width = static_cast<double>(Json::as_int64(thumbnail, "width"));
  const double height = static_cast<double>(Json::as_int64(thumbnail, "height"));
  const double ratio = width / height;
  // Brings a width-and-height suffix to the "=s" form first, so that the replacement in the loop
  // finds a size to change. A URL with neither suffix is repeated unchanged for every width.
  const std::string base = image_box_pattern().replace_all(Json::as_string(thumbnail, "url"), "=s640");
  auto list = json.array();
  for (int w : kImageWidths) {
    const double tall = std::ceil(static_cast<double>(w) / ratio);
    // Checked before the cast, which is undefined for a double outside int32. The negated form
    // also catches NaN: a source of 0 by 0 has a NaN ratio, and a zero width alone gives an
    // infinite height.
    if (!(tall >= std::numeric_limits<std::int32_t>::min() && tall <= std::numeric_limits<std::int32_t>::max())) {
      throw ArithmeticOverflow();
    }
    const std::string size = "=s" + std::to_string(w);
    auto entry = json.object();
    json.field("url", image_size_pattern().replace_all(base, [&](const Regex::Match&) { return size; }));
    json.field("width", w);
    json.field("height", static_cast<std::int32_t>(tall));
  }
}

// Parses the whole attachment as a listing item and writes it in the listing format. The parsed
// kind must agree with the renderer name that led here; a parse that yields no item, or one of
// another kind, throws instead of writing a mismatched object.
void listing_attachment(Json::Builder& json, const value& attachment, std::string_view locale,
                        std::string_view public_base, bool video) {
  ParseResult parsed = parse_item(attachment);
  const ListingItem* item = std::get_if<ListingItem>(&parsed);
  const bool fits =
      item &&
      (video ? (std::holds_alternative<SearchVideo>(*item) || std::holds_alternative<ProblematicTimelineItem>(*item))
             : std::holds_alternative<SearchPlaylist>(*item));
  if (!fits)
    throw Json::TypeError(video ? "videoRenderer" : "playlistRenderer", boost::json::kind::object,
                          boost::json::kind::null);
  JSONify::APIv1::item(*item, json, locale, public_base);
}

// Shared by polls and quizzes. Quiz choices carry isCorrect and ignore any image; poll choices
// carry an image when they have one.
void vote_choices(Json::Builder& json, const value& renderer, bool quiz) {
  json.field("totalVotes", short_text_to_number([&] {
               const std::string_view votes = Json::as_string(Json::at(renderer, {"totalVotes", "simpleText"}));
               // Keeps the text before the first space, so "1.2K votes" is read as "1.2K", giving
               // 1200. Without a space, find returns npos and the whole text is used.
               return votes.substr(0, votes.find(' '));
             }()));
  auto choices = json.array("choices");
  for (const value& choice : Json::as_array(renderer, "choices")) {
    auto entry = json.object();
    json.field("text", Json::as_string(Json::at(choice, {"text", "runs", 0, "text"})));
    if (quiz) {
      json.field("isCorrect", Json::as_bool(choice, "isCorrect"));
    } else if (const value* image = Json::find(choice, "image")) {
      json.key("image");
      image_size_set(json, Json::at(*image, {"thumbnails", 0}));
    }
  }
}

void attachment(Json::Builder& json, const value& attachment_value, std::string_view locale,
                std::string_view public_base) {
  json.key("attachment");
  static constexpr std::array<std::string_view, 6> kKinds = {"videoRenderer",    "backstageImageRenderer",
                                                             "pollRenderer",     "postMultiImageRenderer",
                                                             "playlistRenderer", "quizRenderer"};
  std::string_view kind;
  const value* renderer = nullptr;
  // The first name present wins, in the order of kKinds. With none present, kind stays empty and
  // renderer null, which leads to the "unknown" object below.
  for (std::string_view name : kKinds) {
    if ((renderer = Json::find(attachment_value, name))) {
      kind = name;
      break;
    }
  }
  // Returns before the object below is opened, since the listing item supplies the value for the
  // "attachment" key itself.
  if (kind == "videoRenderer" || kind == "playlistRenderer") {
    return listing_attachment(json, attachment_value, locale, public_base, kind == "videoRenderer");
  }
  auto object = json.object();
  if (kind == "backstageImageRenderer") {
    json.field("type", "image");
    json.key("imageThumbnails");
    image_size_set(json, Json::at(*renderer, {"image", "thumbnails", 0}));
  } else if (kind == "pollRenderer") {
    json.field("type", "poll");
    vote_choices(json, *renderer, false);
  } else if (kind == "postMultiImageRenderer") {
    json.field("type", "multiImage");
    auto images = json.array("images");
    // Each image becomes its own array of sizes, so "images" is an array of arrays.
    for (const value& entry : Json::as_array(*renderer, "images")) {
      image_size_set(json, Json::at(entry, {"backstageImageRenderer", "image", "thumbnails", 0}));
    }
  } else if (kind == "quizRenderer") {
    json.field("type", "quiz");
    vote_choices(json, *renderer, true);
  } else {
    json.field("type", "unknown");
    json.field("error", "Unrecognized attachment type.");
  }
}

// Writes the "replies" object, or nothing at all when the count or the continuation is missing.
// Those checks and the token lookup come before the object is opened, so an early return leaves no
// empty object behind.
void replies(Json::Builder& json, const value& entry_point) {
  const value& more = Json::at(entry_point, {"backstageCommentsRenderer", "moreText"});
  std::optional<std::string> count_text;
  if (const value* simple = Json::find(more, "simpleText")) {
    count_text = std::string(Json::as_string(*simple));
  } else if (const value* run = Json::dig(more, {"runs", 0, "text"})) {
    count_text = std::string(Json::as_string(*run));
  }
  if (!count_text) return;
  const std::optional<std::int32_t> count = digits_of(*count_text);
  if (!count) return;
  const value& renderer = Json::at(entry_point, "backstageCommentsRenderer");
  const value* continuations = Json::find(renderer, "continuations");
  // Without a token there is no cursor to hand out, and so no way to the replies.
  if (!continuations) return;
  const std::string_view token = Json::as_string(Json::at(*continuations, {0, "nextContinuationData", "continuation"}));
  auto object = json.object("replies");
  json.field("replyCount", *count);
  json.field("continuation", extract_channel_community_cursor(token));
}

// Writes one post as an object. The author's name and id and the post's id fall back to empty
// strings, whereas the thumbnail, the time text and the like button are required and throw when
// absent.
void post(Json::Builder& json, const value& post_value, const value* entry_point, std::string_view ucid,
          std::string_view locale, std::string_view public_base) {
  auto object = json.object();
  write_found(json, "author", Json::dig(Json::at(post_value, "authorText"), {"runs", 0, "text"}));

  json.key("authorThumbnails");
  JSONify::APIv1::author_thumbnails(json,
                                    Json::as_string(Json::at(post_value, {"authorThumbnail", "thumbnails", 0, "url"})),
                                    author_size_pattern(), "s", "-");

  const value* endpoint = Json::find(post_value, "authorEndpoint");
  // A missing endpoint gives an empty id and URL, but an endpoint that is present must contain
  // both.
  const value* author_id = endpoint ? &Json::at(*endpoint, {"browseEndpoint", "browseId"}) : nullptr;
  write_found(json, "authorId", author_id);
  json.field("authorUrl", endpoint
                              ? Json::as_string(Json::at(*endpoint, {"commandMetadata", "webCommandMetadata", "url"}))
                              : std::string_view());

  // The edit note is split off first, because the date reader below is given the time part alone.
  const NotedTime time_text =
      split_time_note(Json::as_string(Json::at(post_value, {"publishedTimeText", "runs", 0, "text"})));
  json.field("isEdited", time_text.noted);

  const value* content_text = Json::find(post_value, "contentText");
  // The HTML is built once and the plain text derived from it, so both fields describe the same
  // content.
  const std::string content_html = content_text ? parse_content(*content_text) : std::string();
  json.field("content", Helpers::html_to_content(content_html));
  json.field("contentHtml", content_html);

  // When no date results, both time fields are omitted.
  if (const std::optional<Time> published = read_date(time_text.time, "post time")) {
    json.field("published", JSONify::APIv1::unix_seconds(*published));
    json.field("publishedText", JSONify::APIv1::published_text(locale, *published));
  }

  const value& buttons = Json::at(post_value, {"actionButtons", "commentActionButtonsRenderer"});
  json.field("likeCount",
             like_count(Json::as_string(Json::at(
                 buttons, {"likeButton", "toggleButtonRenderer", "accessibilityData", "accessibilityData", "label"}))));
  const value* reply_text = Json::dig(buttons, {"replyButton", "buttonRenderer", "text", "simpleText"});
  // A post without a reply count is written as 0. This number comes from the reply button,
  // separately from the count in "replies".
  json.field("replyCount", short_text_to_number(reply_text ? Json::as_string(*reply_text) : std::string_view("0")));

  // Posts and comments name their id differently; both are written under "commentId", with postId
  // preferred.
  const value* id = Json::find(post_value, "postId");
  if (!id) id = Json::find(post_value, "commentId");
  write_found(json, "commentId", id);
  // Compares with the requested channel's id. The type check guards get_string, and a missing
  // author id gives false.
  json.field("authorIsChannelOwner", author_id && author_id->is_string() && author_id->get_string() == ucid);

  if (const value* attached = Json::find(post_value, "backstageAttachment"))
    attachment(json, *attached, locale, public_base);
  if (entry_point) replies(json, *entry_point);
}

// Returns normally only when the first item is not a message. Otherwise its text becomes the
// exception: the exact sentence below raises NotFoundException, any other text InfoException.
void raise_message(const value& first) {
  const value* message = Json::find(first, "messageRenderer");
  if (!message) return;
  const value& text = Json::at(*message, "text");
  std::string said;
  if (const value* simple = Json::find(text, "simpleText")) {
    said = std::string(Json::as_string(*simple));
  } else {
    said = text_of_first_run(text);
  }
  if (said == "This channel does not exist.") throw NotFoundException(said);
  throw InfoException(said);
}

}  // namespace

std::string extract_channel_community(const boost::json::array& items, std::string_view ucid, std::string_view locale,
                                      std::string_view public_base, bool is_single_post) {
  // at throws for an empty array, which also guarantees that items.back() below has an element.
  raise_message(items.at(0));

  std::string out;
  Json::Builder json(out);
  {
    auto document = json.object();
    json.field("authorId", ucid);
    if (is_single_post) json.field("singlePost", true);
    {
      auto comments = json.array("comments");
      for (const value& item : items) {
        const value* entry_point = nullptr;
        const value* post_value = nullptr;
        if (const value* thread = Json::find(item, "backstagePostThreadRenderer")) {
          entry_point = Json::find(*thread, "comments");
          post_value = Json::find(Json::at(*thread, "post"), "backstagePostRenderer");
        } else if (const value* thread = Json::find(item, "commentThreadRenderer")) {
          post_value = Json::find(Json::at(*thread, "comment"), "commentRenderer");
        }
        // The way to the replies may sit inside the thread or beside it on the item; the thread's
        // own takes precedence.
        if (!entry_point) entry_point = Json::find(item, "backstageCommentsContinuation");
        // Items without a post, such as a trailing continuation item, add nothing to "comments".
        if (!post_value) continue;
        post(json, *post_value, entry_point, ucid, locale, public_base);
      }
    }
    if (!is_single_post) {
      // The next page's token is looked for in the last item alone. Without one the "continuation"
      // key is left out, which marks the end of the list.
      const value* token =
          Json::dig(items.back(), {"continuationItemRenderer", "continuationEndpoint", "continuationCommand", "token"});
      if (token) json.field("continuation", extract_channel_community_cursor(Json::as_string(*token)));
    }
  }
  return out;
}

}  // namespace Pavona
