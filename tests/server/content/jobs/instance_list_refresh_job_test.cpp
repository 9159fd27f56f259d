/*
 * Runs single cycles of the refresh job against a fake HTTP service and checks the stored list,
 * the log and the request sent. Each refresh() makes a new job, while the list belongs to the
 * fixture, so a later cycle in the same test starts from what the earlier one stored. The central
 * rule is that a cycle replaces the list only when it brought at least one accepted server.
 */
#include "server/content/jobs/instance_list_refresh_job.hpp"

#include "server/base/net/host_overrides.hpp"
#include "server/content/jobs/instance_list_reader.hpp"
#include "tests/support/fake_instance_list/fake_instance_list.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/process/free_port.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Jobs = Pavona::Jobs;
namespace Process = Pavona::Process;
using Pavona::Core::Task;
using Process::InstanceEntry;
using ::testing::ElementsAre;

namespace {

// Expected at the end of a cycle whether or not it brought servers. A log that holds just this
// line therefore means that nothing was reported.
constexpr std::string_view kDone = "InstanceListRefreshJob: Done, sleeping for 30 minutes";

std::string server(std::string_view domain, std::string_view region, std::string_view version = "2026.09.01-abc") {
  // Carries more fields than the checks need, such as dailyRatios and usage, which must not
  // disturb the reading. The default version lies three days before the date that refresh() sets
  // as its own.
  return "[\"" + std::string(domain) +
         R"(",{"flag":"🇩🇪","type":"https","monitor":{"down":false,"uptime":99.1,"dailyRatios":[]},)"
         R"("stats":{"version":"2.0","software":{"name":"pavona","version":")" +
         std::string(version) + R"(","branch":"main"},"usage":{"users":{"total":1}}},"region":")" +
         std::string(region) + "\"}]";
}

class InstanceListRefresh : public ::testing::Test {
 protected:
  // One cycle of the job against `overrides` (the fake service unless a test sends it elsewhere).
  void refresh(const Pavona::Net::HostOverrides& overrides) {
    // The options hold pointers to the overrides and to the list, so both must outlive the job.
    // They do, because run() returns only after the one cycle has ended and the job is a local.
    Jobs::InstanceListRefreshJob::Options options;
    options.overrides = &overrides;
    options.own_date = std::chrono::sys_days(std::chrono::year(2026) / 9 / 4);
    options.list = &list_;
    Jobs::InstanceListRefreshJob job(options);
    TestSupport::run([&]() -> Task<void> { co_await job.refresh(); });
  }
  void refresh() { refresh(overrides_); }

  // at() throws if the key is absent, so the initial list must already have an entry for it.
  const std::vector<InstanceEntry>& instances() const { return list_.at(std::string(Process::kInstancesKey)); }

  TestSupport::FakeInstanceList service_;
  // Initialized from service_, which for this reason must be declared before it.
  Pavona::Net::HostOverrides overrides_ = service_.host_overrides();
  Process::InstanceList list_ = Process::initial_instance_list();
  TestSupport::LogCapture log_{TestSupport::LogCapture::LogLevel::Info};
};

TEST_F(InstanceListRefresh, StoresTheAcceptedServersAndReportsTheOthers) {
  // Four elements with three outcomes: two are stored in their order, the version of 2024 is far
  // outside the 30 days and goes without a word, and the one without stats is reported.
  service_.serve("[" + server("one.example", "US") + "," + server("old.example", "FR", "2024.01.01-x") + "," +
                 R"(["nostats.example",{"type":"https","region":"DE"}],)" + server("two.example", "DE") + "]");
  refresh();
  EXPECT_THAT(instances(), ElementsAre(InstanceEntry{"US", "one.example"}, InstanceEntry{"DE", "two.example"}));
  EXPECT_THAT(log_.texts(), ElementsAre("InstanceListRefreshJob: failed to parse information from "
                                        "'nostats.example' because \"Missing hash key: \"stats\"\"\n\"\"  ",
                                        kDone));
  const std::vector<TestSupport::FakeMedia::Request> requests = service_.requests();
  // One cycle makes exactly one request. The assertion is fatal because the next lines index into
  // the vector.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/instances.json");
  EXPECT_EQ(requests[0].host, TestSupport::FakeInstanceList::host());
}

// Whatever the service answers that brings no server leaves the list as it was; the status
// of an answer is not looked at.
TEST_F(InstanceListRefresh, AnAnswerWithoutServersKeepsTheOldList) {
  // Puts a known server in the list first, as an unchanged list could not be told from an emptied
  // one otherwise.
  service_.serve("[" + server("kept.example", "US") + "]");
  refresh();
  struct Answer {
    std::string body;
    int status;
  };
  // In turn: no elements, no JSON, an object in place of the array, an array without its closing
  // bracket, a server marked down, and a body one byte over the job's size limit. None of them
  // holds an element that fails to parse, so the log stays quiet.
  const std::vector<Answer> answers = {
      {"[]", 200},
      {"<html>Bad gateway</html>", 502},
      {"{\"instances\":[]}", 200},
      {"[" + server("cut.example", "US"), 200},
      {"[[\"down.example\",{\"type\":\"https\",\"monitor\":{\"down\":true,\"uptime\":99},\"stats\":{},\"region\":"
       "\"US\"}]]",
       200},
      {std::string(Jobs::kMaxInstanceListBytes + 1, ' '), 200},
  };
  for (const Answer& answer : answers) {
    service_.serve(answer.body, answer.status);
    // Leaves just the lines of the coming cycle for the comparison below.
    log_.clear();
    refresh();
    EXPECT_THAT(instances(), ElementsAre(InstanceEntry{"US", "kept.example"})) << answer.body.substr(0, 80);
    EXPECT_THAT(log_.texts(), ElementsAre(kDone)) << answer.body.substr(0, 80);
  }
  // A good list under status 500 is taken all the same. It replaces the old list and is not added
  // to it: kept.example is gone afterwards.
  service_.serve("[" + server("new.example", "JP") + "]", 500);
  refresh();
  EXPECT_THAT(instances(), ElementsAre(InstanceEntry{"JP", "new.example"}));
}

TEST_F(InstanceListRefresh, AnUnreachableServiceKeepsTheOldList) {
  service_.serve("[" + server("kept.example", "US") + "]");
  refresh();
  // The port was found free and nothing is started on it, so the connection should be refused at
  // once and no timeout has to pass.
  const std::uint16_t closed = static_cast<std::uint16_t>(TestSupport::free_loopback_port());
  const Pavona::Net::HostOverrides refusing(
      {{TestSupport::FakeInstanceList::host(), std::nullopt, {"127.0.0.1", closed}}});
  log_.clear();
  refresh(refusing);
  EXPECT_THAT(instances(), ElementsAre(InstanceEntry{"US", "kept.example"}));
  EXPECT_THAT(log_.texts(), ElementsAre(kDone));
}

}  // namespace
