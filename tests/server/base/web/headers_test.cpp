/*
 * Checks the ordered list of header fields and field_fault, which tells why a name or value is not
 * acceptable. A Headers list can be given a check when it is constructed; add and set run it, and
 * it refuses a field by throwing. The tests plug field_fault in as that check and compare with a
 * list that has none. The rest covers lookup without regard to case, the order of fields and the
 * reuse of string storage.
 */
#include "server/base/web/headers.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using Pavona::Web::Headers;

namespace {

// A type of its own lets the tests tell a refusal by the check from any other runtime_error.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returning normally accepts the field; throwing is the only way this check can refuse it.
void refuse_faults(std::string_view name, std::string_view value) {
  if (auto fault = Pavona::Web::field_fault(name, value)) throw Refused(*fault);
}

struct FieldCase {
  std::string name;
  std::string value;
  std::string fault;  // empty: accepted
};

// PrintToString escapes control characters, so line feeds and NUL bytes stay visible in the
// output.
void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.name) << ": " << testing::PrintToString(c.value);
}

class HeaderFields : public testing::TestWithParam<FieldCase> {};

}  // namespace

TEST_P(HeaderFields, CheckedHeadersStoreOnlyFieldsTheCheckPasses) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(Pavona::Web::field_fault(c.name, c.value).value_or(""), c.fault);

  // Each pass starts with a new list, so empty() after a refusal proves that neither add nor set
  // left a part of the field behind.
  for (const bool use_set : {false, true}) {
    Headers checked(refuse_faults);
    try {
      use_set ? checked.set(c.name, c.value) : checked.add(c.name, c.value);
      // Reached only if the check did not throw, so a row that expects a fault fails here.
      EXPECT_TRUE(c.fault.empty()) << "accepted";
      EXPECT_EQ(checked.get(c.name), c.value);
    } catch (const Refused& e) {
      EXPECT_EQ(e.what(), c.fault);
      EXPECT_TRUE(checked.empty());
    }
  }

  // Without a check even an empty name or a value with a line feed is stored as given.
  Headers unchecked;
  unchecked.add(c.name, c.value);
  EXPECT_EQ(unchecked.get(c.name), c.value);
}

// Tabs and bytes above 0x7F may stand in a value, other control characters may not. The name is
// judged first: "X:Y" with a line feed in its value reports the colon. The value with a NUL needs
// its explicit length 3, or the string would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFields,
    testing::Values(FieldCase{"X-Test", "plain value; with=signs", ""}, FieldCase{"X-Test", "tab\tinside", ""},
                    FieldCase{"X-Test", "caf\xc3\xa9", ""}, FieldCase{"!#$%&'*+-.^_`|~09az", "", ""},
                    FieldCase{"X-Test", "a\nb", "Header content contains invalid character '\\n'"},
                    FieldCase{"X-Test", "a\rb", "Header content contains invalid character '\\r'"},
                    FieldCase{"X-Test", std::string("a\0b", 3), "Header content contains invalid character '\\0'"},
                    FieldCase{"X-Test", "\x01", "Header content contains invalid character '\\u0001'"},
                    FieldCase{"X-Test", "\x1f", "Header content contains invalid character '\\u001F'"},
                    FieldCase{"X-Test", "del\x7f", "Header content contains invalid character '\\u007F'"},
                    FieldCase{"", "x", "Header name is empty"},
                    FieldCase{"Bad Name", "x", "Header name contains invalid character '\\u0020'"},
                    FieldCase{"X-A\r\nX-B", "x", "Header name contains invalid character '\\r'"},
                    FieldCase{"X:Y", "a\nb", "Header name contains invalid character '\\u003A'"}));

TEST(Headers, CompareNamesWithoutCaseAndKeepOrder) {
  Headers headers;
  headers.add("Accept-Encoding", "gzip");
  headers.add("X-One", "1");
  headers.add("accept-encoding", "br");
  EXPECT_EQ(headers.get("ACCEPT-ENCODING"), "gzip");
  EXPECT_EQ(headers.get_all("accept-Encoding"), (std::vector<std::string_view>{"gzip", "br"}));
  // The values are joined by a comma without a space.
  EXPECT_EQ(headers.joined("ACCEPT-ENCODING"), "gzip,br");
  EXPECT_EQ(headers.joined("Missing"), std::nullopt);

  // Replaces the value of the first match, which keeps its position and its original spelling, and
  // removes the later duplicate, so three fields become two.
  headers.set("ACCEPT-encoding", "deflate");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.begin()->name, "Accept-Encoding");
  EXPECT_EQ(headers.begin()->value, "deflate");
  EXPECT_EQ((headers.begin() + 1)->name, "X-One");

  // Does nothing here, because X-One is already present under another case.
  headers.set_default("x-one", "2");
  EXPECT_EQ(headers.get_all("X-One"), (std::vector<std::string_view>{"1"}));
  headers.set_default("X-Two", "2");
  EXPECT_EQ(headers.get("x-two"), "2");

  EXPECT_EQ(headers.remove("x-one"), 1u);
  EXPECT_FALSE(headers.contains("X-One"));
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ((headers.begin() + 1)->name, "X-Two");
}

TEST(Headers, ClearedHeadersKeepTheirStorage) {
  Headers headers;
  const std::string long_value(200, 'v');
  headers.add("X-A", long_value);
  headers.add("X-B", long_value);
  // 200 characters do not fit a string's internal buffer, so this address is on the heap, and
  // finding it again later proves that the buffer was reused.
  const char* first_value = headers.begin()->value.data();
  headers.clear();
  EXPECT_TRUE(headers.empty());
  EXPECT_EQ(headers.begin(), headers.end());

  headers.add("B", "2");
  EXPECT_EQ(headers.get("b"), "2");
  EXPECT_EQ(headers.size(), 1u);
  // The short value "2" sits in the buffer of the long one that was cleared.
  EXPECT_EQ(headers.begin()->value.data(), first_value);

  // A removed field's storage serves the next field added.
  headers.add("C", long_value);
  // C moves to the front, and the buffer freed by B goes to D, whose 200 characters fit without a
  // new allocation.
  EXPECT_EQ(headers.remove("B"), 1u);
  headers.add("D", long_value);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.begin()->name, "C");
  EXPECT_EQ((headers.begin() + 1)->name, "D");
  EXPECT_EQ((headers.begin() + 1)->value.data(), first_value);
}

// If the copy lost the check, it would accept the line feed as an unchecked list does.
TEST(Headers, CopiesKeepTheCheck) {
  const Headers checked(refuse_faults);
  Headers copy = checked;
  EXPECT_THROW(copy.add("X", "a\nb"), Refused);
}
