/*
 * Turns one recorded watch-next exchange into a page of comments. The answer splits each comment
 * in two: the item list holds view models carrying ids and keys, while author, text, likes and
 * heart state sit in a separate list of entity mutations. The code first picks the item list out
 * of the endpoints, then joins each view model to its two mutations by key. Lookups yield pointers
 * into the parsed answer, which must outlive them; the returned page holds its own strings.
 */
#include "tests/server/web/api/recorded_comments.hpp"

#include <boost/json/value.hpp>

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"

namespace ApiTest {

using boost::json::value;
using Json::dig;
using TestSupport::PlatformExchange;

namespace {

// A missing path and a non-string value both give "", so callers can't tell them apart from a
// recorded empty string.
std::string text_at(const value& v, Json::Path path) {
  const value* found = dig(v, path);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

// Scans the mutations in order and returns the first match, or null. Comment entities are matched
// by the key inside their payload, toolbar states by the mutation's own `entityKey`.
const value* find_entity(const value& answer, const std::string& key, bool by_entity_key) {
  const value* mutations = dig(answer, {"frameworkUpdates", "entityBatchUpdate", "mutations"});
  if (!mutations || !mutations->is_array()) return nullptr;
  for (const value& mutation : mutations->get_array()) {
    const std::string found = by_entity_key ? text_at(mutation, {"entityKey"})
                                            : text_at(mutation, {"payload", "commentEntityPayload", "key"});
    if (found == key) return &mutation;
  }
  return nullptr;
}

}  // namespace

std::optional<RecordedPage> comment_page(const PlatformExchange& exchange, const std::string& video_id) {
  if (exchange.request.path() != "/youtubei/v1/next" || exchange.response.status != 200) return std::nullopt;
  if (!exchange.request.body.is_object() || !exchange.request.body.get_object().contains("continuation"))
    return std::nullopt;
  const value answer = Json::parse(exchange.response.body);
  const value* endpoints = dig(answer, {"onResponseReceivedEndpoints"});
  if (!endpoints || !endpoints->is_array()) return std::nullopt;
  RecordedPage page;
  page.video_id = video_id;
  page.token = exchange.request.body_text("continuation");
  const value* items = nullptr;
  // Slots tell the header, which gives only the count, from the body. Should several endpoints
  // carry items, the last one wins.
  for (const value& endpoint : endpoints->get_array()) {
    const std::string slot = text_at(endpoint, {"reloadContinuationItemsCommand", "slot"});
    if (slot == "RELOAD_CONTINUATION_SLOT_HEADER") {
      const value* count = dig(
          endpoint, {"reloadContinuationItemsCommand", "continuationItems", 0, "commentsHeaderRenderer", "countText"});
      if (count) {
        std::string text;
        if (const value* runs = dig(*count, {"runs"}))
          for (const value& run : runs->get_array()) text += text_at(run, {"text"});
        page.count_text = text;
      }
    } else if (slot == "RELOAD_CONTINUATION_SLOT_BODY") {
      items = dig(endpoint, {"reloadContinuationItemsCommand", "continuationItems"});
    } else if (const value* appended = dig(endpoint, {"appendContinuationItemsAction", "continuationItems"})) {
      items = appended;
    }
  }
  // A header alone is no page, but an empty item list still gives a page without comments.
  if (!items) return std::nullopt;
  for (const value& item : items->get_array()) {
    if (const value* next = dig(item, {"continuationItemRenderer"})) {
      page.next_token = text_at(*next, {"continuationEndpoint", "continuationCommand", "token"});
      // The token may instead sit under a button; "" remains if neither place has one.
      if (page.next_token.empty())
        page.next_token = text_at(*next, {"button", "buttonRenderer", "command", "continuationCommand", "token"});
      continue;
    }
    const value* thread = dig(item, {"commentThreadRenderer"});
    // An item without a thread wrapper holds its view model directly.
    if (!thread) thread = &item;
    const value* model = dig(*thread, {"commentViewModel", "commentViewModel"});
    // The nested form must be tried first, since this shorter path would also match its outer
    // wrapper.
    if (!model) model = dig(*thread, {"commentViewModel"});
    if (!model) continue;
    RecordedComment comment;
    comment.id = text_at(*model, {"commentId"});
    comment.pinned = dig(*model, {"pinnedText"}) != nullptr;
    const value* entity = find_entity(answer, text_at(*model, {"commentKey"}), false);
    const value* toolbar_state = find_entity(answer, text_at(*model, {"toolbarStateKey"}), true);
    // A comment lacking either mutation is dropped, so the page can list fewer comments than
    // items.
    if (!entity || !toolbar_state) continue;
    comment.author = text_at(*entity, {"payload", "commentEntityPayload", "author", "displayName"});
    comment.like_text = text_at(*entity, {"payload", "commentEntityPayload", "toolbar", "likeCountNotliked"});
    comment.text = text_at(*entity, {"payload", "commentEntityPayload", "properties", "content", "content"});
    comment.has_runs =
        dig(*entity, {"payload", "commentEntityPayload", "properties", "content", "commandRuns"}) != nullptr;
    comment.hearted = text_at(*toolbar_state, {"payload", "engagementToolbarStateEntityPayload", "heartState"}) ==
                      "TOOLBAR_HEART_STATE_HEARTED";
    comment.replies_token =
        text_at(*thread, {"replies", "commentRepliesRenderer", "contents", 0, "continuationItemRenderer",
                          "continuationEndpoint", "continuationCommand", "token"});
    page.comments.push_back(std::move(comment));
  }
  return page;
}

}  // namespace ApiTest
