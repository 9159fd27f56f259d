/*
 * Checks a regular expression wrapper, from compiling a pattern to reading matches, replacing,
 * splitting and escaping. Most tests match a pattern against a short text and compare strings or
 * positions; anchoring and splitting run from tables whose rows reach a parameterised test through
 * GetParam(). Positions count bytes, although patterns work on whole UTF-8 characters. Compile
 * errors and failed matches have their own exception types, apart from the empty result of an
 * ordinary non-match.
 */
#include "lib/regex/pattern.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> texts(const std::vector<Regex::Match>& matches) {
  std::vector<std::string> out;
  out.reserve(matches.size());
  for (const auto& m : matches) out.emplace_back(m.str());
  return out;
}

TEST(Pattern, CapturesByIndexAndName) {
  const Regex::Pattern pattern(R"((?<user>[\w.]+)@(?<host>[\w.]+))");
  auto m = pattern.match("mail: bob.smith@example.org!");
  ASSERT_TRUE(m);
  // Named groups are numbered along with plain ones: user is 1 and host is 2, so 3 is the first
  // index out of range.
  EXPECT_EQ(pattern.capture_count(), 2u);
  EXPECT_EQ(m->str(), "bob.smith@example.org");
  EXPECT_EQ((*m)[1], "bob.smith");
  EXPECT_EQ((*m)["host"], "example.org");
  // "mail: " takes bytes 0 to 5 and the address is 21 bytes long, so the match runs from 6 to 27,
  // the end being exclusive.
  EXPECT_EQ(m->begin(), 6u);
  EXPECT_EQ(m->end(2), 27u);
  EXPECT_EQ(pattern.group_index("host"), 2u);
  EXPECT_THROW((void)m->group("port"), std::out_of_range);
  EXPECT_THROW((void)m->group(3), std::out_of_range);
}

TEST(Pattern, AGroupThatTookNoPartIsAbsent) {
  const Regex::Pattern pattern("(a)|(?<b>b)");
  auto m = pattern.match("b");
  ASSERT_TRUE(m);
  // The second alternative matched, so group 1 exists but took no part. group() can tell that from
  // an empty capture; operator[] gives empty text for it.
  EXPECT_FALSE(m->group(1));
  EXPECT_EQ((*m)[1], "");
  EXPECT_EQ(m->group("b"), "b");
}

struct AnchorCase {
  const char* label;
  const char* pattern;
  const char* subject;
  std::size_t offset;
  Regex::Anchor anchor;
  const char* want;  // nullptr: no match
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AnchorCase.
void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.label; }

class Anchoring : public testing::TestWithParam<AnchorCase> {};

TEST_P(Anchoring, FindsTheMatchWhereAllowed) {
  const AnchorCase& c = GetParam();
  // The pattern is a temporary that is gone after this statement, so the match must stay readable
  // without it.
  auto m = Regex::Pattern(c.pattern).match(c.subject, c.offset, c.anchor);
  if (!c.want) {
    EXPECT_FALSE(m) << m->str();
  } else {
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(), c.want);
  }
}

// kStart ties the match to the offset, not to the start of the subject: "ab12cd" from 2 gives
// "12". kFull must also reach the end, so "12cd" fails. An offset past the end is a non-match, not
// an error.
INSTANTIATE_TEST_SUITE_P(Table, Anchoring,
                         testing::Values(AnchorCase{"anywhere", R"(\d+)", "ab12cd34", 0, Regex::Anchor::kNone, "12"},
                                         AnchorCase{"from_offset", R"(\d+)", "ab12cd34", 4, Regex::Anchor::kNone, "34"},
                                         AnchorCase{"start_fails", R"(\d+)", "ab12", 0, Regex::Anchor::kStart, nullptr},
                                         AnchorCase{"start_at_offset", R"(\d+)", "ab12cd", 2, Regex::Anchor::kStart,
                                                    "12"},
                                         AnchorCase{"full_fails", R"(\d+)", "12cd", 0, Regex::Anchor::kFull, nullptr},
                                         AnchorCase{"full", R"(\d+)", "1234", 0, Regex::Anchor::kFull, "1234"},
                                         AnchorCase{"offset_past_end", "x", "x", 2, Regex::Anchor::kNone, nullptr}));

TEST(Pattern, WorksOnCharactersInUtf8) {
  EXPECT_TRUE(Regex::Pattern("^.$").matches("\xc3\xa9"));
  // The literal is split because a hex escape takes in every hex digit after it, and the c of
  // "cole" is one.
  EXPECT_TRUE(Regex::Pattern("^\xc3\xa9"
                             "cole$",
                             {.case_insensitive = true})
                  .matches("\xc3\x89"
                           "COLE"));
  const char* naive = "na\xc3\xafve";
  // By default \w covers ASCII only, so the match stops after "na", before the two bytes of the
  // next letter.
  EXPECT_EQ(Regex::Pattern(R"(\w+)").match(naive)->str(), "na");
  EXPECT_EQ(Regex::Pattern(R"(\w+)", {.unicode_classes = true}).match(naive)->str(), naive);
  // An empty pattern matches between characters, never inside one.
  std::vector<std::size_t> starts;
  for (const auto& m : Regex::Pattern("").find_all("a\xc3\xa9z")) starts.push_back(m.begin());
  // The accented letter fills bytes 1 and 2, so z starts at 3 and the text ends at 4.
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 1, 3, 4}));
}

TEST(Pattern, InvalidUtf8InTheSubjectIsNoError) {
  // The bytes ff and fe occur nowhere in valid UTF-8. They end the first word, and the search goes
  // on behind them.
  EXPECT_EQ(texts(Regex::Pattern(R"(\w+)").find_all("ab\xff\xfe"
                                                    "cd")),
            (std::vector<std::string>{"ab", "cd"}));
}

TEST(Pattern, FindAllSkipsPastEmptyMatches) {
  // In "axxb" the matches are empty at 0, "xx" from 1 to 3, empty at 3 and empty at the end, 4.
  // After an empty match the search has to move on, or it would find the same one forever.
  EXPECT_EQ(texts(Regex::Pattern("x*").find_all("axxb")), (std::vector<std::string>{"", "xx", "", ""}));
  EXPECT_EQ(texts(Regex::Pattern(R"(\d+)").find_all("1 22 333")), (std::vector<std::string>{"1", "22", "333"}));
}

TEST(Pattern, ReplaceAllCallsTheReplacerForEachMatch) {
  const Regex::Pattern size("=s\\d+");
  auto resize = [](const Regex::Match&) { return std::string("=s176"); };
  EXPECT_EQ(size.replace_all("https://yt3.example/a=s88-c-k?b=s48", resize), "https://yt3.example/a=s176-c-k?b=s176");
  EXPECT_EQ(size.replace("a=s1 b=s2", resize), "a=s176 b=s2");
  EXPECT_EQ(size.replace_all("no size here", resize), "no size here");

  const Regex::Pattern word(R"((\w)(\w*))");
  auto capitalise = [](const Regex::Match& m) {
    std::string first(m[1]);
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
    return first + std::string(m[2]);
  };
  EXPECT_EQ(word.replace_all("the quick  fox", capitalise), "The Quick  Fox");
}

TEST(Pattern, AReplacerMayMatchOtherPatterns) {
  const Regex::Pattern outer(R"(\[(\w+)\])");
  const Regex::Pattern inner(R"(\d)");
  // This runs while outer is still replacing, so the inner search must not disturb the match held
  // in m. \d takes one digit at a time, so "333" counts as 3.
  auto count_digits = [&](const Regex::Match& m) { return std::to_string(inner.find_all(m[1]).size()); };
  EXPECT_EQ(outer.replace_all("[a1b2] and [333] and [x]", count_digits), "2 and 3 and 0");
}

TEST(Pattern, ReplaceAllWithATemplate) {
  const Regex::Pattern mail(R"((?<user>\w+)@(\w+))");
  // Groups go by number or name, and $$ stands for one dollar sign. For "bob@home", group 2 is
  // "home" and group 1 is "bob".
  EXPECT_EQ(mail.replace_all("bob@home, amy@work", "${2}:$1 ($$)"), "home:bob ($), work:amy ($)");
  EXPECT_EQ(mail.replace_all("bob@home", "<${user}>"), "<bob>");
  EXPECT_THROW(mail.replace_all("bob@home", "$9"), Regex::MatchError);
}

struct SplitCase {
  const char* label;
  const char* pattern;
  const char* subject;
  std::vector<std::string> want;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, GivesThePiecesBetweenMatches) {
  std::vector<std::string> got;
  for (auto piece : Regex::Pattern(GetParam().pattern).split(GetParam().subject)) {
    got.emplace_back(piece);
  }
  EXPECT_EQ(got, GetParam().want);
}

// With a separator, n matches give n + 1 pieces, empty ones included: three commas in "a,b,,c"
// make four. The empty pattern cuts between characters and adds no empty piece at either end.
INSTANTIATE_TEST_SUITE_P(Table, Split,
                         testing::Values(SplitCase{"commas", ",", "a,b,,c", {"a", "b", "", "c"}},
                                         SplitCase{"trailing", ",", "a,", {"a", ""}},
                                         SplitCase{"spaced", R"(\s*,\s*)", "a , b,c", {"a", "b", "c"}},
                                         SplitCase{"characters", "", "ab\xc3\xa9", {"a", "b", "\xc3\xa9"}},
                                         SplitCase{"empty_subject", ",", "", {""}},
                                         SplitCase{"no_match", ",", "abc", {"abc"}}));

TEST(Pattern, CompileErrorNamesThePattern) {
  try {
    Regex::Pattern pattern("(?<id>[a-z]+");
    FAIL() << "compiled";
  } catch (const Regex::CompileError& e) {
    // The pattern is 12 bytes long, so the missing parenthesis is noticed at its very end.
    EXPECT_EQ(std::string(e.what()),
              R"(Regex: cannot compile "(?<id>[a-z]+": missing closing parenthesis at offset 12)");
    EXPECT_EQ(e.reason(), "missing closing parenthesis");
    EXPECT_EQ(e.offset(), 12u);
  }
}

TEST(Pattern, RunawayBacktrackingIsAMatchError) {
  // The nested repeats can divide 40 letters in about 2^39 ways, and the "!" defeats $ in all of
  // them. Giving up must be reported as an error, not as a non-match.
  const Regex::Pattern pattern("(a+)+$");
  try {
    (void)pattern.match(std::string(40, 'a') + "!");
    FAIL() << "matched";
  } catch (const Regex::MatchError& e) {
    EXPECT_NE(std::string(e.what()).find(R"(matching "(a+)+$" failed)"), std::string::npos) << e.what();
  }
}

TEST(Pattern, EscapeMatchesTextLiterally) {
  const std::string text = "a.b*c(d)[e]{f}|^$\\?+ #-\t\xc3\xa9";
  // In extended mode a bare space, tab or # in a pattern is not literal, so escape() has to cover
  // those as well.
  const Regex::Pattern literal(Regex::escape(text), {.extended = true});
  EXPECT_TRUE(literal.matches(text, Regex::Anchor::kFull));
  EXPECT_FALSE(literal.matches("aXb*c(d)[e]{f}|^$\\?+ #-\t\xc3\xa9"));
}

const Regex::Pattern& shared_pattern() {
  // Initialisation of a local static is thread-safe, so the threads may race to the first call.
  static const Regex::Pattern pattern(R"((?<id>[A-Za-z0-9_-]{11})&t=(\d+))");
  return pattern;
}

TEST(Pattern, OneSharedPatternMatchesFromManyThreads) {
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 5000; ++i) {
        // i stays below 5000, so the threads' numbers do not overlap: thread 1 uses 100000 to
        // 104999. A capture mixed up between threads would show as a wrong number.
        std::string seconds = std::to_string(t * 100000 + i);
        std::string subject = "watch?v=dQw4w9WgXcQ&t=" + seconds + " tail";
        auto m = shared_pattern().match(subject);
        if (!m || (*m)["id"] != "dQw4w9WgXcQ" || (*m)[2] != seconds) ++wrong;
      }
    });
  }
  // Joining comes before the count is read, and before the vector goes: destroying a joinable
  // thread ends the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
