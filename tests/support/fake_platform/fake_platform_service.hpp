#pragma once
// What the fake_platform program serves: the video platform's web API, pages and feeds from
// recorded exchanges, and a fake companion service.
//
// Platform (every GET and POST path): the request's key (platform_request_key of method,
// target and JSON body), else what it means, picks a recording as RecordingIndex describes;
// the answer carries the recorded status, content type and body, gzip-compressed when the
// client accepts it. A watch page answered from a recorded watch-next answer is an HTML page
// whose initial data ("var ytInitialData = ...;") is that answer.
// A request with no recording gets 404 and a line on standard error naming the key.
//
// Companion: POST /companion/youtubei/v1/player with the JSON body {"videoId": ...} and
// "Authorization: Bearer <key>" answers the video's player answer (PlayerAnswers) as JSON;
// 401 without the right key (and always when no key is configured), 400 for a body without
// a video id, 404 for a video without a recorded answer. GET /healthz answers 200.
//
// Every GET, HEAD and POST request goes into the request log.
#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/base/core/task.hpp"
#include "tests/support/fake_platform/player_answers.hpp"
#include "tests/support/fake_platform/recording_index.hpp"
#include "tests/support/fake_platform/request_log.hpp"

namespace Pavona::Http {
class Context;
class Server;
}  // namespace Pavona::Http

namespace TestSupport {

struct FakePlatformSettings {
  std::vector<std::filesystem::path> case_folders;
  std::string companion_key;
  std::filesystem::path log_file;  // empty: no request log
  bool gzip = true;
  // How long each platform answer waits before it is sent (a slow platform); the waits of
  // requests in flight run side by side.
  std::chrono::milliseconds delay{0};
  // A GET or HEAD on an image host that no recording answers gets a placeholder picture (for a person
  // trying the pages, who would otherwise see a broken image for every thumbnail and avatar): a
  // wide strip for a channel's banner, a square for any other.
  bool placeholder_images = false;
};

class FakePlatformService {
 public:
  // Reads every recording. Throws std::runtime_error for a folder or file that cannot be
  // read or a log file that cannot be opened.
  explicit FakePlatformService(FakePlatformSettings settings);
  FakePlatformService(const FakePlatformService&) = delete;
  FakePlatformService& operator=(const FakePlatformService&) = delete;

  // Registers the platform's and the companion's routes. The service must outlive `server`.
  void install(Pavona::Http::Server& server);

  std::size_t recording_count() const { return recordings_.exchanges().size(); }
  std::size_t player_answer_count() const { return players_.size(); }

 private:
  Pavona::Core::Task<std::string> answer_platform(Pavona::Http::Context& ctx);
  Pavona::Core::Task<std::string> answer_player(Pavona::Http::Context& ctx);
  Pavona::Core::Task<std::string> answer_health(Pavona::Http::Context& ctx);

  // `recording`: "<case>/<file>" of the recording that answered, "" for none.
  void record(Pavona::Http::Context& ctx, const PlatformRequestKey& key, int status, std::string recording = {});
  // The HTML page around a recorded watch-next answer.
  const std::string& page_of(const PlatformExchange& exchange);
  // Writes the body, gzip-compressed when the client accepts that.
  void write_body(Pavona::Http::Context& ctx, const std::string& body);

  FakePlatformSettings settings_;
  RecordingIndex recordings_;
  PlayerAnswers players_;
  RequestLog log_;
  std::unordered_map<const PlatformExchange*, std::string> pages_;
  std::unordered_map<const std::string*, std::string> gzipped_;  // by the plain body
};

}  // namespace TestSupport
