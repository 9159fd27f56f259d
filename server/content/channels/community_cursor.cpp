/*
 * Reads and writes the nested messages that carry community cursors and post parameters. One path
 * unwraps a platform token to its inner message and re-encodes that as a cursor; another wraps a
 * cursor and a channel id into a new token. Both reading functions check the text's size before
 * decoding it.
 */
#include "server/content/channels/community_cursor.hpp"

#include "lib/quillon/any.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/token.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <stdexcept>
#include <utility>

namespace Pavona {

namespace {

void check_size(std::string_view text) {
  if (text.size() > kMaxCommunityToken) throw std::length_error("Community token too long");
}

}  // namespace

std::string extract_channel_community_cursor(std::string_view token) {
  check_size(token);
  const Quillon::Any decoded = Quillon::decode_token(token);
  Quillon::Any inner = decoded["80226972:0:embedded"]["3:1:base64"];
  // Called for its check alone: a field that did not decode to a message throws here, before the
  // lookups below.
  inner.as_map();  // the inner message must be a message

  // Either level may be absent, and the inner message is then re-encoded as it was decoded. Once
  // both exist, field 2 is required and must itself be a message.
  if (Quillon::Any* outer = inner.find("53:2:embedded")) {
    if (Quillon::Any* nested = outer->find("3:0:embedded")) {
      Quillon::TaggedMap& message = nested->as_map();
      const Quillon::Any& token_message = message.at("2:0:base64");
      token_message.as_map();  // must be a message
      std::string bytes;
      // Serialised before the map is changed, because token_message refers to an entry of it.
      Quillon::Any::from_json(Quillon::Any::cast_json(token_message), bytes);
      message.set("2:0:string", Quillon::base64_url_encode_unpadded(bytes));
      // Drops the decoded form, so that field 2 is left in the message as text alone.
      message.remove("2:0:base64");
    }
  }
  std::string bytes;
  Quillon::Any::from_json(Quillon::Any::cast_json(inner), bytes);
  return Quillon::base64_url_encode(bytes);
}

std::string community_continuation_token(std::string_view ucid, std::string_view cursor) {
  boost::json::object inner;
  inner["2:string"] = ucid;
  inner["3:string"] = cursor;
  boost::json::object outer;
  outer["80226972:embedded"] = std::move(inner);
  return Quillon::encode_token(outer);
}

std::string community_post_params(std::string_view ucid, std::string_view post_id) {
  boost::json::object inner;
  inner["2:string"] = ucid;
  inner["3:string"] = post_id;
  inner["11:string"] = ucid;
  boost::json::object outer;
  outer["56:embedded"] = std::move(inner);
  return Quillon::encode_token(outer);
}

std::string decode_ucid_from_post_protobuf(std::string_view params) {
  check_size(params);
  const Quillon::Any decoded = Quillon::decode_token(params);
  return decoded["56:0:embedded"]["2:0:string"].as_string();
}

}  // namespace Pavona
