/*
 * Copies recorded exchanges into a new folder with their requests worded differently and their
 * responses kept. write_reworded_recordings walks the cases, reworded changes the URL, the client
 * context and the token members of a copy, and write stores the result as plain JSON.
 * reworded_token decodes a token, reorders its top-level fields and encodes them again.
 */
#include "tests/support/reworded/reworded_recordings.hpp"

#include "lib/json/writer.hpp"
#include "lib/percent/percent.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/fields.hpp"
#include "lib/quillon/var_long.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace TestSupport {
namespace {

namespace fs = std::filesystem;

void append_field(std::string& out, const Quillon::WireField& field) {
  // The tag is the number shifted by three bits, plus the wire type: field 2 of type 2 gives 2 * 8
  // + 2 = 18.
  Quillon::VarLong::to_io(out,
                          static_cast<std::int64_t>(static_cast<std::uint64_t>(field.number) << 3 | field.wire_type));
  switch (field.wire_type) {
    case 0: Quillon::VarLong::to_io(out, static_cast<std::int64_t>(field.value)); break;
    case 1:
    case 5:
      // Fixed-width values go out lowest byte first, eight bytes for type 1 and four for type 5.
      for (int i = 0; i < (field.wire_type == 1 ? 8 : 4); ++i) out += static_cast<char>(field.value >> (8 * i) & 0xff);
      break;
    default: Quillon::VarLong::to_io(out, static_cast<std::int64_t>(field.bytes.size())); out += field.bytes;
  }
}

// The standard Base64 alphabet without padding.
std::string standard_unpadded(const std::string& bytes) {
  std::string text = Quillon::base64_url_encode_unpadded(bytes);
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  return text;
}

boost::json::object other_client() {
  return {{"client", {{"clientName", "MWEB"}, {"clientVersion", "2.20990101.01.00"}, {"hl", "en"}, {"gl", "US"}}}};
}

// Takes the exchange by value, so the caller's recording stays as it was.
PlatformExchange reworded(PlatformExchange exchange) {
  PlatformRequest& request = exchange.request;
  if (request.method == "POST") request.url += request.url.find('?') == std::string::npos ? "?alt=json" : "&alt=json";
  if (request.body.is_object()) {
    boost::json::object& body = request.body.get_object();
    // The context is replaced only where there was one; a body without it does not gain one.
    if (body.contains("context")) body["context"] = other_client();
    for (const char* member : {"params", "continuation"}) {
      if (boost::json::value* text = body.if_contains(member); text && text->is_string()) {
        *text = reworded_token(std::string(text->get_string()));
      }
    }
  }
  return exchange;
}

boost::json::value headers_of(const PlatformResponse& response) {
  boost::json::object headers;
  for (const auto& [name, value] : response.headers) headers[name] = value;
  return headers;
}

void write(const fs::path& file, const PlatformExchange& exchange) {
  const boost::json::object document = {
      {"request",
       {{"method", exchange.request.method}, {"url", exchange.request.url}, {"body", exchange.request.body}}},
      {"response",
       {{"status", exchange.response.status},
        {"headers", headers_of(exchange.response)},
        {"body", exchange.response.body}}}};
  std::ofstream out(file, std::ios::binary);
  out << Json::write(document);
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

std::string reworded_token(const std::string& text) {
  std::vector<Quillon::WireField> fields;
  // Declared outside the try block because the fields hold views into it until they are written
  // out below.
  std::string bytes;
  try {
    bytes = Quillon::base64_decode(Percent::decode(text));
    fields = Quillon::read_fields(bytes);
  } catch (const Quillon::Error&) {
    // Text that does not decode, or decodes to no fields, comes back unchanged.
    return text;
  }
  if (fields.empty()) return text;
  // Fields of other numbers change places; repeated ones keep their order among themselves.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const Quillon::WireField& a, const Quillon::WireField& b) { return a.number > b.number; });
  std::string written;
  // Fields 1, 2, 2 are written as 2, 2, 1. Nested messages are copied byte for byte, so only the
  // top level changes its order.
  for (const Quillon::WireField& field : fields) append_field(written, field);
  return standard_unpadded(written);
}

void write_reworded_recordings(const fs::path& from, const fs::path& to, int left_out) {
  const PlatformFixtures fixtures(from);
  // Refuses an existing folder, so that files of an earlier run cannot mix with the new ones.
  if (fs::exists(to / "cases")) throw std::runtime_error(to.string() + "/cases exists already");
  const std::vector<std::string> cases = fixtures.cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // With left_out 2 the cases at 2, 5, 8 and so on are skipped. Names use the index in the full
    // list, so they show gaps: reworded-00, reworded-01, reworded-03.
    if (i % 3 == static_cast<std::size_t>(left_out)) continue;
    char name[32];
    std::snprintf(name, sizeof name, "reworded-%02zu", i);
    const fs::path folder = to / "cases" / name;
    fs::create_directories(folder);
    for (const PlatformExchange& exchange : fixtures.exchanges(cases[i])) {
      std::string file = exchange.file_name;
      // The output is not compressed, so "a.json.gz" is written as "a.json".
      if (file.ends_with(".gz")) file.resize(file.size() - 3);
      write(folder / file, reworded(exchange));
    }
  }
}

}  // namespace TestSupport
