/*
 * Turns the platform's answer into the server's own comments document. find_page locates the list
 * of items, the header and the object that holds the updates; parse_youtube then writes one object
 * per comment, through entity_comment or renderer_comment depending on its shape, and common_tail
 * adds the text and the date. Fields go straight into a Json::Builder, so the order of the calls
 * is the order of the keys, and what is needed later travels in a Tail. For "html" the finished
 * document is parsed again and given to the template.
 */
#include "server/content/comments/parse_comments.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/dates.hpp"
#include "server/base/text/html_to_content.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/rich_text.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/unreadable.hpp"
#include "server/content/comments/comments_template.hpp"
#include "server/content/jsonify/item_values.hpp"
#include "server/content/videos/watch_rules.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace Pavona::Comments {

namespace {

namespace json = boost::json;

// Where the parts of a page lie in the answer. The pointers own nothing and hold only as long as
// the answer lives. A null `contents` means a page without comments, a null `header` one without a
// count; `in_use` is set on every path by which find_page returns.
struct Page {
  const json::array* contents = nullptr;
  const json::value* header = nullptr;
  const json::object* in_use = nullptr;
};

// Looks for the list under "onResponseReceivedEndpoints" first and under "continuationContents"
// second. An answer with neither throws NotFoundException, while one that has the frame but no
// list returns a page with null `contents`.
Page find_page(const json::object& answer) {
  Page page;
  if (const json::value* endpoints = answer.if_contains("onResponseReceivedEndpoints")) {
    // The whole answer is kept here, not the endpoints, because parse_youtube reads
    // "frameworkUpdates" from this object, beside the endpoints.
    page.in_use = &answer;
    for (const json::value& item : Reads::list(*endpoints)) {
      if (const json::value* reload = Reads::opt(item, {"reloadContinuationItemsCommand"})) {
        const std::optional<std::string_view> slot = Reads::opt_text(*reload, {"slot"});
        if (slot == "RELOAD_CONTINUATION_SLOT_HEADER") {
          // The header slot carries its renderer as the first continuation item; a header slot
          // without an item throws. Header and body come as separate entries, so the loop must go
          // on after finding either.
          page.header = &Reads::req(*reload, {"continuationItems", 0});
        } else if (slot == "RELOAD_CONTINUATION_SLOT_BODY") {
          page.contents = Reads::opt_list(*reload, {"continuationItems"});
        }
      } else if (const json::value* append = Reads::opt(item, {"appendContinuationItemsAction"})) {
        // If several entries carry a list, the last one read replaces those before it.
        page.contents = Reads::opt_list(*append, {"continuationItems"});
      }
    }
    return page;
  }
  if (const json::value* continued = answer.if_contains("continuationContents")) {
    page.in_use = &continued->as_object();
    // A page of replies is tried before a page of threads; both hold their list under "contents".
    const json::value* body = Reads::opt(*continued, {"commentRepliesContinuation"});
    if (!body) body = Reads::opt(*continued, {"itemSectionContinuation"});
    if (body) {
      page.contents = Reads::opt_list(*body, {"contents"});
      page.header = Reads::opt(*body, {"header"});
    }
    return page;
  }
  throw NotFoundException("Comments not found.");
}

// The answer for a page without a list. Any format but "json" gets the HTML shape, with an empty
// fragment and a count of 0.
std::string empty_page(std::string_view format) {
  return format == "json" ? std::string(R"({"comments":[]})") : std::string(R"({"contentHtml":"","commentCount":0})");
}

// The digits of `text` as one number; 0 without digits or beyond int32, noted as an unreadable
// `kind` when one is named.
std::int32_t digits_as_int32(std::string_view text, std::string_view kind = {}) {
  // Only the digits are collected, so grouping marks and words fall away: "1,234 Comments" gives
  // "1234" and then 1234.
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports a value beyond int32 instead of wrapping: 2147483647 is still read,
  // 2147483648 gives 0. The text is noted only when the caller named a kind, as renderer_comment
  // does for likes and comment_count does not.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    if (!kind.empty()) note_unreadable(kind, text);
    return 0;
  }
  return value;
}

// The count comes as one text or as a list of runs, of which the first is read. A header without
// "commentsHeaderRenderer" or "countText" throws, but a "countText" in neither form counts as 0.
std::int32_t comment_count(const json::value& header) {
  const json::value& count = Reads::req(header, {"commentsHeaderRenderer", "countText"});
  std::optional<std::string_view> text = Reads::opt_text(count, {"simpleText"});
  if (!text) text = Reads::opt_text(count, {"runs", 0, "text"});
  return text ? digits_as_int32(*text) : 0;
}

// A key with a JSON null counts as absent, so a badge field set to null does not make a comment
// pinned, verified or sponsored.
bool present(const json::value& v, std::string_view key) {
  const json::value* found = Reads::opt(v, {key});
  return found && !found->is_null();
}

// Scans for the first mutation with the given key. A comment's key stands inside its payload, a
// toolbar state's key directly on the mutation, which `by_entity_key` selects. Null means no match
// or no list at all. The result points into the answer.
const json::value* find_mutation(const json::array* mutations, std::string_view key, bool by_entity_key) {
  if (!mutations) return nullptr;
  for (const json::value& mutation : *mutations) {
    const json::value* found = by_entity_key ? Reads::opt(mutation, {"entityKey"})
                                             : Reads::opt(mutation, {"payload", "commentEntityPayload", "key"});
    if (found && found->is_string() && found->get_string() == key) return &mutation;
  }
  return nullptr;
}

// What the shapes leave to the common tail of a comment object.
struct Tail {
  std::string content_html;
  // The platform's wording of the time, still with any note attached; common_tail splits it.
  // Without a value, common_tail writes neither isEdited nor a date.
  std::optional<std::string> published;
  // The 1 stands when a comment has a replies section but no count was found; entity_comment
  // overwrites it once it has read the toolbar.
  std::int64_t reply_count = 1;
  const json::value* reply_count_value = nullptr;  // the renderer's own, copied as it comes
};

// Writes a comment whose view model holds only keys: the text, author and counts lie in the batch
// of mutations and are looked up there. Text, time and reply count go into `tail` for the caller
// to write.
void entity_comment(Json::Builder& out, const json::value& view_model, const json::array* mutations,
                    std::string_view id, Tail& tail) {
  const std::optional<std::string_view> comment_key = Reads::opt_text(view_model, {"commentKey"});
  const std::optional<std::string_view> toolbar_key = Reads::opt_text(view_model, {"toolbarStateKey"});
  const json::value* comment = comment_key ? find_mutation(mutations, *comment_key, false) : nullptr;
  const json::value* toolbar_state = toolbar_key ? find_mutation(mutations, *toolbar_key, true) : nullptr;
  // Both mutations are needed. If either is missing, the comment shrinks to isPinned and commentId
  // plus what the tail adds, and the page as a whole is still read.
  if (comment && toolbar_state) {
    const json::value& payload = Reads::req(*comment, {"payload", "commentEntityPayload"});
    const json::value& properties = Reads::req(payload, {"properties"});
    tail.content_html = Videos::Parser::attributed_text_html(Reads::req(properties, {"content"}), id);
    const json::value& author = Reads::req(payload, {"author"});
    const json::value& toolbar = Reads::req(payload, {"toolbar"});
    const std::string_view channel_id = Reads::req_text(author, {"channelId"});
    out.field("authorId", channel_id);
    out.field("authorUrl", "/channel/" + std::string(channel_id));
    out.field("author", Reads::req_text(author, {"displayName"}));
    out.field("verified", Reads::boolean(Reads::req(author, {"isVerified"})));
    out.field("authorThumbnail", Reads::req_text(author, {"avatarThumbnailUrl"}));
    out.field("authorIsChannelOwner", Reads::boolean(Reads::req(author, {"isCreator"})));
    const json::value* sponsor = Reads::opt(author, {"sponsorBadgeUrl"});
    out.field("isSponsor", sponsor && !sponsor->is_null());
    // The address is copied whenever the key exists, so a null is written as null while isSponsor
    // is false.
    if (sponsor) {
      out.key("sponsorIconUrl");
      out.value(*sponsor);
    }
    out.field("likeCount", short_text_to_number(Reads::req_text(toolbar, {"likeCountNotliked"})));
    if (Reads::opt_text(*toolbar_state, {"payload", "engagementToolbarStateEntityPayload", "heartState"}) ==
        "TOOLBAR_HEART_STATE_HEARTED") {
      // `heart` stays open until the end of this block, so the two fields below land inside
      // "creatorHeart" and not in the comment.
      auto heart = out.object("creatorHeart");
      out.field("creatorThumbnail", Reads::req_text(toolbar, {"creatorThumbnailUrl"}));
      std::string name(Reads::req_text(toolbar, {"heartActiveTooltip"}));
      if (const std::size_t at = name.find("\u2764 by "); at != std::string::npos)
        name.erase(at, std::string_view("\u2764 by ").size());
      out.field("creatorName", name);
    }
    // Here a missing count means "0", unlike the default of 1 in Tail, because the toolbar was
    // found and simply names none.
    tail.reply_count = short_text_to_number(Reads::opt_text(toolbar, {"replyCount"}).value_or("0"));
    if (const auto published = Reads::opt_text(properties, {"publishedTime"})) tail.published = std::string(*published);
  }
  out.field("isPinned", present(view_model, "pinnedText"));
  out.field("commentId", Reads::req_text(view_model, {"commentId"}));
}

// Writes a comment that carries its data in a "commentRenderer", either inside "comment", as in a
// thread, or directly on the element. Values copied with key and value keep the JSON kind the
// platform gave them; the others must be text.
void renderer_comment(Json::Builder& out, const json::value& thread, std::string_view id, Tail& tail) {
  const json::value* comment = Reads::opt(thread, {"comment"});
  const json::value& renderer = Reads::req(comment ? *comment : thread, {"commentRenderer"});
  out.key("commentId");
  out.value(Reads::req(renderer, {"commentId"}));
  out.field("verified", present(renderer, "authorCommentBadge"));
  const std::optional<std::string_view> author = Reads::opt_text(renderer, {"authorText", "simpleText"});
  out.field("author", author.value_or(""));
  {
    // The array is written even when there are no thumbnails, so readers find an empty list rather
    // than a missing key.
    auto thumbnails = out.array("authorThumbnails");
    if (const json::array* list = Reads::opt_list(renderer, {"authorThumbnail", "thumbnails"})) {
      for (const json::value& thumbnail : *list) {
        auto one = out.object();
        out.key("url");
        out.value(Reads::req(thumbnail, {"url"}));
        out.key("width");
        out.value(Reads::req(thumbnail, {"width"}));
        out.key("height");
        out.value(Reads::req(thumbnail, {"height"}));
      }
    }
  }
  if (const json::value* buttons = Reads::opt(renderer, {"actionButtons", "commentActionButtonsRenderer"})) {
    const std::string_view label = Reads::req_text(
        *buttons, {"likeButton", "toggleButtonRenderer", "accessibilityData", "accessibilityData", "label"});
    // The number is taken from the spoken label of the like button. A label without digits gives 0
    // and is noted under the kind named here.
    out.field("likeCount", digits_as_int32(label, "comment like count"));
    if (const json::value* heart = Reads::opt(*buttons, {"creatorHeart"})) {
      const json::value& creator = Reads::req(*heart, {"creatorHeartRenderer", "creatorThumbnail"});
      const json::array& thumbnails = Reads::req_list(creator, {"thumbnails"});
      // back() on an empty array is undefined, so an empty list ends in an exception before it is
      // reached.
      if (thumbnails.empty()) throw std::out_of_range("Index out of bounds");
      auto object = out.object("creatorHeart");
      out.field("creatorThumbnail", Reads::req_text(thumbnails.back(), {"url"}));
      out.field("creatorName", Reads::req_text(creator, {"accessibility", "accessibilityData", "label"}));
    }
  }
  // An author without an endpoint gets an empty id and address. If the endpoint exists, both of
  // its fields are required and a missing one throws.
  const bool has_endpoint = Reads::opt(renderer, {"authorEndpoint"}) != nullptr;
  out.field("authorId",
            has_endpoint ? Reads::req_text(renderer, {"authorEndpoint", "browseEndpoint", "browseId"}) : "");
  out.field("authorUrl",
            has_endpoint ? Reads::req_text(renderer, {"authorEndpoint", "browseEndpoint", "canonicalBaseUrl"}) : "");
  out.key("authorIsChannelOwner");
  out.value(Reads::req(renderer, {"authorIsChannelOwner"}));
  out.field("isPinned", present(renderer, "pinnedCommentBadge"));
  const bool sponsor = present(renderer, "sponsorCommentBadge");
  out.field("isSponsor", sponsor);
  if (sponsor) {
    out.field("sponsorIconUrl", Reads::req_text(renderer, {"sponsorCommentBadge", "sponsorCommentBadgeRenderer",
                                                           "customBadge", "thumbnails", 0, "url"}));
  }
  if (const json::value* text = Reads::opt(renderer, {"contentText"})) tail.content_html = parse_content(*text, id);
  tail.published = std::string(Reads::req_text(renderer, {"publishedTimeText", "runs", 0, "text"}));
  // Kept as a pointer because the "replies" object is written later by parse_youtube, after the
  // tail. It is valid as long as the answer.
  tail.reply_count_value = Reads::opt(renderer, {"replyCount"});
}

// The token for loading a thread's replies, from "continuations" or else from the first item of
// "contents". Once one of these keys exists, the path below it must be complete, or the read
// throws. With neither key the token is empty.
std::string replies_token(const json::value& replies) {
  if (Reads::opt(replies, {"continuations"}))
    return std::string(Reads::req_text(replies, {"continuations", 0, "nextContinuationData", "continuation"}));
  if (Reads::opt(replies, {"contents"}))
    return std::string(Reads::req_text(
        replies, {"contents", 0, "continuationItemRenderer", "continuationEndpoint", "continuationCommand", "token"}));
  return {};
}

// Finishes a comment object with what both shapes share. The plain text is derived from the HTML,
// so both fields say the same; an empty HTML skips the conversion.
void common_tail(Json::Builder& out, const Tail& tail, std::string_view locale) {
  out.field("content", tail.content_html.empty() ? std::string() : Helpers::html_to_content(tail.content_html));
  out.field("contentHtml", tail.content_html);
  if (tail.published) {
    // The time and its note are separated before the date is read. isEdited is written even if the
    // time then proves unreadable; in that case only published and publishedText are left out.
    const NotedTime text = split_time_note(*tail.published);
    out.field("isEdited", text.noted);
    if (const std::optional<Time> published = read_date(text.time, "comment time")) {
      out.field("published", JSONify::APIv1::unix_seconds(*published));
      out.field("publishedText", JSONify::APIv1::published_text(locale, *published));
    }
  }
}

// The token of the next page, from the item's own endpoint or from its button. An item with
// neither gives nullopt, and the document then has no "continuation", which ends the paging.
std::optional<std::string> page_token(const json::value& item) {
  const json::value& renderer = Reads::req(item, {"continuationItemRenderer"});
  if (Reads::opt(renderer, {"continuationEndpoint"}))
    return std::string(Reads::req_text(renderer, {"continuationEndpoint", "continuationCommand", "token"}));
  if (Reads::opt(renderer, {"button"}))
    return std::string(
        Reads::req_text(renderer, {"button", "buttonRenderer", "command", "continuationCommand", "token"}));
  return std::nullopt;
}

}  // namespace

std::string parse_youtube(std::string_view id, const json::object& answer, std::string_view format,
                          std::string_view locale, bool thin_mode, bool is_post) {
  const Page page = find_page(answer);
  // Checked before the header is read, so a page without a list gets the fixed empty answer and no
  // count from the header.
  if (!page.contents) return empty_page(format);

  const json::value* continuation_item = nullptr;
  std::optional<std::int32_t> count;
  if (page.header) count = comment_count(*page.header);
  const json::array* mutations = Reads::opt_list(*page.in_use, {"frameworkUpdates", "entityBatchUpdate", "mutations"});
  // True for a page of replies under "continuationContents", where in_use is the object holding
  // that key. Comments on such a page get no "replies" object of their own.
  const bool replies_page = page.in_use->contains("commentRepliesContinuation");

  std::string document;
  Json::Builder out(document);
  {
    auto root = out.object();
    if (count) out.field("commentCount", *count);
    out.field(is_post ? "postId" : "videoId", id);
    {
      auto comments = out.array("comments");
      for (const json::value& element : *page.contents) {
        if (Reads::opt(element, {"continuationItemRenderer"})) {
          // Only remembered here: the array of comments is still open, and the token belongs to
          // the root object. It is written once the array has been closed. Should there be several
          // such items, the last one counts.
          continuation_item = &element;
          continue;
        }
        if (Reads::opt(element, {"commentFilterContextViewModel"})) continue;
        // Threads come wrapped in a "commentThreadRenderer"; elements without the wrapper are read
        // as the comment itself.
        const json::value* wrapped = Reads::opt(element, {"commentThreadRenderer"});
        const json::value& thread = wrapped ? *wrapped : element;
        const json::value* replies = Reads::opt(thread, {"replies", "commentRepliesRenderer"});

        auto comment = out.object();
        Tail tail;
        if (const json::value* view_model = Reads::opt(thread, {"commentViewModel"})) {
          // The view model may lie one level deeper under the same name; the inner one is then the
          // one with the keys.
          const json::value* inner = Reads::opt(*view_model, {"commentViewModel"});
          entity_comment(out, inner ? *inner : *view_model, mutations, id, tail);
        } else {
          renderer_comment(out, thread, id, tail);
        }
        common_tail(out, tail, locale);
        if (replies && !replies_page) {
          auto object = out.object("replies");
          out.key("replyCount");
          // The renderer's own count is copied in the kind it came in, which may be text;
          // otherwise the number from the tail is written.
          if (tail.reply_count_value) {
            out.value(*tail.reply_count_value);
          } else {
            out.value(tail.reply_count);
          }
          out.field("continuation", replies_token(*replies));
        }
      }
    }
    if (continuation_item) {
      if (const std::optional<std::string> token = page_token(*continuation_item)) out.field("continuation", *token);
    }
  }
  if (format != "html") return document;

  // The template reads the finished document, so the HTML shows the same values as the JSON form.
  // Both outer scopes have ended by now, and the text must be complete for the parser.
  const json::value parsed = Json::parse(document);
  const std::string html = Frontend::Comments::template_youtube(parsed, locale, thin_mode);
  std::string wrapped;
  Json::Builder out_html(wrapped);
  {
    auto root = out_html.object();
    out_html.field("contentHtml", html);
    // The HTML form has its count in every case, 0 when the page had no header; the JSON form
    // leaves the key out instead.
    out_html.field("commentCount", count.value_or(0));
  }
  return wrapped;
}

}  // namespace Pavona::Comments
