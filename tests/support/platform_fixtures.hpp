#pragma once
// Recorded exchanges with the video platform: a folder of cases, each a folder of numbered
// exchange files (NN.json, or NN.json.gz compressed), each holding one request and its
// answer:
//
//   {"request":  {"method": "POST", "url": "https://www.youtube.com/youtubei/v1/next?...",
//                 "body": {...} or null},
//    "response": {"status": 200, "headers": {"content-type": "..."}, "body": "..."}}
//
// An answer that is not text (a picture a test made) holds its bytes in Base64 as
// "body_base64" in place of "body".
//
// The folder is the one named by the environment variable PLATFORM_FIXTURES when it is set,
// else the project's own copy (tests/fixtures/platform). Either the folder holding `cases/`
// or the cases folder itself may be named.
#include "tests/support/platform_request.hpp"

#include <boost/json/value.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestSupport {

struct PlatformResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (compared without regard to letter case).
  std::optional<std::string> header(std::string_view name) const;
};

struct PlatformExchange {
  std::string case_name;
  std::string file_name;  // "02.json" or "02.json.gz"
  PlatformRequest request;
  PlatformResponse response;
};

// The results a recorded search answer (a first page, or a further page that a continuation
// asked for) lists in its item sections, in order: the ids of its videos, channels and playlist
// lockups; shelves and notices among them are no results. Empty for a body that holds no such
// list.
std::vector<std::string> recorded_search_ids(const std::string& body);
// The same, of its videos only.
std::vector<std::string> recorded_search_video_ids(const std::string& body);

class PlatformFixtures {
 public:
  // The folder chosen as described above.
  static std::filesystem::path default_folder();

  explicit PlatformFixtures(std::filesystem::path folder = default_folder());

  const std::filesystem::path& cases_folder() const { return cases_; }

  // The case names, sorted.
  std::vector<std::string> cases() const;

  // The exchanges of a case in recording order (by file name). Throws std::runtime_error
  // for a file that cannot be read or is not in the format above.
  std::vector<PlatformExchange> exchanges(std::string_view case_name) const;
  // The exchanges of every case, the cases in name order.
  std::vector<PlatformExchange> all_exchanges() const;

  // Reads one exchange file.
  static PlatformExchange read_exchange(const std::filesystem::path& file);
  // Writes `exchange` as a plain exchange file; std::runtime_error when it cannot.
  static void write_exchange(const std::filesystem::path& file, const PlatformExchange& exchange);

 private:
  std::filesystem::path cases_;
};

}  // namespace TestSupport
