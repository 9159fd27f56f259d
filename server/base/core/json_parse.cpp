#include "server/base/core/json_parse.hpp"

#include "lib/json/parse.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/core/loop.hpp"

#include <memory>

namespace Pavona::Core {

namespace {

std::size_t parse_off_loop_from = kOffLoopParseFrom;

}  // namespace

std::size_t off_loop_parse_from() { return parse_off_loop_from; }

void set_off_loop_parse_from(std::size_t bytes) { parse_off_loop_from = bytes; }

Task<boost::json::object> parse_json_object(std::string_view text) {
  // The tree is allocated with the default memory resource, which any thread may free, so it
  // can move from the pool's thread to the loop's.
  auto parse = [text] { return Json::parse_object(text); };
  boost::json::object parsed = co_await parse_off_loop(text.size(), std::move(parse));
  co_return parsed;
}

void release_json(boost::json::value document, std::size_t size) {
  if (size < off_loop_parse_from()) return;
  auto held = std::make_shared<boost::json::value>(std::move(document));
  spawn(run_blocking_void([held]() mutable { held->emplace_null(); }), "release_json");
}

}  // namespace Pavona::Core
