/*
 * Walks paths through parsed JSON and checks the kind of what is found. The opt readers take the
 * first step strictly and leave the others to opt_rest, which is lenient about scalars; the req
 * readers rely on Json::at. The combined readers walk first and check the kind afterwards. Results
 * are pointers, references and views rather than copies, so the JSON has to outlive them.
 */
#include "server/base/text/json_reads.hpp"

#include "lib/json/error.hpp"

#include <boost/json/value.hpp>

namespace Pavona::Reads {

namespace {

const boost::json::value* step_into(const boost::json::value& v, const Json::Step& step) {
  return step.is_key() ? Json::find(v, step.key()) : Json::find(v, step.index());
}

// The steps after the first, from the value the first step found.
const boost::json::value* opt_rest(const boost::json::value& from, Json::Path path) {
  const boost::json::value* current = &from;
  // The caller has already taken the first step, so the path must not be empty.
  for (auto step = path.begin() + 1; step != path.end(); ++step) {
    // A scalar or null ends the search before Json::find sees it. For the path "a", "b", {"a":
    // null} gives nullptr, while {"a": []} goes on to Json::find and is a Json::TypeError.
    if (!current->is_object() && !current->is_array()) return nullptr;
    current = step_into(*current, *step);
    if (!current) return nullptr;
  }
  return current;
}

}  // namespace

const boost::json::value* opt(const boost::json::value& v, Json::Path path) {
  // An empty path gives the value itself, whatever its kind.
  if (path.size() == 0) return &v;
  if (!v.is_object()) throw Json::TypeError(boost::json::kind::object, v.kind());
  const boost::json::value* first = step_into(v, *path.begin());
  if (!first) return nullptr;
  return opt_rest(*first, path);
}

const boost::json::value* opt(const boost::json::object& o, Json::Path path) {
  // Unlike the overload above, an empty path finds nothing here: a bare object is no
  // boost::json::value to point to.
  if (path.size() == 0) return nullptr;
  const Json::Step& first = *path.begin();
  if (!first.is_key()) throw Json::TypeError(boost::json::kind::array, boost::json::kind::object);
  const boost::json::value* member = o.if_contains(first.key());
  if (!member) return nullptr;
  return path.size() == 1 ? member : opt_rest(*member, path);
}

const boost::json::value& req(const boost::json::value& v, Json::Path path) { return Json::at(v, path); }

std::string_view text(const boost::json::value& v) { return Json::as_string(v); }

const boost::json::array& list(const boost::json::value& v) { return Json::as_array(v); }

bool boolean(const boost::json::value& v) { return Json::as_bool(v); }

std::optional<std::string_view> opt_text(const boost::json::value& v, Json::Path path) {
  const boost::json::value* found = opt(v, path);
  if (!found) return std::nullopt;
  // Only an absent value gives nothing; a member that is present but null throws here.
  return text(*found);
}

const boost::json::array* opt_list(const boost::json::value& v, Json::Path path) {
  const boost::json::value* found = opt(v, path);
  return found ? &list(*found) : nullptr;
}

std::optional<std::string_view> opt_text(const boost::json::object& o, Json::Path path) {
  const boost::json::value* found = opt(o, path);
  if (!found) return std::nullopt;
  return text(*found);
}

const boost::json::array* opt_list(const boost::json::object& o, Json::Path path) {
  const boost::json::value* found = opt(o, path);
  return found ? &list(*found) : nullptr;
}

std::string_view req_text(const boost::json::value& v, Json::Path path) { return text(req(v, path)); }

const boost::json::array& req_list(const boost::json::value& v, Json::Path path) { return list(req(v, path)); }

bool has(const boost::json::value& v, std::string_view key) { return Json::find(v, key) != nullptr; }

}  // namespace Pavona::Reads
