/*
 * Builds a Query from a request's query string and compares each resulting field, along with the
 * parameters that are left over. One parameterized test walks a table of requests, and a separate
 * test covers a filter parameter that cannot be decoded. The constructor works on the QueryParams
 * it is given and removes some of what it used, so the leftover string is read only after the
 * query has been built.
 */
#include "server/content/search/query.hpp"

#include "lib/quillon/error.hpp"
#include "server/base/web/query_params.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Pavona::Search::Filters;
using Pavona::Search::Query;
using Pavona::Web::QueryParams;

// The type in `given` is what the caller asks for and `type` is what the query ends up with. They
// differ when a filter word or the channel parameter turns a regular search into a channel or
// subscription search. `raw_query` still holds the filter words; `query` is the text without them.
struct QueryCase {
  std::string params;  // the request's query string
  Query::Type given;
  Query::Type type;
  std::string raw_query;
  std::string query;
  Filters filters;
  std::int32_t page;
  std::string channel;
  bool escaped;
  std::string remaining;  // the parameters left for the caller
};

// Starts from default filters, since the test compares the whole object and a stray value in
// another field would fail it.
Filters typed(Filters::Type type) {
  Filters f;
  f.type = type;
  return f;
}

Filters lasting(Filters::Duration duration) {
  Filters f;
  f.duration = duration;
  return f;
}

// Features are combined as bits, so one value such as HD | CCommons stands for several.
Filters featuring(Filters::Features features) {
  Filters f;
  f.features = features;
  return f;
}

class QueryFromParams : public testing::TestWithParam<QueryCase> {};

TEST_P(QueryFromParams, ReadsTheSearchOfTheRequest) {
  const QueryCase& c = GetParam();
  QueryParams params = QueryParams::parse(c.params);
  const Query query(params, c.given);
  EXPECT_EQ(query.type, c.type);
  EXPECT_EQ(query.raw_query, c.raw_query);
  EXPECT_EQ(query.query, c.query);
  EXPECT_EQ(query.filters, c.filters);
  EXPECT_EQ(query.page, c.page);
  EXPECT_EQ(query.channel, c.channel);
  EXPECT_EQ(query.escaped, c.escaped);
  // Writing the parameters out encodes them afresh, so "q=a:b" comes back as "q=a%3Ab" even though
  // nothing was removed.
  EXPECT_EQ(params.to_string(), c.remaining);
}

using T = Query::Type;
using F = Filters::Features;

// Pages: "abc" falls back to 1, "-2" is kept, and "+3+" is trimmed to 3. Filters come from one
// source at a time: with duration=long given, the words "type:video" stay in the text unread, and
// the duration parameter is removed. An empty sp changes nothing and stays among the parameters. A
// query given as a Channel search drops filter words from its text but sets no filters and leaves
// sp alone.
INSTANTIATE_TEST_SUITE_P(
    Requests, QueryFromParams,
    testing::Values(
        QueryCase{"search_query=cats", T::Regular, T::Regular, "cats", "cats", {}, 1, "", false, "search_query=cats"},
        QueryCase{"search_query=cats", T::Playlist, T::Playlist, "", "", {}, 1, "", false, "search_query=cats"},
        QueryCase{"q=%5Ccats+type%3Avideo", T::Regular, T::Regular, "cats type:video", "cats",
                  typed(Filters::Type::Video), 1, "", true, "q=%5Ccats+type%3Avideo"},
        QueryCase{"q=++x++&page=abc", T::Regular, T::Regular, "x", "x", {}, 1, "", false, "q=++x++&page=abc"},
        QueryCase{"q=x&page=-2", T::Regular, T::Regular, "x", "x", {}, -2, "", false, "q=x&page=-2"},
        QueryCase{"q=x&page=+3+", T::Regular, T::Regular, "x", "x", {}, 3, "", false, "q=x&page=+3+"},
        QueryCase{"q=music&sp=", T::Regular, T::Regular, "music", "music", {}, 1, "", false, "q=music&sp="},
        QueryCase{"q=music&sp=EgIQAfABAQ%253D%253D", T::Regular, T::Regular, "music", "music",
                  typed(Filters::Type::Video), 1, "", false, "q=music"},
        QueryCase{"q=a:b", T::Regular, T::Regular, "a:b", "a:b", {}, 1, "", false, "q=a%3Ab"},
        QueryCase{"q=news+channel:abc",
                  T::Regular,
                  T::Channel,
                  "news channel:abc",
                  "news",
                  {},
                  1,
                  "abc",
                  false,
                  "q=news+channel%3Aabc"},
        QueryCase{"q=news+subscriptions:yes",
                  T::Regular,
                  T::Subscriptions,
                  "news subscriptions:yes",
                  "news",
                  {},
                  1,
                  "",
                  false,
                  "q=news+subscriptions%3Ayes"},
        QueryCase{"q=news+type:video&duration=long", T::Regular, T::Regular, "news type:video", "news type:video",
                  lasting(Filters::Duration::Long), 1, "", false, "q=news+type%3Avideo"},
        QueryCase{"q=x&features=hd&features=cc", T::Regular, T::Regular, "x", "x", featuring(F::HD | F::CCommons), 1,
                  "", false, "q=x"},
        QueryCase{"q=x&features=hd,cc", T::Regular, T::Regular, "x", "x", featuring(F::HD | F::CCommons), 1, "", false,
                  "q=x"},
        QueryCase{
            "q=x&type=nonsense&channel=UCa", T::Regular, T::Channel, "x", "x", {}, 1, "UCa", false, "q=x&channel=UCa"},
        QueryCase{"q=x+sort:views&channel=UCa", T::Regular, T::Regular, "x sort:views", "x",
                  [] {
                    Filters f;
                    // The sort word in the text wins over the channel parameter: the search stays
                    // regular, the channel stays empty and the parameter is left for the caller.
                    f.sort = Filters::Sort::Views;
                    return f;
                  }(),
                  1, "", false, "q=x+sort%3Aviews&channel=UCa"},
        QueryCase{"q=cats+type:video&sp=8AEB",
                  T::Channel,
                  T::Channel,
                  "cats type:video",
                  "cats",
                  {},
                  1,
                  "",
                  false,
                  "q=cats+type%3Avideo&sp=8AEB"},
        QueryCase{"q=cats+type:video", T::Playlist, T::Playlist, "cats type:video", "cats", typed(Filters::Type::Video),
                  1, "", false, "q=cats+type%3Avideo"},
        QueryCase{"q=type:video+date:week", T::Regular, T::Regular, "type:video date:week", "",
                  [] {
                    Filters f;
                    // Only filter words were given, so the search text is empty while the raw text
                    // keeps them.
                    f.type = Filters::Type::Video;
                    f.date = Filters::Date::Week;
                    return f;
                  }(),
                  1, "", false, "q=type%3Avideo+date%3Aweek"}));

TEST(Query, AnSpThatIsNotBase64EndsTheRequest) {
  // The value decodes to two exclamation marks, which are in neither Base64 alphabet. The error
  // leaves the constructor, so the caller gets no query at all.
  QueryParams params = QueryParams::parse("q=x&sp=%21%21");
  EXPECT_THROW(Query(params, Query::Type::Regular), Quillon::Base64Error);
}

}  // namespace
