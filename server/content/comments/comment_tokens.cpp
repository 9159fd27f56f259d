/*
 * Builds the two request tokens as nested JSON objects whose keys give a field number and a wire
 * type, then hands the outermost object to Quillon::encode_token. Inner objects are filled first
 * and moved into their parent, so a field added to one after its move would not reach the token.
 * Both builders take their order number from sort_number.
 */
#include "server/content/comments/comment_tokens.hpp"

#include "lib/quillon/any.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/addresses/outside_addresses.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace Pavona::Comments {

namespace {

using boost::json::object;

}  // namespace

int sort_number(std::string_view sort_by) { return sort_by == "new" || sort_by == "newest" ? 1 : 0; }

std::string produce_continuation(std::string_view video_id, std::string_view cursor, std::string_view sort_by) {
  object signed_field;
  signed_field["5:varint"] = -1;
  signed_field["8:varint"] = 0;
  object origin;
  origin["1:varint"] = 4;
  origin["3:string"] = Addresses::kPlatformWebOrigin;
  origin["4:string"] = "";
  object video;
  video["2:string"] = video_id;
  video["25:varint"] = 0;
  video["28:varint"] = 1;
  video["36:embedded"] = std::move(signed_field);
  video["40:embedded"] = std::move(origin);

  object order;
  // The video id goes into the token twice, here beside the order and above in the video part;
  // both must name the same video.
  order["4:string"] = video_id;
  order["6:varint"] = sort_number(sort_by);
  object page;
  page["1:string"] = cursor;
  page["4:embedded"] = std::move(order);
  page["5:varint"] = 20;

  object token;
  token["2:embedded"] = std::move(video);
  token["3:varint"] = 6;
  token["6:embedded"] = std::move(page);
  return Quillon::encode_token(token);
}

std::string community_post_comments_token(std::string_view post_id, std::string_view ucid, std::string_view sort_by) {
  object post;
  post["6:varint"] = sort_number(sort_by);
  post["15:varint"] = 2;
  post["25:varint"] = 0;
  post["29:string"] = ucid;
  post["30:string"] = post_id;
  object section;
  section["4:embedded"] = std::move(post);
  section["7:varint"] = 0;
  section["8:string"] = "comments-section";
  object inner;
  inner["2:string"] = "posts";
  inner["53:embedded"] = std::move(section);
  // Field 3 of the browse part is a string, not an embedded message, so the inner message is
  // serialized on its own and put in as Base64 text. encode_token then encodes the outer message
  // around it.
  std::string inner_bytes;
  Quillon::Any::from_json(inner, inner_bytes);

  object browse;
  browse["2:string"] = "FEcomment_post_detail_page_web_top_level";
  browse["3:string"] = Quillon::base64_url_encode(inner_bytes);
  object token;
  token["80226972:embedded"] = std::move(browse);
  return Quillon::encode_token(token);
}

}  // namespace Pavona::Comments
