/*
 * Writes one request body in two notations, JSON through to_json and the log's printed form
 * through printed. Both walk the same nesting, from the body to its context to the context's
 * fields, and append to one string that is handed down. Entries follow the iteration order of the
 * containers, and the alternative held by each variant decides how a value is written.
 */
#include "server/yt_backend/request_body.hpp"

#include "lib/json/format.hpp"
#include "server/yt_backend/printed_form.hpp"

namespace YoutubeAPI {

namespace {

// The innermost level: fields a = 1 and b = "x" give {"a":1,"b":"x"}, and an empty set gives {}.
void append_json(std::string& out, const ContextFields& fields) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out.push_back(',');
    first = false;
    Json::append_string(out, key);
    out.push_back(':');
    // get_if yields null for a number. A further alternative in the variant would reach std::get
    // below and throw, so new value types need a branch here and in the printed form.
    if (const auto* text = std::get_if<std::string>(&value)) {
      Json::append_string(out, *text);
    } else {
      Json::append_int(out, std::get<std::int64_t>(value));
    }
  }
  out.push_back('}');
}

// The same fields as append_json, but as {"a" => 1, "b" => "x"}, with the log's escapes instead of
// JSON's.
void append_printed(std::string& out, const ContextFields& fields) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out.append(", ");
    first = false;
    Pavona::append_quoted_text(out, key);
    out.append(" => ");
    if (const auto* text = std::get_if<std::string>(&value)) {
      Pavona::append_quoted_text(out, *text);
    } else {
      out.append(std::to_string(std::get<std::int64_t>(value)));
    }
  }
  out.push_back('}');
}

void append_printed(std::string& out, const RequestContext& context) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, fields] : context) {
    if (!first) out.append(", ");
    first = false;
    Pavona::append_quoted_text(out, key);
    out.append(" => ");
    append_printed(out, fields);
  }
  out.push_back('}');
}

}  // namespace

void append_json(std::string& out, const RequestContext& context) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, fields] : context) {
    if (!first) out.push_back(',');
    first = false;
    Json::append_string(out, key);
    out.push_back(':');
    // Overload resolution picks the ContextFields version, so this is one level down, not
    // recursion.
    append_json(out, fields);
  }
  out.push_back('}');
}

void append_json(std::string& out, const RequestBody& body) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : body) {
    if (!first) out.push_back(',');
    first = false;
    Json::append_string(out, key);
    out.push_back(':');
    if (const auto* text = std::get_if<std::string>(&value)) {
      Json::append_string(out, *text);
    } else {
      append_json(out, std::get<RequestContext>(value));
    }
  }
  out.push_back('}');
}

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

// The outermost level of the printed form; a nested context is appended to the same string.
std::string printed(const RequestBody& body) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : body) {
    if (!first) out.append(", ");
    first = false;
    Pavona::append_quoted_text(out, key);
    out.append(" => ");
    if (const auto* text = std::get_if<std::string>(&value)) {
      Pavona::append_quoted_text(out, *text);
    } else {
      append_printed(out, std::get<RequestContext>(value));
    }
  }
  out.push_back('}');
  return out;
}

}  // namespace YoutubeAPI
