// libFuzzer target for the fake platform's reading of what a request means: the tokens and
// params come from the server under test and from recordings made by other clients. The first
// byte chooses where the rest goes (a continuation or the params of a browse, watch-next or
// search request, or the query of a watch page); any input must be read or refused without a
// crash, and a request always means the same as itself.
#include "tests/support/request_meaning.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Form {
  const char* target;
  const char* member;  // "" for a GET whose query is the input
  const char* beside;  // a member the body holds beside it, "" for none
};

constexpr Form kForms[] = {
    {"/youtubei/v1/browse", "continuation", ""},
    {"/youtubei/v1/browse", "params", "browseId"},
    {"/youtubei/v1/next", "continuation", ""},
    {"/youtubei/v1/next", "params", "videoId"},
    {"/youtubei/v1/search", "continuation", ""},
    {"/youtubei/v1/search", "params", "query"},
    {"/watch?", "", ""},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Form& form = kForms[data[0] % (sizeof kForms / sizeof kForms[0])];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  boost::json::object body;
  std::string target = form.target;
  if (*form.member) {
    body[form.member] = text;
    if (*form.beside) body[form.beside] = "fuzzfuzz001";
  } else {
    target += text;
  }
  const boost::json::value request(std::move(body));
  const auto meaning = TestSupport::request_meaning(*form.member ? "POST" : "GET", target, request);
  if (meaning && !TestSupport::same_question(*meaning, *meaning)) std::abort();
  return 0;
}
