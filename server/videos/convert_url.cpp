/*
 * Rebuilds the address of one stream so that its query is in standard form encoding. convert_url
 * runs converted inside a catch: the address is picked from the cipher parameters or the plain
 * member, checked for blanks and control characters, split by Uri, and its query sent through
 * parse_query and encode_query. The helpers report trouble by throwing, and convert_url turns that
 * into an empty string, so a new step that may fail belongs inside converted.
 */
#include "server/videos/convert_url.hpp"

#include "lib/json/error.hpp"
#include "server/config/uri.hpp"
#include "server/text/diagnostics.hpp"
#include "server/text/url_parts.hpp"

#include <boost/json/value.hpp>

#include <exception>
#include <stdexcept>

namespace Pavona::Videos::Parser {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The byte is made unsigned before the shift, since a negative char would index outside kHex. For
// example '/' is 0x2F and comes out as %2F, and a two-byte UTF-8 letter as two escapes.
void append_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      out.push_back(c);
    } else if (byte == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
}

std::string_view text_member(const boost::json::object& format, std::string_view key) {
  const boost::json::value* value = format.if_contains(key);
  if (!value) throw Json::MissingMember(key);
  if (!value->is_string()) throw Json::TypeError(key, boost::json::kind::string, value->kind());
  return value->get_string();
}

// A stream address goes into request lines later on: nothing that could split one may pass.
void check_plain(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) throw std::invalid_argument("blank or control character in the URL");
  }
}

std::string converted(const boost::json::object& format) {
  std::string url_text;
  // A cipher that is not a string is passed over and the plain "url" is tried instead.
  if (const boost::json::value* cipher = format.if_contains("signatureCipher"); cipher && cipher->is_string()) {
    const QueryParams params = parse_query(cipher->get_string());
    log_debug([&] { return "convert_url: Decoding '" + encode_query(params) + "'"; });
    bool found = false;
    for (const auto& [name, value] : params) {
      if (name != "url") continue;
      url_text = value;
      found = true;
      break;
    }
    if (!found) throw Json::MissingMember("url");
  } else {
    url_text = text_member(format, "url");
  }
  // The cipher's value has been decoded by now, so an escaped line break in it is a raw byte here
  // and is caught.
  check_plain(url_text);
  Uri url = Uri::parse(url_text);
  const std::string query = encode_query(parse_query(url.query.value_or("")));
  url.query = query.empty() ? std::nullopt : std::optional<std::string>(query);
  std::string out = url.text();
  log_trace([&] { return "convert_url: new url is '" + out + "'"; });
  return out;
}

}  // namespace

QueryParams parse_query(std::string_view query) {
  QueryParams params;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      // Without "=" the whole pair is the name and the value is empty, so "a&b=1" is written back
      // as "a=&b=1".
      const std::size_t eq = pair.find('=');
      params.emplace_back(percent_decode(pair.substr(0, eq), true),
                          eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

std::string encode_query(const QueryParams& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    // Each pair writes at least its "=", so `out` is empty only before the first one.
    if (!out.empty()) out.push_back('&');
    append_encoded(out, name);
    out.push_back('=');
    append_encoded(out, value);
  }
  return out;
}

std::string convert_url(const boost::json::object& format) {
  try {
    return converted(format);
  } catch (const std::exception& e) {
    log_debug([] { return std::string("convert_url: Error when parsing video URL"); });
    log_trace([&] { return std::string(e.what()); });
    return "";
  }
}

}  // namespace Pavona::Videos::Parser
