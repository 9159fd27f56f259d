/*
 * Runs the search redirect, the instance redirect and the search description directly on a request
 * harness and checks their status, headers and text. The actions depend on the global
 * configuration, on services_ with its instance list and public address, and on a random source
 * that tests can replace. A test therefore sets these up first and then calls run_action, which
 * attaches services_ to the request's context. The answer's headers are read from the harness
 * afterwards.
 */
#include "server/pages/misc/misc_redirects.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/pages/kit/outside_links.hpp"
#include "server/platform/yt_backend/random_source.hpp"
#include "tests/server/web/pipeline/request_harness.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using PipelineTest::RequestHarness;
namespace Misc = Pavona::Frontend::Misc;

class MiscRedirects : public ::testing::Test {
 protected:
  // Configuration is global, and GoogleTest builds a new fixture for each test, so a domain set by
  // one test is gone before the next starts.
  MiscRedirects() { Pavona::set_config(Pavona::Config{}); }
  // The random source is global too. A test's function may refer to that test's local variables,
  // so it must not stay installed after the test has ended.
  ~MiscRedirects() override { Pavona::YtBackend::set_random_source({}); }

  std::string run_action(Pavona::Core::Task<std::string> (*action)(Pavona::Http::Context&), RequestHarness& harness) {
    // The context gets the address of services_, so the fixture has to outlive the run. Values a
    // test puts into services_ beforehand are what the action sees.
    harness.ctx.set_services(&services_);
    return TestSupport::run([&]() { return action(harness.ctx); });
  }

  // Replaces the entries under the one key and leaves the rest of the list as it was. services_
  // already points to instances_, so nothing has to be attached again.
  void list_instances(std::vector<Pavona::Process::InstanceEntry> entries) {
    instances_[std::string(Pavona::Process::kInstancesKey)] = std::move(entries);
  }

  Pavona::Process::InstanceList instances_ = Pavona::Process::initial_instance_list();
  // Holds a pointer to instances_, which is declared first and so is destroyed after it.
  Pavona::Process::Services services_ = [this] {
    Pavona::Process::Services services;
    services.instances = &instances_;
    return services;
  }();
};

struct ResultsCase {
  const char* name;
  std::string target;
  std::string want;
};

// GoogleTest finds this function by its name and prints a failing case as its short name; without
// it the struct would be shown as raw bytes.
void PrintTo(const ResultsCase& c, std::ostream* out) { *out << c.name; }

class Results : public MiscRedirects, public ::testing::WithParamInterface<ResultsCase> {};

TEST_P(Results, RedirectToTheSearchPage) {
  RequestHarness harness(GetParam().target);
  EXPECT_EQ(run_action(Misc::results, harness), "");
  EXPECT_EQ(harness.response.status(), 302);
  EXPECT_EQ(harness.response.header("Location"), GetParam().want);
}

// search_query wins as soon as it is present, even when empty, so "search_query=&q=cats" gives
// plain "/search". Values are decoded and encoded again: "a+b" is a space between two letters and
// leaves as "+", while "%2B" is a real plus sign and has to leave as "%2B".
INSTANTIATE_TEST_SUITE_P(
    Cases, Results,
    ::testing::Values(ResultsCase{"SearchQuery", "/results?search_query=a+b", "/search?q=a+b"},
                      ResultsCase{"QWithPage", "/results?q=cats&page=2", "/search?q=cats&page=2"},
                      ResultsCase{"EmptySearchQueryWinsOverQ", "/results?search_query=&q=cats", "/search"},
                      ResultsCase{"Nothing", "/results", "/search"},
                      ResultsCase{"EmptyPageIsIgnored", "/results?search_query=x&page=", "/search?q=x"},
                      ResultsCase{"EveryOtherByteIsEncoded", "/results?search_query=%2B%C3%A9%22%3C%26%3D~-._",
                                  "/search?q=%2B%C3%A9%22%3C%26%3D~-._"},
                      ResultsCase{"SearchQueryBeforeQWhateverTheOrder", "/results?q=no&search_query=yes",
                                  "/search?q=yes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page value travels into the address encoded, so a line break cannot start a header.
TEST_F(MiscRedirects, AControlCharacterInThePageStaysInsideTheAddress) {
  RequestHarness harness("/results?q=x&page=2%0D%0ASet-Cookie:+a=b");
  run_action(Misc::results, harness);
  const std::string location(harness.response.header("Location").value_or(""));
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
  // prefix stops before the colon and thus leaves open how the rest is encoded.
  EXPECT_EQ(location.rfind("/search?q=x&page=2%0D%0ASet-Cookie", 0), 0u) << location;
  EXPECT_EQ(location.find_first_of("\r\n"), std::string::npos) << location;
  EXPECT_EQ(harness.response.header("Set-Cookie"), std::nullopt);
}

// With no instance listed the switcher would choose; while its host is a stand-in the visitor
// goes back to the page instead of to a host that does not exist.
TEST_F(MiscRedirects, AnEmptyListSendsToTheSwitcherOrBackToThePage) {
  // The expected address is worked out from the same constant the action depends on, so the test
  // holds for either kind of switcher host.
  const bool stand_in = Pavona::Frontend::is_stand_in(Pavona::Addresses::kInstanceSwitcherHost);
  RequestHarness harness("/redirect?referer=%2Fwatch%3Fv%3Dabc");
  run_action(Misc::redirect_to_instance, harness);
  EXPECT_EQ(harness.response.status(), 302);
  EXPECT_EQ(
      harness.response.header("Location"),
      stand_in ? "/watch?v=abc" : "https://" + std::string(Pavona::Addresses::kInstanceSwitcherHost) + "/watch?v=abc");
  // With neither a referer parameter nor a Referer header, the return path is "/".
  RequestHarness bare("/redirect");
  run_action(Misc::redirect_to_instance, bare);
  EXPECT_EQ(bare.response.header("Location"),
            stand_in ? "/" : "https://" + std::string(Pavona::Addresses::kInstanceSwitcherHost) + "/");
}

TEST_F(MiscRedirects, TheServersOwnDomainIsNoCandidate) {
  Pavona::Config config;
  config.domain = "own.example";
  Pavona::set_config(config);
  list_instances({{"DE", "own.example"}});
  RequestHarness harness("/redirect", {{"Referer", "https://own.example/feed/popular"}});
  run_action(Misc::redirect_to_instance, harness);
  // Only the server itself is listed: as with no list, never back to its own domain.
  const std::string switcher = "https://" + std::string(Pavona::Addresses::kInstanceSwitcherHost);
  EXPECT_EQ(harness.response.header("Location"),
            (Pavona::Frontend::is_stand_in(switcher) ? "" : switcher) + "/feed/popular");
}

// Of the three entries own.example is the server itself, which leaves a.example at index 0 and
// b.example at index 1. The source below returns the upper bound, 1, so the redirect must go to
// b.example.
TEST_F(MiscRedirects, AnInstanceIsDrawnFromTheOthers) {
  Pavona::Config config;
  config.domain = "own.example";
  Pavona::set_config(config);
  list_instances({{"DE", "a.example"}, {"US", "own.example"}, {"FR", "b.example"}});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
  // Records each range it is asked for, so that the test can check the bounds as well as the
  // result.
  Pavona::YtBackend::set_random_source([&](std::uint64_t low, std::uint64_t high) {
    asked.emplace_back(low, high);
    return high;
  });
  RequestHarness harness("/redirect?referer=%2Fwatch%3Fv%3Dabc");
  run_action(Misc::redirect_to_instance, harness);
  EXPECT_EQ(harness.response.header("Location"), "https://b.example/watch?v=abc");
  // One draw, with both bounds included: for two candidates the range is 0 to 1. An upper bound of
  // 2 would point past the last candidate.
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}}));
}

// The fixture's default configuration names no domain, so no entry is taken out. With one entry
// the choice is certain, and no random source has to be set.
TEST_F(MiscRedirects, WithoutAConfiguredDomainEveryInstanceIsACandidate) {
  list_instances({{"DE", "a.example"}});
  RequestHarness harness("/redirect");
  run_action(Misc::redirect_to_instance, harness);
  // The return path is the request's own path, so it falls back to "/".
  EXPECT_EQ(harness.response.header("Location"), "https://a.example/");
}

// Builds the whole expected document for a given address. base goes in unescaped, so it must hold
// no XML special characters. {searchTerms} is the OpenSearch placeholder that the browser fills
// in, and has to appear literally.
std::string description(std::string_view base) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">\n";
  out += "  <ShortName>Pavona</ShortName>\n";
  out += "  <LongName>Pavona Search</LongName>\n";
  out += "  <Description>Search for videos, channels, and playlists on Pavona</Description>\n";
  out += "  <InputEncoding>UTF-8</InputEncoding>\n";
  out += "  <Image width=\"48\" height=\"48\" type=\"image/x-icon\">" + std::string(base) + "/favicon.ico</Image>\n";
  out += "  <Url type=\"text/html\" method=\"get\" template=\"" + std::string(base) + "/search?q={searchTerms}\"/>\n";
  out += "</OpenSearchDescription>\n";
  return out;
}

// With an empty base the addresses shrink to "/favicon.ico" and "/search?q={searchTerms}".
TEST_F(MiscRedirects, SearchDescriptionWithBarePathsWithoutADomain) {
  RequestHarness harness("/opensearch.xml");
  EXPECT_EQ(run_action(Misc::opensearch, harness), description(""));
  EXPECT_EQ(harness.response.header("Content-Type"), "application/opensearchdescription+xml");
}

TEST_F(MiscRedirects, SearchDescriptionUnderThePublicAddress) {
  // Has to be set before run_action. The port is part of the address and must appear in both
  // links.
  services_.public_base_url = "http://pv.example:3000";
  RequestHarness harness("/opensearch.xml");
  EXPECT_EQ(run_action(Misc::opensearch, harness), description("http://pv.example:3000"));
}

// The address holds "&", "<" and a double quote. The quote matters most in the template attribute,
// which it would end early. Fragments are compared here because description() does not escape its
// argument.
TEST_F(MiscRedirects, SearchDescriptionEscapesTheAddress) {
  services_.public_base_url = "http://a&b<c\".example";
  RequestHarness harness("/opensearch.xml");
  const std::string text = run_action(Misc::opensearch, harness);
  // The ">" and "<" around the address make sure that it is the element's whole text.
  EXPECT_NE(text.find(">http://a&amp;b&lt;c&quot;.example/favicon.ico<"), std::string::npos) << text;
  EXPECT_NE(text.find("template=\"http://a&amp;b&lt;c&quot;.example/search?q={searchTerms}\""), std::string::npos)
      << text;
}

}  // namespace
