#include "server/base/pg/listener.hpp"

#include "server/base/pg/pool.hpp"
#include "tests/server/base/pg/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Pavona::Core::Task;
namespace Core = Pavona::Core;
namespace Pg = Pavona::Pg;

namespace {

class Listener : public PgTests::DatabaseTest {};

}  // namespace

TEST_F(Listener, NotificationsArriveInOrderWithTheirPayload) {
  // A name that only survives as a quoted identifier.
  const std::string channel = "Jobs \"refresh\"; DROP TABLE x; Ω";
  std::optional<Pg::Notification> one;
  std::optional<Pg::Notification> two;
  std::optional<Pg::Notification> none;
  TestSupport::run([&]() -> Task<void> {
    Pg::Listener listener = co_await Pg::Listener::open(database_.url("max_pool_size=1"));
    co_await listener.listen(channel);
    Pg::Pool pool = co_await Pg::Pool::open(database_.url());
    co_await pool.exec("SELECT pg_notify($1, $2)", channel, "first 🎬");
    co_await pool.exec("SELECT pg_notify($1, $2)", channel, "");
    co_await pool.exec("SELECT pg_notify($1, $2)", "elsewhere", "not for us");
    one = co_await listener.next(Core::after(5s));
    two = co_await listener.next(Core::after(5s));
    none = co_await listener.next(Core::after(50ms));
  });
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(one->channel, channel);
  EXPECT_EQ(one->payload, "first 🎬");
  EXPECT_EQ(two->channel, channel);
  EXPECT_EQ(two->payload, "");
  EXPECT_FALSE(none.has_value());
}
