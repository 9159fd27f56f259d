/*
 * Turns the nested member lists of a request into two texts: compact JSON for sending and the "=>"
 * form for the log. Each form has a set of overloads, one for each kind of node, that call one
 * another down the tree: a list handles its members, a variant hands on what it holds, and a text
 * or number ends the descent. Both keep the members' order.
 */
#include "server/platform/yt_backend/request_body.hpp"

#include "lib/json/builder.hpp"
#include "server/platform/yt_backend/printed_form.hpp"

namespace YoutubeAPI {

namespace YtBackend = Pavona::YtBackend;

namespace {

// A body is a tree of ordered members whose leaves are texts and integers. Both forms walk it
// by overloads, declared before any template that calls them.
template <class Value>
using Members = std::vector<std::pair<std::string, Value>>;

void write(Json::Builder& json, const std::string& text) { json.value(text); }
void write(Json::Builder& json, std::int64_t number) { json.value(number); }
// The templates call each other, and their arguments are mostly standard library types, for which
// argument-dependent lookup does not search this namespace. Without these declarations, a call to
// an overload defined further down would not be found.
template <class... T>
void write(Json::Builder& json, const std::variant<T...>& value);
template <class Value>
void write(Json::Builder& json, const Members<Value>& members);

void append_printed(std::string& out, const std::string& text) { YtBackend::append_quoted_text(out, text); }
void append_printed(std::string& out, std::int64_t number) { out.append(std::to_string(number)); }
template <class... T>
void append_printed(std::string& out, const std::variant<T...>& value);
template <class Value>
void append_printed(std::string& out, const Members<Value>& members);

template <class... T>
void write(Json::Builder& json, const std::variant<T...>& value) {
  // The generic lambda is instantiated for each alternative, so the held type picks the overload:
  // a text, a number or a nested list.
  std::visit([&json](const auto& held) { write(json, held); }, value);
}

template <class Value>
void write(Json::Builder& json, const Members<Value>& members) {
  auto object = json.object();
  // A repeated key is not merged or dropped here; whoever builds the list keeps its keys distinct.
  for (const auto& [key, value] : members) {
    json.key(key);
    write(json, value);
  }
}

template <class... T>
void append_printed(std::string& out, const std::variant<T...>& value) {
  std::visit([&out](const auto& held) { append_printed(out, held); }, value);
}

template <class Value>
void append_printed(std::string& out, const Members<Value>& members) {
  // One member "n" holding 33 prints as {"n" => 33}, where the JSON form gives {"n":33}.
  YtBackend::append_printed_map(out, members, [](std::string& to, const Value& value) { append_printed(to, value); });
}

template <class Value>
void append_compact(std::string& out, const Members<Value>& members) {
  Json::Builder json(out);
  write(json, members);
}

}  // namespace

void append_json(std::string& out, const RequestContext& context) { append_compact(out, context); }

void append_json(std::string& out, const RequestBody& body) { append_compact(out, body); }

std::string to_json(const RequestBody& body) {
  std::string out;
  append_json(out, body);
  return out;
}

std::string printed(const RequestContext& context) {
  std::string out;
  append_printed(out, context);
  return out;
}

std::string printed(const RequestBody& body) {
  std::string out;
  append_printed(out, body);
  return out;
}

}  // namespace YoutubeAPI
