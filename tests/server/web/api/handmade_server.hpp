#pragma once
// The server program in front of the fake platform that serves the recordings and the
// hand-made answers of tests/fixtures/platform-handmade (NIMBREL_HANDMADE_FIXTURES), with the
// fake companion configured: one for each suite that derives from it.
#include "tests/support/server_in_front/server_in_front.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace ApiTest {

// That server's options, without tables; a suite adds to them.
inline TestSupport::ServerInFront::Options handmade_options() {
  TestSupport::ServerInFront::Options options;
  options.case_folders.emplace_back(NIMBREL_HANDMADE_FIXTURES);
  options.tables = false;
  return options;
}

class HandmadeServer : public TestSupport::ServerInFrontSuite {
 protected:
  static void SetUpTestSuite() { start(handmade_options()); }
};

}  // namespace ApiTest
