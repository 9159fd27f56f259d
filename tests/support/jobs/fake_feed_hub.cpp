/*
 * Plays a feed hub for tests: an HTTPS origin on loopback that answers POST /subscribe through a
 * function the test supplies, and anything else with 404. The origin's certificate is issued by
 * the test CA for kHost, and the host overrides map that name to the origin's port, so clients can
 * use the ordinary https address. The same conversion turns a recorded exchange into a Request
 * both for the answer function and for requests().
 */
#include "tests/support/jobs/fake_feed_hub.hpp"

#include "lib/percent/percent.hpp"
#include "tests/server/platform/http_client/fake_origin.hpp"
#include "tests/support/test_ca.hpp"

namespace TestSupport {

namespace {

// Splits before decoding, so an encoded & or = stays inside its value. "a=1&b" gives a with "1"
// and b with "", and "x=1=2" gives x with "1=2". A trailing & adds no field.
std::vector<std::pair<std::string, std::string>> form_fields(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!body.empty()) {
    const std::size_t end = body.find('&');
    const std::string_view pair = body.substr(0, end);
    const std::size_t equals = pair.find('=');
    fields.emplace_back(
        Percent::form_decode(pair.substr(0, equals)),
        equals == std::string_view::npos ? std::string() : Percent::form_decode(pair.substr(equals + 1)));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return fields;
}

FakeFeedHub::Request request_of(const HttpClientTest::Recorded& recorded) {
  FakeFeedHub::Request request;
  request.method = recorded.method;
  request.target = recorded.target;
  request.content_type = recorded.header("Content-Type");
  request.body = recorded.body;
  // The type must match exactly: with a charset parameter after it, fields stays empty and only
  // body holds the data.
  if (request.content_type == "application/x-www-form-urlencoded") request.fields = form_fields(recorded.body);
  return request;
}

}  // namespace

std::optional<std::string> FakeFeedHub::Request::field(std::string_view name) const {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return std::nullopt;
}

FakeFeedHub::FakeFeedHub() : FakeFeedHub([](const Request&) { return Answer{}; }) {}

FakeFeedHub::FakeFeedHub(AnswerFunction answer) {
  // The handler owns the answer function. Inside it, plain answer is that function, while
  // HttpClientTest::answer builds the HTTP reply.
  auto handler = [answer = std::move(answer)](const HttpClientTest::Recorded& recorded) {
    const Request request = request_of(recorded);
    if (request.method != "POST" || request.target != "/subscribe")
      return HttpClientTest::Reply{HttpClientTest::answer("not found\n", {}, 404)};
    const Answer reply = answer(request);
    HttpClientTest::Reply out{HttpClientTest::answer(reply.body, "Content-Type: text/plain\r\n", reply.status)};
    out.drip = reply.drip;
    return out;
  };
  origin_ =
      std::make_unique<HttpClientTest::FakeOrigin>(std::move(handler), TestCA::instance().issue({std::string(kHost)}));
  // The origin has to exist first, because the override needs its port.
  overrides_ = std::make_unique<Pavona::Net::HostOverrides>(
      std::vector<Pavona::Net::HostOverride>{{std::string(kHost), std::nullopt, {"127.0.0.1", origin_->port()}}},
      TestCA::instance().ca_file());
}

FakeFeedHub::~FakeFeedHub() = default;

std::uint16_t FakeFeedHub::port() const { return origin_->port(); }

std::string FakeFeedHub::origin() const { return "https://" + std::string(kHost); }

std::vector<FakeFeedHub::Request> FakeFeedHub::requests() const {
  std::vector<Request> out;
  // Requests that were answered with 404 are not filtered out here.
  for (const HttpClientTest::Recorded& recorded : origin_->requests()) out.push_back(request_of(recorded));
  return out;
}

}  // namespace TestSupport
