/*
 * Builds the browse message from the inside out as nested JSON objects whose keys carry a field
 * number and a type. Each finished object is moved into its parent, and Quillon::encode_token
 * turns the root into the token.
 */
#include "server/search/hashtag.hpp"

#include "lib/quillon/token.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <utility>

namespace Pavona::Hashtag {

std::string generate_continuation(std::string_view hashtag, std::int32_t start_index) {
  boost::json::object position;
  // Widened with its sign, so -1 goes in as a 64-bit -1.
  position["1:varint"] = static_cast<std::int64_t>(start_index);
  position["2:varint"] = 0;

  boost::json::object tag;
  tag["1:string"] = hashtag;
  tag["2:varint"] = 0;
  tag["3:varint"] = 1;

  boost::json::object feed;
  feed["1:varint"] = 60;
  feed["15:base64"] = std::move(position);
  feed["93:2:embedded"] = std::move(tag);

  boost::json::object browse;
  browse["2:string"] = "FEhashtag";
  browse["3:base64"] = std::move(feed);
  browse["35:string"] = "browse-feedFEhashtag";

  boost::json::object root;
  root["80226972:embedded"] = std::move(browse);
  return Quillon::encode_token(root);
}

}  // namespace Pavona::Hashtag
