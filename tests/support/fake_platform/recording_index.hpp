#pragma once
// Recorded exchanges indexed by the key a request is answered by (platform_request_key).
//
// Recordings that share a key are served in recording order (cases by name, files by name
// within a case), and once all have been served the last one again. The host matters only
// where the recordings of one key come from different hosts: a request to one of those hosts
// then gets that host's recordings, in their own order; a request to any other host gets
// them all.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tests/support/platform_fixtures.hpp"

namespace TestSupport {

class RecordingIndex {
 public:
  // Adds every exchange of every case of `folder` (the folder holding `cases/` or the cases
  // folder itself). Throws std::runtime_error for a missing folder or an unreadable file.
  void add_folder(const std::filesystem::path& folder);
  void add(PlatformExchange exchange);

  // The answer for the request with `key` sent to `host` (compared without regard to case),
  // counting it as served; nullptr when nothing was recorded for the key.
  const PlatformExchange* next(const PlatformRequestKey& key, std::string_view host);

  // Every exchange, in the order they were added.
  const std::vector<PlatformExchange>& exchanges() const { return exchanges_; }

 private:
  struct Slot {
    std::vector<std::size_t> recordings;                  // indices into exchanges_
    std::unordered_map<std::string, std::size_t> served;  // per host group ("" for all)
  };

  std::vector<PlatformExchange> exchanges_;
  std::vector<std::string> hosts_;  // lower-cased recorded host of each exchange
  std::unordered_map<std::string, Slot> slots_;
};

}  // namespace TestSupport
