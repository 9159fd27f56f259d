/*
 * Reads and writes recorded HTTP exchanges, kept as JSON files in one folder per case. The
 * constructor settles the folder of cases; listing a case then sorts its files and passes each to
 * read_exchange(), which unpacks, parses and fills one PlatformExchange. write_exchange() produces
 * the same document shape from an exchange in memory. Two further functions pull the result ids
 * out of a recorded search body, so that a test can compare them with what the server made of the
 * same body.
 */
#include "tests/support/platform_fixtures.hpp"

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/utf8.hpp"
#include "lib/json/writer.hpp"
#include "lib/quillon/base64.hpp"
#include "server/platform/http_client/content_decoder.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace TestSupport {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  // Binary mode keeps the bytes as they are, which the gzip files need.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Larger than any recorded exchange: the bound only stops a corrupt or hostile file.
constexpr std::size_t kMaxExchangeSize = std::size_t{256} << 20;

// Turns any decoding failure into an error that names the file, since the decoder sees only the
// bytes.
std::string gunzip(const std::string& packed, const fs::path& file) {
  try {
    return Pavona::HttpClient::decode_content(packed, "gzip", kMaxExchangeSize);
  } catch (const std::exception& e) {
    throw std::runtime_error("corrupt gzip file " + file.string() + ": " + e.what());
  }
}

bool is_exchange_file(const fs::path& file) {
  std::string name = file.filename().string();
  return name.ends_with(".json") || name.ends_with(".json.gz");
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed: std::tolower is undefined for the negative values a plain
  // char can take.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Compares names without regard to case and returns the first match in stored order; later headers
// of the same name are not seen here.
std::optional<std::string> PlatformResponse::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

fs::path PlatformFixtures::default_folder() {
  // A variable that is set but empty counts as unset, so the built-in folder applies.
  if (const char* chosen = std::getenv("PLATFORM_FIXTURES"); chosen && *chosen) return chosen;
  return NIMBREL_PLATFORM_FIXTURES;
}

PlatformFixtures::PlatformFixtures(fs::path folder) : cases_(std::move(folder)) {
  // Accepts the folder that holds "cases" or the folder of cases itself: with /data/cases present,
  // /data becomes /data/cases, while /data/cases stays as it is unless it has a "cases" of its
  // own.
  if (fs::is_directory(cases_ / "cases")) cases_ /= "cases";
  if (!fs::is_directory(cases_)) {
    throw std::runtime_error("no platform fixtures at " + cases_.string());
  }
}

std::vector<std::string> PlatformFixtures::cases() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(cases_)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting makes every run see the same one.
  std::sort(names.begin(), names.end());
  return names;
}

// Throws when the case has no folder, and also when one of its files cannot be read: a bad
// recording fails the whole case rather than being left out.
std::vector<PlatformExchange> PlatformFixtures::exchanges(std::string_view case_name) const {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(cases_ / case_name)) {
    if (entry.is_regular_file() && is_exchange_file(entry.path())) files.push_back(entry.path());
  }
  // The order is that of the names as text, so "10.json" comes before "2.json"; numbered
  // recordings need leading zeros to stay in sequence.
  std::sort(files.begin(), files.end());
  std::vector<PlatformExchange> exchanges;
  exchanges.reserve(files.size());
  for (const fs::path& file : files) exchanges.push_back(read_exchange(file));
  return exchanges;
}

std::vector<PlatformExchange> PlatformFixtures::all_exchanges() const {
  std::vector<PlatformExchange> all;
  for (const std::string& name : cases()) {
    std::vector<PlatformExchange> of_case = exchanges(name);
    std::move(of_case.begin(), of_case.end(), std::back_inserter(all));
  }
  return all;
}

PlatformExchange PlatformFixtures::read_exchange(const fs::path& file) {
  std::string text = read_file(file);
  // Only the last suffix counts as the extension, so "search.json.gz" gives ".gz". This stays
  // outside the try block because gunzip() already names the file in its error.
  if (file.extension() == ".gz") text = gunzip(text, file);
  try {
    boost::json::value document = Json::parse(text);
    const boost::json::value& request = Json::at(document, "request");
    const boost::json::value& response = Json::at(document, "response");

    PlatformExchange exchange;
    exchange.case_name = file.parent_path().filename().string();
    exchange.file_name = file.filename().string();
    exchange.request.method = Json::as_string(request, "method");
    exchange.request.url = Json::as_string(request, "url");
    // The request body is optional; without one the exchange keeps its default value.
    if (const boost::json::value* body = Json::find(request, "body")) exchange.request.body = *body;
    exchange.response.status = static_cast<int>(Json::as_int64(response, "status"));
    if (const boost::json::value* headers = Json::find(response, "headers")) {
      for (const auto& member : Json::as_object(*headers)) {
        exchange.response.headers.emplace_back(member.key(), Json::as_string(member.value()));
      }
    }
    // The presence of "body_base64" decides; "body" is then not read. With neither member present
    // the lookup of "body" decides the outcome.
    if (Json::find(response, "body_base64")) {
      exchange.response.body = Quillon::base64_decode(Json::as_string(response, "body_base64"));
    } else {
      exchange.response.body = Json::as_string(response, "body");
    }
    return exchange;
  } catch (const std::exception& e) {
    // Parsing and lookup errors do not know the file, so its path is put in front.
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

namespace {

// Collects ids in page order, at most one per entry. An entry list of video v1, channel c1 and
// lockup p1 gives v1, c1, p1, or v1 alone with videos_only. A body that is not JSON gives an empty
// list instead of an error. The section pointers point into the parsed answer, which must stay
// unchanged until the loop ends.
std::vector<std::string> search_result_ids(const std::string& body, bool videos_only) {
  std::vector<std::string> ids;
  boost::json::value answer;
  try {
    answer = Json::parse(body);
  } catch (const std::exception&) {
    return ids;
  }
  // A first page holds its item sections in its contents, a further page in the items its
  // commands append.
  std::vector<const boost::json::value*> sections;
  const boost::json::value* first = Json::dig(
      answer, {"contents", "twoColumnSearchResultsRenderer", "primaryContents", "sectionListRenderer", "contents"});
  if (first && first->is_array())
    for (const boost::json::value& section : first->get_array()) sections.push_back(&section);
  const boost::json::value* commands = Json::dig(answer, {"onResponseReceivedCommands"});
  // Commands are looked at only when the first-page path is absent, so one answer is never read
  // both ways.
  if (!first && commands && commands->is_array())
    for (const boost::json::value& command : commands->get_array())
      if (const boost::json::value* items = Json::dig(command, {"appendContinuationItemsAction", "continuationItems"});
          items && items->is_array())
        for (const boost::json::value& section : items->get_array()) sections.push_back(&section);
  for (const boost::json::value* section_value : sections) {
    const boost::json::value& section = *section_value;
    const boost::json::value* entries = Json::dig(section, {"itemSectionRenderer", "contents"});
    // Sections of another kind have no such list and are passed over.
    if (!entries || !entries->is_array()) continue;
    for (const boost::json::value& entry : entries->get_array()) {
      if (const boost::json::value* id = Json::dig(entry, {"videoRenderer", "videoId"}))
        ids.emplace_back(id->get_string());
      else if (videos_only)
        continue;
      else if (const boost::json::value* channel = Json::dig(entry, {"channelRenderer", "channelId"}))
        ids.emplace_back(channel->get_string());
      else if (const boost::json::value* lockup = Json::dig(entry, {"lockupViewModel", "contentId"}))
        ids.emplace_back(lockup->get_string());
    }
  }
  return ids;
}

}  // namespace

std::vector<std::string> recorded_search_ids(const std::string& body) { return search_result_ids(body, false); }

std::vector<std::string> recorded_search_video_ids(const std::string& body) { return search_result_ids(body, true); }

void PlatformFixtures::write_exchange(const fs::path& file, const PlatformExchange& exchange) {
  boost::json::object request;
  request["method"] = exchange.request.method;
  request["url"] = exchange.request.url;
  request["body"] = exchange.request.body;
  boost::json::object headers;
  // A JSON object holds one value per name, so of several headers with exactly the same name the
  // last is written.
  for (const auto& [name, value] : exchange.response.headers) headers[name] = value;
  boost::json::object response;
  response["status"] = exchange.response.status;
  response["headers"] = std::move(headers);
  // A JSON string holds text only: a body that is not UTF-8 (a picture) goes as Base64.
  if (Json::valid_utf8(exchange.response.body) == exchange.response.body) {
    response["body"] = exchange.response.body;
  } else {
    response["body_base64"] = Quillon::base64_url_encode(exchange.response.body);
  }
  boost::json::object document;
  document["request"] = std::move(request);
  document["response"] = std::move(response);
  std::ofstream out(file, std::ios::binary);
  // The text goes out uncompressed, so the file's name should end in ".json": read_exchange()
  // unpacks whatever ends in ".gz".
  out << Json::write(document);
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace TestSupport
