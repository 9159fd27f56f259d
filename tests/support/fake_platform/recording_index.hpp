#pragma once
// Recorded exchanges indexed by the key a request is answered by (platform_request_key), and
// by what the request means (request_meaning), for requests worded otherwise.
//
// A request is answered, in this order of preference:
//  1. by the recordings of its key that ask the same question (several searches of one text
//     with different filters share a key);
//  2. by the recordings that ask the same question in other words: another client's params
//     encoding, a continuation token built by another client for the same page, a channel
//     tab asked by token where it was recorded by browse id and params;
//  3. by the recordings of its key, whatever they ask (the key is all a request without a
//     readable meaning has);
//  4. for a browse of an id alone (its default page), by the first recorded first page of the
//     same id with another tab: every tab of a channel carries the channel's header and
//     metadata;
//  5. for a watch-next of a playlist alone (the platform picks the video), by the first
//     watch-next recorded for that playlist at no position in it (without "playlistIndex").
// Among recordings of the same question, those worded alike come first: asked in the same form
// (by token, or by id and params), then with the same watch-next params.
// A watch page asked for where only the watch-next answer of the video (and playlist) was
// recorded is answered from that recording; the caller wraps it as a page (Match::as_page).
//
// Recordings that answer a request alike (1 to 3) are served in recording order (cases by name, files
// by name within a case), and once all have been served the last one again. The host matters
// only where those recordings come from different hosts: a request to one of those hosts then
// gets that host's recordings, in their own order; a request to any other host gets them all.
#include <boost/json/fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tests/support/platform_fixtures.hpp"
#include "tests/support/request_meaning.hpp"

namespace TestSupport {

class RecordingIndex {
 public:
  struct Match {
    const PlatformExchange* exchange = nullptr;  // nullptr: nothing answers the request
    bool by_meaning = false;                     // not by the request's key
    bool as_page = false;                        // an API answer asked for as an HTML page
  };

  // Adds every exchange of every case of `folder` (the folder holding `cases/` or the cases
  // folder itself). Throws std::runtime_error for a missing folder or an unreadable file.
  void add_folder(const std::filesystem::path& folder);
  void add(PlatformExchange exchange);

  // The answer for the request (method, request target or URL, parsed JSON body or null)
  // sent to `host` (compared without regard to case), counting it as served.
  Match next(std::string_view method, std::string_view target, const boost::json::value& body, std::string_view host);

  // Every exchange, in the order they were added.
  const std::vector<PlatformExchange>& exchanges() const { return exchanges_; }

 private:
  const PlatformExchange* serve(const std::string& pool_name, const std::vector<std::size_t>& pool,
                                std::string_view host);

  std::vector<PlatformExchange> exchanges_;
  std::vector<std::string> hosts_;  // lower-cased recorded host of each exchange
  std::vector<std::optional<RequestMeaning>> meanings_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_key_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_meaning_;
  std::unordered_map<std::string, std::vector<std::size_t>> first_pages_;  // by endpoint and subject
  std::unordered_map<std::string, std::size_t> playlist_starts_;           // by playlist
  std::unordered_map<std::string, std::size_t> served_;                    // by pool and host group
};

}  // namespace TestSupport
