// libFuzzer target for making outside text valid UTF-8 (Json::valid_utf8): whatever the bytes,
// the result is at most three bytes for each one read, reads back unchanged, and Boost.JSON's
// own check of a string agrees: text it takes comes back as it was, text it refuses does not.
// The checks that refuse a request's text or id before the platform is asked (Http::is_utf8,
// Http::fits) agree with it too, and whatever they take is within its shape's bound.
#include "lib/json/utf8.hpp"
#include "server/web/http/asked_values.hpp"

#include <boost/json/parse.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string valid = Json::valid_utf8(text);
  if (valid.size() > 3 * text.size()) std::abort();
  if (Json::valid_utf8(valid) != valid) std::abort();
  if (Pavona::Http::is_utf8(text) != (valid == text)) std::abort();
  using Pavona::Http::AskedShape;
  for (const AskedShape shape : {AskedShape::Id, AskedShape::Name, AskedShape::Region}) {
    if (Pavona::Http::fits(shape, text) && (valid != text || text.empty() || text.size() > Pavona::Http::kMaxAskedId))
      std::abort();
  }
  for (const AskedShape shape : {AskedShape::Continuation, AskedShape::Cursor}) {
    if (Pavona::Http::fits(shape, text) && (valid != text || text.size() > Pavona::Http::kMaxContinuation))
      std::abort();
  }
  if (Pavona::Http::fits(AskedShape::Text, text) != (valid == text)) std::abort();
  for (const char c : text)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return 0;
  boost::system::error_code ec;
  boost::json::parse("\"" + std::string(text) + "\"", ec);
  if (!ec != (valid == text)) std::abort();
  return 0;
}
