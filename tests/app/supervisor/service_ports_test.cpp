#include "app/supervisor/service_ports.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/app/test_files.hpp"

namespace {

using Nimbrel::listensOnLocalPort;

// The listening socket is found among the descriptors of the process that holds it, or of a
// process that started that one; a port without a listener belongs to nobody.
TEST(ListensOnLocalPort, FindsTheProcessThatHoldsTheListenerOrStartedIt) {
  const NimbrelTest::HeldLoopbackPort held;
  EXPECT_TRUE(listensOnLocalPort(::getpid(), held.port()));
  EXPECT_TRUE(listensOnLocalPort(::getppid(), held.port()));
  EXPECT_FALSE(listensOnLocalPort(::getpid(), NimbrelTest::freeLoopbackPort()));
}

}  // namespace
