// The browser tests' wait for a page's images (tests/support/browser/with_browser.js) in
// headless Chromium, on a page of the driver's own whose script puts lazy images in while the
// wait is under way, far from where its pass over the page left the view: the wait brings them
// into view too and ends only once they have arrived.
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;

TEST(BrowserImageWait, BringsImagesAScriptAddsMeanwhileIntoView) {
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess driver({"node", NIMBREL_LATE_IMAGES_SCRIPT}, child);
  const int status = driver.wait(std::chrono::seconds(120));
  ASSERT_EQ(status, 0) << driver.err() << driver.out();
  const json::object result = json::parse(driver.out()).as_object();
  SCOPED_TRACE(driver.out());

  std::vector<std::string> late;
  for (const json::value& picture : result.at("pictures").as_array()) {
    const std::string name(picture.at("name").as_string());
    EXPECT_TRUE(picture.at("arrived").as_bool()) << name;
    if (name.starts_with("late")) late.push_back(name);
  }
  EXPECT_EQ(late, (std::vector<std::string>{"late0", "late1", "late2"}));
  std::vector<std::string> asked;
  for (const json::value& name : result.at("asked").as_array()) asked.emplace_back(name.as_string());
  for (const std::string& name : late) EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << name;
  EXPECT_EQ(result.at("failedRequests").as_array().size(), 0u);
  EXPECT_EQ(result.at("badResponses").as_array().size(), 0u);
}

}  // namespace
