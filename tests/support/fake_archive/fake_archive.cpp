/*
 * Plays the archive's site and one of its file hosts on a single fake media host. Both names lead
 * to answer(), which tells them apart by the request's host: the site redirects to the file host,
 * and the file host looks up a document. Tests fill the two maps while the host's thread reads
 * them, so both sides take the mutex.
 */
#include "tests/support/fake_archive/fake_archive.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/web/url.hpp"

#include <algorithm>

namespace TestSupport {

std::string FakeArchive::site_host() {
  return Pavona::Web::Url::parse(Pavona::Addresses::kAnnotationArchiveOrigin).host.value_or("");
}

FakeArchive::FakeArchive() : host_({site_host(), std::string(kFileHost)}) {
  host_.add_path("/*", [this](const FakeMedia::Request& request) { return answer(request); });
}

void FakeArchive::add_document(std::string path, std::string document) {
  std::lock_guard lock(mutex_);
  documents_[std::move(path)] = std::move(document);
}

void FakeArchive::redirect(std::string path, std::optional<std::string> location) {
  std::lock_guard lock(mutex_);
  redirects_[std::move(path)] = std::move(location);
}

FakeMedia::Answer FakeArchive::answer(const FakeMedia::Request& request) {
  std::lock_guard lock(mutex_);
  if (request.host == kFileHost) {
    // The key is the whole target, query and percent-escapes included, so a document must be added
    // under exactly the text the client sends.
    auto found = documents_.find(request.target);
    if (found == documents_.end()) return {404, {{"Content-Type", "text/plain"}}, "Not Found"};
    return {200, {{"Content-Type", "application/xml"}}, found->second};
  }
  std::optional<std::string> location = "https://" + std::string(kFileHost) + request.target;
  // An entry without a location replaces the default redirect with nothing and so leads to the 404
  // below.
  if (auto found = redirects_.find(request.target); found != redirects_.end()) location = found->second;
  if (!location) return {404, {{"Content-Type", "text/plain"}}, "Not Found"};
  return {302, {{"Location", *location}, {"Content-Type", "text/plain"}}, ""};
}

std::size_t FakeArchive::site_requests() const {
  const std::string site = site_host();
  const std::vector<FakeMedia::Request> all = host_.requests();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const FakeMedia::Request& r) { return r.host == site; }));
}

std::size_t FakeArchive::file_requests() const {
  const std::vector<FakeMedia::Request> all = host_.requests();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [](const FakeMedia::Request& r) { return r.host == kFileHost; }));
}

}  // namespace TestSupport
