#pragma once
// Request bodies of the platform's internal web API: ordered maps, written as compact JSON
// with their members in insertion order.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace YoutubeAPI {

// A request context: at most the members `client` and `thirdParty`, each a map of texts and
// integers.
using ContextValue = std::variant<std::string, std::int64_t>;
using ContextFields = std::vector<std::pair<std::string, ContextValue>>;
using RequestContext = std::vector<std::pair<std::string, ContextFields>>;

using BodyValue = std::variant<std::string, RequestContext>;
using RequestBody = std::vector<std::pair<std::string, BodyValue>>;

void append_json(std::string& out, const RequestContext& context);
void append_json(std::string& out, const RequestBody& body);
std::string to_json(const RequestBody& body);

// The printed form of the log lines: {"key" => "text", "n" => 33, "context" => {...}}.
std::string printed(const RequestContext& context);
std::string printed(const RequestBody& body);

}  // namespace YoutubeAPI
