#include "server/base/process/instance_list.hpp"

#include <gtest/gtest.h>

namespace {

TEST(InstanceList, StartsWithAnEmptyInstancesEntry) {
  const Pavona::Process::InstanceList list = Pavona::Process::initial_instance_list();
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(list.contains("INSTANCES"));
  EXPECT_TRUE(list.at("INSTANCES").empty());
}

}  // namespace
