/*
 * Checks how posted account forms and link parameters become usable values: user ids, passwords,
 * numbered fields, token expiries and callback addresses. The form readers take a raw urlencoded
 * body and give back decoded fields, in which an absent field stays apart from an empty one. The
 * smaller rules they lean on are tested alone through tables of cases. A callback must first pass
 * usable_token_callback, and only the parsed address it returns goes on to token_callback_target.
 */
#include "server/content/users/account_forms.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/users/user_id.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Pavona::Users::normalized_user_id;

// The posted text is raw bytes, so it may hold a NUL or broken UTF-8. An empty want means the id
// is refused outright, not cleaned up.
struct UserIdCase {
  std::string name;
  std::string posted;
  std::optional<std::string> want;
};

class UserIds : public testing::TestWithParam<UserIdCase> {};

TEST_P(UserIds, AreLowerCasedAndCutAtACharacter) { EXPECT_EQ(normalized_user_id(GetParam().posted), GetParam().want); }

// The limit is 254 bytes, and a character that would cross it is dropped whole: 252 bytes plus a
// four-byte character would make 256, so 252 remain. Lower-casing looks at context, since the last
// Σ of the Greek word becomes ς while the inner ones become σ. Malformed UTF-8 gives no id, even
// when a good letter comes first, as in "a\xC3".
INSTANTIATE_TEST_SUITE_P(
    Users, UserIds,
    testing::Values(
        UserIdCase{"Ascii", "Alice@Example.COM", "alice@example.com"}, UserIdCase{"Accented", "ÉLODIE", "élodie"},
        UserIdCase{"Greek", "ΟΔΥΣΣΕΥΣ", "οδυσσευς"},
        // U+0130 has a two-character lower case in Unicode's own mappings.
        UserIdCase{"DottedCapitalI", "\xC4\xB0", "i\xCC\x87"},
        UserIdCase{"LongAscii", std::string(300, 'A'), std::string(254, 'a')},
        // 253 bytes, then a two-byte letter: the letter would end past 254.
        UserIdCase{"CutBeforeASplitLetter", std::string(253, 'x') + "\xC3\x89", std::string(253, 'x')},
        UserIdCase{"FourByteLetterAtTheEdge", std::string(252, 'x') + "\xF0\x9F\x98\x80", std::string(252, 'x')},
        UserIdCase{"Nul", std::string("a\0b", 3), std::nullopt}, UserIdCase{"BrokenUtf8", "a\xC3", std::nullopt},
        UserIdCase{"Surrogate", "\xED\xA0\x80", std::nullopt}, UserIdCase{"Overlong", "\xC0\xAF", std::nullopt}),
    [](const testing::TestParamInfo<UserIdCase>& info) { return info.param.name; });

// Sixty bytes are cut to 55 and a shorter password passes unchanged. The explicit length 9 is
// needed because a string built from a plain literal would end at the NUL and hide it from the
// check. The byte FF can't occur in UTF-8, so that text is refused as well.
TEST(Passwords, CountByTheirFirst55BytesAndRefuseNul) {
  EXPECT_EQ(Pavona::Users::counted_password(std::string(60, 'p')), std::string(55, 'p'));
  EXPECT_EQ(Pavona::Users::counted_password("short"), "short");
  EXPECT_TRUE(Pavona::Users::is_usable_account_text("pässwörd"));
  EXPECT_FALSE(Pavona::Users::is_usable_account_text(std::string("pass\0word", 9)));
  EXPECT_FALSE(Pavona::Users::is_usable_account_text("\xFF"));
}

// Names in the order they first appear, each name's values in order; look-alike names do not
// count.
TEST(IndexedFields, GroupByNameInTheOrderNamesFirstAppear) {
  // Names are compared after decoding, so scopes%5B1%5D counts as scopes[1]. That name comes first
  // and gathers b and c, then scopes[0] gives a, and scopes[007] gives d as a name of its own.
  // Indexes are not sorted by number. An index must be digits with nothing after the bracket,
  // which rules out [x], [] and [2]x.
  const Pavona::Web::QueryParams fields = Pavona::Web::QueryParams::parse(
      "scopes%5B1%5D=b&scopes[0]=a&scopes[x]=no&scope[0]=no&scopes[]=no&scopes[1]=c&scopes[007]=d&"
      "xscopes[0]=no&scopes[2]x=no");
  EXPECT_EQ(Pavona::Users::indexed_field_values(fields, "scopes"), (std::vector<std::string>{"b", "c", "a", "d"}));
}

TEST(LoginForms, ReadTheFirstValuesAndEveryCaptchaToken) {
  // Decoding turns %2B into a plus sign and a bare plus into a blank. The email keeps its capital
  // A, so reading the form does not normalize the id; a caller needs normalized_user_id for that.
  const Pavona::Users::LoginForm form = Pavona::Users::read_login_form(
      "email=A%2Bb%40c&password=p+w&password=second&token[1]=t1&token[0]=t0&answer=7%3A05%3A40&action=signin");
  EXPECT_EQ(form.email, "A+b@c");
  EXPECT_EQ(form.password, "p w");
  EXPECT_EQ(form.answer, "7:05:40");
  EXPECT_EQ(form.tokens, (std::vector<std::string>{"t1", "t0"}));
  // An empty body is not an error: missing single fields come back as nullopt and missing lists as
  // empty vectors.
  const Pavona::Users::LoginForm empty = Pavona::Users::read_login_form("");
  EXPECT_EQ(empty.email, std::nullopt);
  EXPECT_TRUE(empty.tokens.empty());
}

TEST(PasswordChangeForms, KeepEveryNewPasswordValue) {
  const Pavona::Users::PasswordChangeForm form = Pavona::Users::read_password_change_form(
      "password=old&new_password[1]=x&new_password[0]=y&new_password[1]=z&new_password=no");
  EXPECT_EQ(form.password, "old");
  // The values x and z share the name new_password[1], which appears first, so they precede y. The
  // field new_password without an index is left out, while the repeated value z is kept so that a
  // caller can see it.
  EXPECT_EQ(form.new_passwords, (std::vector<std::string>{"x", "z", "y"}));
}

// An empty want stands for text that is not a whole number in range, which differs from a want of
// zero.
struct ExpiryCase {
  std::string text;
  std::optional<std::int32_t> want;
};

class Expiries : public testing::TestWithParam<ExpiryCase> {};

TEST_P(Expiries, AreWhole32BitNumbers) {
  EXPECT_EQ(Pavona::Users::read_token_expiry(GetParam().text), GetParam().want);
}

// Blanks around the number and leading zeros are accepted, and 0042 reads as decimal 42. The
// largest 32-bit value passes and the next one, 2147483648, gives nothing instead of wrapping. The
// whole text must be the number, so 42abc does not yield 42.
INSTANTIATE_TEST_SUITE_P(Users, Expiries,
                         testing::Values(ExpiryCase{" 42 ", 42}, ExpiryCase{"-7", -7}, ExpiryCase{"0042", 42},
                                         ExpiryCase{"2147483647", 2147483647}, ExpiryCase{"2147483648", std::nullopt},
                                         ExpiryCase{"4.2", std::nullopt}, ExpiryCase{"1_000", std::nullopt},
                                         ExpiryCase{"0x10", std::nullopt}, ExpiryCase{"", std::nullopt},
                                         ExpiryCase{"42abc", std::nullopt}));

// An expiry such as "soon" leaves only that field empty; the scopes and callback of the same form
// are still read. An empty callbackUrl yields an empty string, while a body without the field
// yields nullopt, so callers can tell the two apart.
TEST(TokenGrantForms, KeepAnEmptyCallbackAndDropAnUnreadableExpiry) {
  const Pavona::Users::TokenGrantForm form =
      Pavona::Users::read_token_grant_form("scopes[1]=b&scopes[0]=a&callbackUrl=&expire=soon&csrf_token=t");
  EXPECT_EQ(form.scopes, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(form.callback, "");
  EXPECT_EQ(form.expire, std::nullopt);
  EXPECT_EQ(Pavona::Users::read_token_grant_form("expire=%2012%20").expire, 12);
  EXPECT_EQ(Pavona::Users::read_token_grant_form("").callback, std::nullopt);
}

struct CallbackCase {
  std::string name;
  std::string text;
  bool usable;
};

class Callbacks : public testing::TestWithParam<CallbackCase> {};

TEST_P(Callbacks, RefuseSchemesThatRunOrShowContentOfTheirOwn) {
  EXPECT_EQ(Pavona::Users::usable_token_callback(GetParam().text).has_value(), GetParam().usable);
}

// Schemes are matched without regard to case, and a tab inside or a blank before the scheme does
// not get past the check. Text with no scheme is usable, the empty string included, and so is an
// application's own scheme. A line break is refused even in an https address, and port 99999 lies
// above the highest port, 65535.
INSTANTIATE_TEST_SUITE_P(Users, Callbacks,
                         testing::Values(CallbackCase{"Https", "https://app.example/cb?x=1", true},
                                         CallbackCase{"Http", "http://127.0.0.1:9/cb", true},
                                         CallbackCase{"AppScheme", "org.example.app://callback", true},
                                         CallbackCase{"Relative", "/preferences", true},
                                         CallbackCase{"Empty", "", true},
                                         CallbackCase{"NoSchemeNoHost", "callback", true},
                                         CallbackCase{"Javascript", "javascript:alert(1)", false},
                                         CallbackCase{"UpperCaseJavascript", "JavaScript:alert(1)", false},
                                         CallbackCase{"Vbscript", "vbscript:msgbox(1)", false},
                                         CallbackCase{"TabInScheme", "java\tscript:alert(1)", false},
                                         CallbackCase{"LeadingBlank", " javascript:alert(1)", false},
                                         CallbackCase{"LineBreak", "https://a.example/\r\nSet-Cookie:x", false},
                                         CallbackCase{"Data", "data:text/html,<b>x</b>", false},
                                         CallbackCase{"File", "FILE:///etc/passwd", false},
                                         CallbackCase{"Blob", "blob:https://a.example/1", false},
                                         CallbackCase{"BadPort", "http://host:99999/", false}),
                         [](const testing::TestParamInfo<CallbackCase>& info) { return info.param.name; });

struct TargetCase {
  std::string name;
  std::string callback;
  std::string want;
};

class CallbackTargets : public testing::TestWithParam<TargetCase> {};

// The token "{"a":"b c"}" is form-encoded once, then the query is form-encoded again.
TEST_P(CallbackTargets, CarryTheTokenEncodedTwiceAndTheUserId) {
  const std::optional<Pavona::Web::Url> callback = Pavona::Users::usable_token_callback(GetParam().callback);
  // Stops the case here if the callback was refused, because the next line dereferences the
  // optional.
  ASSERT_TRUE(callback);
  // The first encoding makes %7B of the brace and a plus of the blank; the second makes %257B and
  // %2B of those. The user id is also encoded twice, but its blank becomes %20 first and so ends
  // as %2520.
  EXPECT_EQ(Pavona::Users::token_callback_target(*callback, R"({"a":"b c"})", "Ann Lee@x"), GetParam().want);
}

// An existing token parameter is replaced where it stands and later ones are dropped, while x=1
// keeps its place and username goes last. An empty callback gives a bare query, and a fragment
// stays behind the query.
INSTANTIATE_TEST_SUITE_P(
    Users, CallbackTargets,
    testing::Values(
        TargetCase{"NoQuery", "https://app.example/cb",
                   "https://app.example/cb?token=%257B%2522a%2522%253A%2522b%2Bc%2522%257D&username=Ann%2520Lee%2540x"},
        TargetCase{
            "TokenReplacedInPlace", "https://app.example/cb?token=old&x=1&token=older",
            "https://app.example/cb?token=%257B%2522a%2522%253A%2522b%2Bc%2522%257D&x=1&username=Ann%2520Lee%2540x"},
        TargetCase{"Empty", "", "?token=%257B%2522a%2522%253A%2522b%2Bc%2522%257D&username=Ann%2520Lee%2540x"},
        TargetCase{"FragmentKept", "myapp://done#top",
                   "myapp://done?token=%257B%2522a%2522%253A%2522b%2Bc%2522%257D&username=Ann%2520Lee%2540x#top"}),
    [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

TEST(PathSegments, KeepOnlyUnreservedBytes) {
  // The slash, question mark and equals sign are encoded, so a whole path with its query fits into
  // one segment. The underscore is unreserved and stays, and the blank becomes %20, not a plus.
  EXPECT_EQ(Pavona::Users::path_segment_encoded("/authorize_token?scopes=a b"), "%2Fauthorize_token%3Fscopes%3Da%20b");
}

}  // namespace
