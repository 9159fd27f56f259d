// The suggestion service's request target and the reading of its answers, in both forms the
// service answers (wrapped in a script call and bare).
#include "server/content/search/suggestions.hpp"

#include "lib/json/error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pavona::Search::read_suggestions;
using Pavona::Search::suggestions_target;

// The whole target is compared, so the order of the query items is fixed as well as their
// encoding.
TEST(SuggestionsTarget, FormEncodesTheTextAndTheRegion) {
  EXPECT_EQ(suggestions_target("a b", std::string("DE")),
            "/complete/search?client=youtube&hl=en&gl=DE&q=a+b&gs_ri=youtube&ds=yt");
  // With no region the gl item stays in the target with an empty value; it is not left out.
  EXPECT_EQ(suggestions_target("x", std::nullopt), "/complete/search?client=youtube&hl=en&gl=&q=x&gs_ri=youtube&ds=yt");
  // Nothing of the text leaves its query item or reaches the request line.
  EXPECT_EQ(suggestions_target("a&gl=US#/ \r\nHost: evil", std::string("D&E")),
            "/complete/search?client=youtube&hl=en&gl=D%26E&q=a%26gl%3DUS%23%2F+%0D%0AHost%3A+evil"
            "&gs_ri=youtube&ds=yt");
}

struct ReadCase {
  const char* name;
  std::string body;
  std::string query;
  std::vector<std::string> suggestions;
};

class ReadSuggestions : public testing::TestWithParam<ReadCase> {};

// The last entry is dropped in the wrapped form alone: Wrapped lists hello, help and x and gives
// hello and help, while Bare gives both of its entries.
TEST_P(ReadSuggestions, ReadsTheEchoAndEveryEntryButTheLast) {
  const Pavona::Search::Suggestions read = read_suggestions(GetParam().body);
  EXPECT_EQ(read.query, GetParam().query);
  EXPECT_EQ(read.suggestions, GetParam().suggestions);
}

// A wrapped answer with a single entry gives an empty list and no error, since that entry is also
// the last; the same entry in the bare form is kept. BareOneEntry also begins with a space, so the
// bare form has to be recognised with white space before its bracket.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSuggestions,
    testing::Values(ReadCase{"Wrapped",
                             R"(window.google.ac.h(["hel",[["hello",0],["help",0,[512]],["x",0]],{"k":1}]))",
                             "hel",
                             {"hello", "help"}},
                    // The bare form, as the service answers it: every entry is a suggestion.
                    ReadCase{"Bare",
                             R"(["hello",[["hello",0,[512,433]],["hello kitty",0,[512]]],{"k":1,"q":"t"}])",
                             "hello",
                             {"hello", "hello kitty"}},
                    ReadCase{"BareOneEntry", R"( ["a",[["only",0]]])", "a", {"only"}},
                    ReadCase{"OneEntry", R"(window.google.ac.h(["a",[["only",0]]]))", "a", {}},
                    ReadCase{"NoEntries", R"(window.google.ac.h(["a",[]]))", "a", {}},
                    ReadCase{"NonAscii", R"(window.google.ac.h(["ü",[["über",0],["ü",0]]]))", "ü", {"über"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string body;
};

class BadSuggestions : public testing::TestWithParam<BadCase> {};

// Any exception type passes, so a change in the type thrown for one of these bodies goes unnoticed
// here.
TEST_P(BadSuggestions, Throws) { EXPECT_ANY_THROW(read_suggestions(GetParam().body)); }

// SuggestionNotAString puts the 5 in the first of two wrapped entries, because the last one is
// dropped. BareEntryNotASuggestion puts its object last, where the bare form still has to read it.
// TooLong is valid JSON whose entry list holds just 307,200 spaces, so there is no syntax error to
// refuse it for.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSuggestions,
    testing::Values(BadCase{"Empty", ""}, BadCase{"TwentyOneCharacters", "window.google.ac.h(x)"},
                    BadCase{"NotJson", "window.google.ac.h(nope, nope)"},
                    BadCase{"NotAnArray", R"(window.google.ac.h({"a":1}))"},
                    BadCase{"EchoNotAString", R"(window.google.ac.h([1,[["a"],["b"]]]))"},
                    BadCase{"EntriesNotAnArray", R"(window.google.ac.h(["a","b"]))"},
                    BadCase{"SuggestionNotAString", R"(window.google.ac.h(["a",[[5],["b"]]]))"},
                    BadCase{"NoEntryList", R"(["a"])"}, BadCase{"BareEntryNotASuggestion", R"(["a",[["b"],{"k":1}]])"},
                    BadCase{"TooDeep", std::string(5000, '[')},
                    BadCase{"TooLong", "[\"a\",[" + std::string(std::size_t{300} * 1024, ' ') + "]]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
