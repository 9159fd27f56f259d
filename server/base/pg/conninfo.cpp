/*
 * Turns a connection string into the null-terminated keyword and value arrays libpq connects with.
 * libpq parses the string, the options it sets are copied into owned strings, and the session
 * settings go in last. Secrets are gathered before parsing, so a parse error can be redacted too.
 */
#include "server/base/pg/conninfo.hpp"

#include "server/base/pg/error.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <memory>

namespace Pavona::Pg {

namespace {

std::string trimmed(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Appended after the caller's own options so that they win.
constexpr const char* kSessionOptions = "-c DateStyle=ISO -c TimeZone=UTC";

}  // namespace

ConnectParams::ConnectParams(const std::string& conninfo) : secrets_(conninfo) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(PQconninfoParse(conninfo.c_str(), &error),
                                                                         PQconninfoFree);
  if (!options) {
    std::string message = error ? trimmed(error) : "out of memory";
    PQfreemem(error);
    throw ConnectionError(secrets_.redact(message));
  }
  std::string session = kSessionOptions;
  bool encoding = false;
  // The parsed list holds every option libpq knows; those the string leaves out have a null value.
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val) continue;
    const std::string keyword = o->keyword;
    if (keyword == "options") {
      session = std::string(o->val) + " " + session;
      continue;
    }
    if (keyword == "client_encoding") encoding = true;
    if (keyword == "password") secrets_.add(o->val);
    if (keyword == "connect_timeout") {
      const std::string text = o->val;
      int seconds = 0;
      // "10s" gives 10; text with no leading number, or one too large for int, leaves 0 and
      // records no timeout.
      std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (seconds > 0) connect_timeout_ = std::chrono::seconds(seconds);
    }
    add(keyword, o->val);
  }
  if (!encoding) add("client_encoding", "UTF8");
  add("options", session);
  // Pointers are taken only once both lists are complete, since a growing vector moves its strings
  // and the characters of short ones with them.
  for (std::size_t i = 0; i < keywords_.size(); ++i) {
    keyword_ptrs_.push_back(keywords_[i].c_str());
    value_ptrs_.push_back(values_[i].c_str());
  }
  keyword_ptrs_.push_back(nullptr);
  value_ptrs_.push_back(nullptr);
}

void ConnectParams::add(std::string keyword, std::string value) {
  keywords_.push_back(std::move(keyword));
  values_.push_back(std::move(value));
}

}  // namespace Pavona::Pg
