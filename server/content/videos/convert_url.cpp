/*
 * Picks a stream's address out of a format object, checks it and rebuilds its query. The helpers
 * report each problem by throwing, and convert_url turns those exceptions into an empty string, so
 * callers test for "" and need no handler.
 */
#include "server/content/videos/convert_url.hpp"

#include "lib/json/error.hpp"
#include "server/base/core/log.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"

#include <boost/json/value.hpp>

#include <exception>
#include <stdexcept>

namespace Pavona::Videos::Parser {

namespace {

std::string_view text_member(const boost::json::object& format, std::string_view key) {
  const boost::json::value* value = format.if_contains(key);
  if (!value) throw Json::MissingMember(key);
  if (!value->is_string()) throw Json::TypeError(key, boost::json::kind::string, value->kind());
  return value->get_string();
}

// A stream address goes into request lines later on: nothing that could split one may pass.
void check_plain(std::string_view url) {
  // The cast keeps bytes from 0x80 up from comparing as negative, which would refuse them wherever
  // char is signed.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) throw std::invalid_argument("blank or control character in the URL");
  }
}

std::string converted(const boost::json::object& format) {
  std::string url_text;
  // A "signatureCipher" that is not a string is passed over, and "url" is read instead.
  if (const boost::json::value* cipher = format.if_contains("signatureCipher"); cipher && cipher->is_string()) {
    const Web::QueryParams params = Web::QueryParams::parse(cipher->get_string());
    Core::log(Core::LogLevel::Debug, [&] { return "convert_url: Decoding '" + params.to_string() + "'"; });
    const std::optional<std::string_view> url = params.get("url");
    if (!url) throw Json::MissingMember("url");
    // Copied because `params` ends with this block, while the address is needed after it.
    url_text = *url;
  } else {
    url_text = text_member(format, "url");
  }
  // Runs after the cipher's form decoding, so a line feed that was written there as %0A is caught
  // too.
  check_plain(url_text);
  Web::Url url = Web::Url::parse(url_text);
  const std::string query = Web::QueryParams::parse(url.query.value_or("")).to_string();
  url.query = query.empty() ? std::nullopt : std::optional<std::string>(query);
  std::string out = url.text();
  Core::log(Core::LogLevel::Trace, [&] { return "convert_url: new url is '" + out + "'"; });
  return out;
}

}  // namespace

std::string convert_url(const boost::json::object& format) {
  try {
    return converted(format);
  } catch (const std::exception& e) {
    // The debug line tells only that parsing failed; the reason appears at trace level.
    Core::write_log(Core::LogLevel::Debug, "convert_url: Error when parsing video URL");
    Core::log(Core::LogLevel::Trace, [&] { return std::string(e.what()); });
    return "";
  }
}

}  // namespace Pavona::Videos::Parser
