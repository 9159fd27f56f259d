#include "server/base/core/turns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using Pavona::Core::Turns;

namespace {

// A line whose tickets note each time they are told their turn may have come.
struct Line {
  explicit Line(std::size_t at_once, std::size_t waiting = 8) : turns(at_once, waiting) {}

  std::optional<Turns::Ticket> line_up(const std::string& who) {
    return turns.line_up([this, who] { woken.push_back(who); });
  }

  Turns turns;
  std::vector<std::string> woken;
};

TEST(Turns, AreGivenInTheOrderTheyWereAskedFor) {
  Line line(1);
  std::optional<Turns::Ticket> first = line.line_up("first");
  std::optional<Turns::Ticket> second = line.line_up("second");
  std::optional<Turns::Ticket> third = line.line_up("third");
  // Only the first in line takes the free turn; the others wait behind it, in order.
  EXPECT_FALSE(second->take());
  EXPECT_TRUE(first->take());
  EXPECT_FALSE(third->take());
  EXPECT_FALSE(second->take());
  first.reset();
  EXPECT_EQ(line.woken, std::vector<std::string>{"second"});
  EXPECT_FALSE(third->take());
  EXPECT_TRUE(second->take());
  EXPECT_EQ(line.turns.taken(), 1U);
  EXPECT_EQ(line.turns.waiting(), 1U);
}

TEST(Turns, AFullLineRefusesAndAPlaceLeftIsFreeAgain) {
  Line line(1, 2);
  std::optional<Turns::Ticket> holder = line.line_up("holder");
  ASSERT_TRUE(holder->take());
  std::optional<Turns::Ticket> one = line.line_up("one");
  std::optional<Turns::Ticket> two = line.line_up("two");
  EXPECT_TRUE(one && two);
  EXPECT_FALSE(line.line_up("three"));
  // A ticket that leaves the line before its turn gives its place back and passes nothing on
  // while the turn is still taken.
  one.reset();
  EXPECT_TRUE(line.woken.empty());
  std::optional<Turns::Ticket> three = line.line_up("three");
  ASSERT_TRUE(three);
  holder.reset();
  EXPECT_EQ(line.woken, std::vector<std::string>{"two"});
  EXPECT_TRUE(two->take());
  two.reset();
  EXPECT_TRUE(three->take());
  three.reset();
  EXPECT_EQ(line.turns.taken(), 0U);
  EXPECT_EQ(line.turns.waiting(), 0U);
}

TEST(Turns, AMovedTicketKeepsItsTurnAndGivesItBackOnce) {
  Line line(1);
  std::optional<Turns::Ticket> held = line.line_up("held");
  ASSERT_TRUE(held->take());
  std::optional<Turns::Ticket> next = line.line_up("next");
  {
    Turns::Ticket moved(std::move(*held));
    held.reset();  // the moved-from ticket gives nothing back
    EXPECT_TRUE(line.woken.empty());
    EXPECT_TRUE(moved.holds());
  }
  EXPECT_EQ(line.woken, std::vector<std::string>{"next"});
  EXPECT_TRUE(next->take());
  EXPECT_EQ(line.turns.taken(), 1U);
}

// With several turns at once, each ticket that takes one while more are free passes the word
// on, so that a turn freed while the first in line had not yet taken it is not lost.
TEST(Turns, EveryFreeTurnReachesSomeoneWaiting) {
  Line line(2);
  std::optional<Turns::Ticket> a = line.line_up("a");
  std::optional<Turns::Ticket> b = line.line_up("b");
  ASSERT_TRUE(a->take() && b->take());
  std::optional<Turns::Ticket> c = line.line_up("c");
  std::optional<Turns::Ticket> d = line.line_up("d");
  // Both turns free up before the first one waiting comes to take one.
  a.reset();
  b.reset();
  ASSERT_TRUE(c->take());
  EXPECT_EQ(line.woken.back(), "d");
  EXPECT_TRUE(d->take());
  EXPECT_EQ(line.turns.taken(), 2U);
}

}  // namespace
