#pragma once
// The three sorts of reads of the platform's renderer JSON.
//
//   opt(v, path)   absent (nullptr) when a key is missing or an index lies beyond the list,
//                  and, after the first step, when a text, number, boolean or null stands
//                  where a container is needed. A list where a key is needed, an object
//                  where an index is needed, or a first step on anything but an object is a
//                  Json::TypeError: that is a change of layout, not a missing value.
//   req(v, path)   Json::MissingMember for a missing key or an index beyond the list,
//                  Json::TypeError for a container of the wrong kind.
//   text(v) etc.   the final value must have the kind; JSON null included, any other kind
//                  is a Json::TypeError.
//
// A key counts as present even when its value is null.
#include "lib/json/lookup.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string_view>

namespace Pavona::Reads {

const boost::json::value* opt(const boost::json::value& v, Json::Path path);
// The same from an object, which would otherwise be copied into a temporary value.
const boost::json::value* opt(const boost::json::object& o, Json::Path path);
const boost::json::value& req(const boost::json::value& v, Json::Path path);

std::string_view text(const boost::json::value& v);
const boost::json::array& list(const boost::json::value& v);
bool boolean(const boost::json::value& v);

// opt followed by the kind check of a present value.
std::optional<std::string_view> opt_text(const boost::json::value& v, Json::Path path);
const boost::json::array* opt_list(const boost::json::value& v, Json::Path path);
std::optional<std::string_view> opt_text(const boost::json::object& o, Json::Path path);
const boost::json::array* opt_list(const boost::json::object& o, Json::Path path);

// req followed by the kind check.
std::string_view req_text(const boost::json::value& v, Json::Path path);
const boost::json::array& req_list(const boost::json::value& v, Json::Path path);

// Whether the object `v` has the member `key` (Json::TypeError when `v` is no object).
bool has(const boost::json::value& v, std::string_view key);

}  // namespace Pavona::Reads
