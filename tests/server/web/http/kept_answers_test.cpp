#include "server/web/http/kept_answers.hpp"

#include "server/web/http/context.hpp"
#include "server/web/http/router.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

using Pavona::Http::Context;
using Pavona::Http::KeptAnswers;

// A request and its response as a route sees them after the filters: one field set already.
struct Exchange {
  Exchange(const std::string& target, const std::string& cookie) {
    request.set_method("GET");
    request.set_target(target);
    request.headers().add("Host", "example.com");
    request.headers().add("Cookie", cookie);
    response.set_header("X-Frame-Options", "sameorigin");
  }
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Router router;
  Context ctx{request, response, router};
};

const auto kSource = std::make_shared<const int>(1);
constexpr std::int64_t kMoment = 1000;

// Answers `exchange` (status, a field, the body) as a route would, keeping the answer when it may.
void answer(KeptAnswers& kept, Exchange& exchange, const std::string& body, int status = 200,
            std::int64_t moment = kMoment) {
  KeptAnswers::Visit visit;
  ASSERT_FALSE(kept.recall(exchange.ctx, kSource, moment, visit));
  exchange.response.set_status(status);
  exchange.response.set_content_type("text/html");
  kept.keep(exchange.ctx, visit, body);
}

// Writes the answer of the first exchange, asked twice, and keeps it.
void answer_first(KeptAnswers& kept, int status = 200) {
  for (int asked = 0; asked < 2; ++asked) {
    Exchange first("/watch?v=abc", "PREFS=a");
    answer(kept, first, "<p>page</p>", status);
  }
}

struct RepeatCase {
  std::string name;
  std::string target = "/watch?v=abc";
  std::string cookie = "PREFS=a";
  std::shared_ptr<const void> source = kSource;
  std::int64_t moment = kMoment;
  std::function<void(Exchange&)> before_lookup = [](Exchange&) {};
  bool found;
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class KeptAnswersRepeat : public testing::TestWithParam<RepeatCase> {};

TEST_P(KeptAnswersRepeat, OnlyTheSameRequestFromTheSameSourceInTheSameMomentGetsTheKeptAnswer) {
  const RepeatCase& c = GetParam();
  KeptAnswers kept(16, 1 << 20);
  kept.set_enabled(true);
  answer_first(kept);
  Exchange again(c.target, c.cookie);
  c.before_lookup(again);
  KeptAnswers::Visit visit;
  const std::shared_ptr<const std::string> found = kept.recall(again.ctx, c.source, c.moment, visit);
  EXPECT_EQ(found != nullptr, c.found);
  if (c.found) {
    EXPECT_EQ(*found, "<p>page</p>");
    EXPECT_EQ(again.response.header("Content-Type").value_or(""), "text/html");
    EXPECT_EQ(again.response.header("X-Frame-Options").value_or(""), "sameorigin");
    EXPECT_EQ(again.response.headers().size(), 2u);
  } else {
    EXPECT_FALSE(again.response.header("Content-Type"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptAnswersRepeat,
    testing::Values(RepeatCase{.name = "TheSameRequest", .found = true},
                    RepeatCase{.name = "AnotherTarget", .target = "/watch?v=abc&hl=de", .found = false},
                    RepeatCase{.name = "AnotherHeaderValue", .cookie = "PREFS=b", .found = false},
                    RepeatCase{.name = "AnEqualSourceThatIsAnotherObject",
                               .source = std::make_shared<const int>(1),
                               .found = false},
                    RepeatCase{.name = "ANextMoment", .moment = kMoment + 1, .found = false},
                    RepeatCase{.name = "OtherFieldsBeforeTheRoute",
                               .before_lookup = [](Exchange& e) { e.response.set_header("Set-Cookie", "x=1"); },
                               .found = false},
                    RepeatCase{.name = "AnotherStatusBeforeTheRoute",
                               .before_lookup = [](Exchange& e) { e.response.set_status(404); },
                               .found = false}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return info.param.name; });

TEST(KeptAnswers, OnlyWholeAnswersAreKeptAndNothingWhileOff) {
  KeptAnswers kept(16, 1 << 20);
  answer_first(kept);
  EXPECT_EQ(kept.size(), 0u);
  kept.set_enabled(true);
  answer_first(kept, 302);
  EXPECT_EQ(kept.size(), 0u);
  // Seen before: its whole answer is kept at once.
  Exchange whole("/watch?v=abc", "PREFS=a");
  answer(kept, whole, "<p>page</p>");
  EXPECT_EQ(kept.size(), 1u);
  kept.set_enabled(false);
  EXPECT_EQ(kept.size(), 0u);
}

// An answer is kept only for a request seen before in its moment: requests that all differ keep
// nothing, and a moment forgets the requests of the one before.
TEST(KeptAnswers, OnlyARepeatedRequestIsKept) {
  KeptAnswers kept(16, 1 << 20);
  kept.set_enabled(true);
  for (int i = 0; i < 100; ++i) {
    Exchange varied("/watch?v=abc", "_visit=" + std::to_string(i));
    answer(kept, varied, "<p>page</p>");
  }
  EXPECT_EQ(kept.size(), 0u);

  for (int asked = 0; asked < 2; ++asked) {
    Exchange repeated("/watch?v=abc", "PREFS=a");
    answer(kept, repeated, "<p>page</p>", 200, kMoment + 1);
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(asked));
  }
  Exchange third("/watch?v=abc", "PREFS=a");
  KeptAnswers::Visit visit;
  EXPECT_TRUE(kept.recall(third.ctx, kSource, kMoment + 1, visit));

  Exchange seen_a_moment_ago("/watch?v=abc", "_visit=1");
  answer(kept, seen_a_moment_ago, "<p>page</p>", 200, kMoment + 1);
  EXPECT_EQ(kept.size(), 1u);
}

// An answer of a moment that has passed can no longer be given: it is let go as soon as one of
// a later moment is kept, or when told, so that nothing a burst left stays behind it.
TEST(KeptAnswers, AnswersOfAPastMomentAreLetGo) {
  KeptAnswers kept(16, 1 << 20);
  kept.set_enabled(true);
  answer_first(kept);
  ASSERT_EQ(kept.size(), 1u);
  kept.forget_before(kMoment);
  EXPECT_EQ(kept.size(), 1u);
  kept.forget_before(kMoment + 1);
  EXPECT_EQ(kept.size(), 0u);
  EXPECT_EQ(kept.bytes(), 0u);

  Exchange again("/watch?v=abc", "PREFS=a");  // seen before in its moment: kept at once
  answer(kept, again, "<p>page</p>");
  ASSERT_EQ(kept.size(), 1u);
  for (int asked = 0; asked < 2; ++asked) {
    Exchange later("/watch?v=later", "");
    answer(kept, later, "<p>later</p>", 200, kMoment + 1);
  }
  EXPECT_EQ(kept.size(), 1u);
  Exchange first("/watch?v=abc", "PREFS=a");
  KeptAnswers::Visit visit;
  EXPECT_FALSE(kept.recall(first.ctx, kSource, kMoment, visit));
}

// Past its bounds the oldest answers go first: those of earlier moments, then any.
TEST(KeptAnswers, StaysWithinItsBounds) {
  auto answer_twice = [](KeptAnswers& kept, const std::string& target, std::size_t size, std::int64_t moment) {
    for (int asked = 0; asked < 2; ++asked) {
      Exchange exchange(target, "");
      answer(kept, exchange, std::string(size, 'x'), 200, moment);
    }
  };
  KeptAnswers kept(3, 1 << 20);
  kept.set_enabled(true);
  for (int i = 0; i < 10; ++i) {
    answer_twice(kept, "/watch?v=" + std::to_string(i), 1000, kMoment + i / 5);
    EXPECT_LE(kept.size(), 3u);
  }
  for (int i = 0; i < 10; ++i) {
    Exchange exchange("/watch?v=" + std::to_string(i), "");
    KeptAnswers::Visit visit;
    EXPECT_EQ(kept.recall(exchange.ctx, kSource, kMoment + 1, visit) != nullptr, i >= 7) << i;
  }

  KeptAnswers small(100, 8000);
  small.set_enabled(true);
  for (int i = 0; i < 10; ++i) {
    answer_twice(small, "/watch?v=" + std::to_string(i), 1500, kMoment);
    EXPECT_LE(small.bytes(), 8000u);
  }
  // An answer larger than a quarter of the bound is not kept.
  answer_twice(small, "/watch?v=large", 2500, kMoment);
  Exchange large("/watch?v=large", "");
  KeptAnswers::Visit visit;
  EXPECT_FALSE(small.recall(large.ctx, kSource, kMoment, visit));
}

}  // namespace
