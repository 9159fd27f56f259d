#pragma once
// The public web archive that keeps the platform's annotation files, for tests: a TLS server
// in the test process (certificate from the test CA) for the archive's site and one of its
// file hosts, reached through the test host map like the fake media host.
//
//   TestSupport::FakeArchive archive;
//   archive.add_document("/download/youtubeannotations_26/aB.tar/aBc%2FaBcDeFgHiJk.xml", "<document/>");
//   server_environment = archive.environment();
//
// A GET on the site answers 302 with a "Location" on the file host, same path; the file host
// answers the document added for the path, 404 without one. redirect() gives a path another
// "Location", or none.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/fake_media/fake_media.hpp"

namespace TestSupport {

class FakeArchive {
 public:
  static constexpr std::string_view kFileHost = "ia800100.us.archive.org";

  FakeArchive();

  // The host of the archive's site (that of the server's archive origin).
  static std::string site_host();

  void add_document(std::string path, std::string document);
  // The site's answer for `path` carries `location` (nothing: no "Location" at all, status 404).
  void redirect(std::string path, std::optional<std::string> location);

  // NIMBREL_TEST_RESOLVE and NIMBREL_TEST_CA_FILE for a server under test.
  std::vector<std::pair<std::string, std::string>> environment() const { return host_.environment(); }
  // Every request so far, on both hosts.
  std::vector<FakeMedia::Request> requests() const { return host_.requests(); }
  // How many requests the site and the file host have had.
  std::size_t site_requests() const;
  std::size_t file_requests() const;

 private:
  FakeMedia::Answer answer(const FakeMedia::Request& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> documents_;
  std::map<std::string, std::optional<std::string>, std::less<>> redirects_;
  FakeMedia host_;  // last: its thread stops before the maps go
};

}  // namespace TestSupport
