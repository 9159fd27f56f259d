/*
 * Answers the instance list's one document from a fake media host. A test thread replaces the body
 * and status while the host's thread reads them, so both are changed and copied under one lock.
 */
#include "tests/support/fake_instance_list/fake_instance_list.hpp"

#include "server/base/addresses/outside_addresses.hpp"

namespace TestSupport {

std::string FakeInstanceList::host() { return std::string(Pavona::Addresses::kInstanceListHost); }

FakeInstanceList::FakeInstanceList() : host_({host()}) {
  host_.add_path("/*", [this](const FakeMedia::Request& request) { return answer(request); });
}

void FakeInstanceList::serve(std::string body, int status) {
  std::lock_guard lock(mutex_);
  body_ = std::move(body);
  status_ = status;
}

FakeMedia::Answer FakeInstanceList::answer(const FakeMedia::Request& request) {
  // The path is compared without its query, so "/instances.json?x=1" is answered too.
  if (request.method != "GET" || request.path != "/instances.json")
    return {404, {{"Content-Type", "text/plain"}}, "Not Found"};
  std::lock_guard lock(mutex_);
  return {status_, {{"Content-Type", "application/json"}}, body_};
}

}  // namespace TestSupport
