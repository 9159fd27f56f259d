// Token verification on one thread: what the signed-in API's authentication does with an
// "Authorization" header before it asks the database (form-decoding, reading the JSON, the
// scope check, the signature computed again and compared). Reported as tokens per second.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <string>
#include <vector>

#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/content/users/tokens.hpp"

namespace {

constexpr const char* kKey = "bench-signing-key";

// Builds the header that verify reads back: the token is signed, serialized to JSON, form-encoded
// and put after "Bearer ".
std::string header_of(const std::vector<std::string>& scopes) {
  boost::json::object token;
  token["session"] = "v1:" + std::string(44, 'A');
  token["expire"] = 2000000000;
  boost::json::array list;
  for (const std::string& scope : scopes) list.emplace_back(scope);
  token["scopes"] = std::move(list);
  // Signed while the token has no "signature" member, whereas verify signs the parsed token with
  // that member present; the two match only if sign_token leaves it out.
  token["signature"] = Pavona::Users::sign_token(kKey, token);
  return "Bearer " + Percent::form_encode(boost::json::serialize(token));
}

void verify(benchmark::State& state, const std::vector<std::string>& scopes) {
  const std::string header = header_of(scopes);
  // Worked out once, like the header, so neither is part of the timed loop.
  const std::string asked = Pavona::Users::requested_scope("GET", "/api/v1/auth/playlists/PLabc");
  for (auto _ : state) {
    std::string_view text = header;
    // Drops the 7 characters of "Bearer "; the view points into header, which outlives the loop.
    text.remove_prefix(7);
    const boost::json::object token = Json::parse_object(Percent::form_decode(text));
    std::vector<std::string> granted;
    for (const boost::json::value& scope : token.at("scopes").as_array()) granted.emplace_back(scope.as_string());
    const bool allowed = Pavona::Users::scopes_include_scope(granted, asked);
    const std::string signature = Pavona::Users::sign_token(kKey, token);
    const bool same = signature == token.at("signature").as_string();
    // A refused scope or differing signature turns the run into an error, so no rate is reported
    // for a failed path.
    if (!allowed || !same) state.SkipWithError("the token did not verify");
    benchmark::DoNotOptimize(same);
  }
  // kIsRate divides the count by the elapsed time: 1000 iterations in 0.5 s give 2000 tokens/s.
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VerifyFullToken(benchmark::State& state) { verify(state, {":*"}); }
void BM_VerifyTokenOfTenScopes(benchmark::State& state) {
  // Only the last of the ten scopes names playlists, which the asked path needs.
  verify(state, {"GET:feed", "POST:history/*", "DELETE:history/*", "GET:subscriptions", "POST:subscriptions/*",
                 "DELETE:subscriptions/*", "GET:tokens", "POST:tokens/*", "GET;POST:preferences", "GET:playlists*"});
}

BENCHMARK(BM_VerifyFullToken);
BENCHMARK(BM_VerifyTokenOfTenScopes);

}  // namespace

BENCHMARK_MAIN();
