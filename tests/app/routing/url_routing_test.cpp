#include "app/routing/url_routing.hpp"

#include <gtest/gtest.h>

using Nimbrel::Platform::Url;
namespace URLRouting = Nimbrel::URLRouting;

namespace {

// The address is parsed once, at the first call, and the same object is lent to each later one.
// The optional is dereferenced unchecked, so the literal has to remain a valid address.
const Url& base() {
  static const Url url = *Url::parse("http://127.0.0.1:38473");
  return url;
}

// Must name the same host and port as base(); a change to one alone breaks nearly every
// expectation below.
const std::string kLocal = "http://127.0.0.1:38473";
// Eleven characters long. The cases named OfTenCharacters cut off the last one to show that a
// shorter id is refused.
const std::string kId = "dQw4w9WgXcQ";

// The address text, or "none".
std::string text(const std::optional<Url>& url) { return url ? url->string() : "none"; }

struct RouteCase {
  // Becomes part of the test's name, so it has to be unique within its table and made of
  // characters GoogleTest allows there, such as ASCII letters and digits.
  std::string name;
  std::string input;
  // What youtubeDestination, destination and appDestination (of the input carried in
  // "nimbrel://open?url=") give.
  std::string platform;
  // Often differs from the other two: where they give "none", this one is a search for the typed
  // text.
  std::string destination;
  std::string app;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class LinkRouting : public ::testing::TestWithParam<RouteCase> {};

TEST_P(LinkRouting, LeadsWhereTheLinkSays) {
  const RouteCase& c = GetParam();
  EXPECT_EQ(text(URLRouting::youtubeDestination(c.input, base())), c.platform) << "youtubeDestination";
  EXPECT_EQ(text(URLRouting::destination(c.input, base())), c.destination) << "destination";
  // The host x is a throwaway; just the query is used. Building it with withQueryItems escapes the
  // link, so that an "&" inside it, as in "?t=42&si=x", stays part of the url value and does not
  // start a second item, which appDestination would refuse.
  const Url carried = Url::parse("http://x")->withQueryItems({{"url", c.input}});
  EXPECT_EQ(text(URLRouting::appDestination("nimbrel://open?" + *carried.query(), base())), c.app) << "appDestination";
}

// Appends the query as it is, so callers pass it already escaped. In the expectations "=" is
// written %3D and "&" %26, while "/", ":", "?" and "@" stand for themselves.
std::string search(const std::string& query) { return kLocal + "/search?q=" + query; }

// Items such as si and feature are dropped, while t, start, list and index survive. A time in the
// fragment becomes t unless the query already has one: "?t=7#t=1m5s" gives t=7, but start=3 does
// not prevent t=8. For a video inside a list, destination opens the playlist, or /mix with the
// video as continuation when the list begins with RD; the other two keep the watch page. A port or
// user name in the link is ignored by the first two functions and refused by appDestination. The
// bytes e3 80 80 are an ideographic space, trimmed like ASCII blanks.
INSTANTIATE_TEST_SUITE_P(
    PlatformLinks, LinkRouting,
    ::testing::Values(
        RouteCase{"MainDomainWithoutScheme", "youtube.com/watch?v=" + kId, kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"WwwHost", "https://www.youtube.com/watch?v=" + kId + "&feature=share", kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"MobileHost", "http://m.youtube.com/watch?v=" + kId, kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"MusicHost", "https://music.youtube.com/watch?v=" + kId, kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"UpperCaseHost", "HTTPS://WWW.YOUTUBE.COM/watch?v=" + kId, kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"ShortLinkKeepsTimeDropsTracking", "https://youtu.be/" + kId + "?t=42&si=x",
                  kLocal + "/watch?v=" + kId + "&t=42", kLocal + "/watch?v=" + kId + "&t=42",
                  kLocal + "/watch?v=" + kId + "&t=42"},
        RouteCase{"WwwShortLink", "https://www.youtu.be/" + kId, kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId},
        RouteCase{"ShortLinkOfTenCharacters", "https://youtu.be/dQw4w9WgXc", "none",
                  search("https:/"
                         "/youtu.be/dQw4w9WgXc"),
                  "none"},
        RouteCase{"ShortLinkWithoutPath", "https://youtu.be/", "none",
                  search("https:/"
                         "/youtu.be/"),
                  "none"},
        RouteCase{"EmbedDomain", "https://www.youtube-nocookie.com/embed/" + kId + "?start=5",
                  kLocal + "/watch?v=" + kId + "&start=5", kLocal + "/watch?v=" + kId + "&start=5",
                  kLocal + "/watch?v=" + kId + "&start=5"},
        RouteCase{"EmbedDomainWithoutWww", "youtube-nocookie.com/embed/" + kId, kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"Shorts", "https://www.youtube.com/shorts/" + kId, kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"Live", "https://www.youtube.com/live/" + kId + "?si=a", kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"ShortsAlone", "https://www.youtube.com/shorts", "none",
                  search("https:/"
                         "/www.youtube.com/shorts"),
                  "none"},
        RouteCase{"BadIdIsNoOtherReading", "https://www.youtube.com/watch?v=short&list=PLx", "none",
                  search("https:/"
                         "/www.youtube.com/watch?v%3Dshort%26list%3DPLx"),
                  "none"},
        RouteCase{"WatchWithoutVideo", "https://www.youtube.com/watch?list=PLabc", "none",
                  search("https:/"
                         "/www.youtube.com/watch?list%3DPLabc"),
                  "none"},
        RouteCase{"WatchWithPlaylist", "https://www.youtube.com/watch?v=" + kId + "&list=PLabc&index=3",
                  kLocal + "/watch?v=" + kId + "&list=PLabc&index=3", kLocal + "/playlist?list=PLabc&index=3",
                  kLocal + "/watch?v=" + kId + "&list=PLabc&index=3"},
        RouteCase{"WatchWithMix", "https://www.youtube.com/watch?v=" + kId + "&list=RD" + kId + "&t=9",
                  kLocal + "/watch?v=" + kId + "&list=RD" + kId + "&t=9",
                  kLocal + "/mix?list=RD" + kId + "&continuation=" + kId,
                  kLocal + "/watch?v=" + kId + "&list=RD" + kId + "&t=9"},
        RouteCase{"TimeFromFragment", "https://youtu.be/" + kId + "#t=1m5s", kLocal + "/watch?v=" + kId + "&t=1m5s",
                  kLocal + "/watch?v=" + kId + "&t=1m5s", kLocal + "/watch?v=" + kId + "&t=1m5s"},
        RouteCase{"TimeItemWinsOverFragment", "https://youtu.be/" + kId + "?t=7#t=1m5s",
                  kLocal + "/watch?v=" + kId + "&t=7", kLocal + "/watch?v=" + kId + "&t=7",
                  kLocal + "/watch?v=" + kId + "&t=7"},
        RouteCase{"StartDoesNotStopTheFragment", "https://www.youtube.com/watch?v=" + kId + "&start=3#t=8",
                  kLocal + "/watch?v=" + kId + "&start=3&t=8", kLocal + "/watch?v=" + kId + "&start=3&t=8",
                  kLocal + "/watch?v=" + kId + "&start=3&t=8"},
        RouteCase{"Playlist", "https://www.youtube.com/playlist?list=PLabc&si=z", kLocal + "/playlist?list=PLabc",
                  kLocal + "/playlist?list=PLabc", kLocal + "/playlist?list=PLabc"},
        RouteCase{"PlaylistWithoutList", "https://www.youtube.com/playlist?list=", "none",
                  search("https:/"
                         "/www.youtube.com/playlist?list%3D"),
                  "none"},
        RouteCase{"Handle", "https://www.youtube.com/@Kurzgesagt", kLocal + "/@Kurzgesagt", kLocal + "/@Kurzgesagt",
                  kLocal + "/@Kurzgesagt"},
        RouteCase{"AtAlone", "https://www.youtube.com/@", "none",
                  search("https:/"
                         "/www.youtube.com/@"),
                  "none"},
        RouteCase{"ChannelById", "https://www.youtube.com/channel/UCsXVk37bltHxD1rDPwtNM8Q?si=1",
                  kLocal + "/channel/UCsXVk37bltHxD1rDPwtNM8Q", kLocal + "/channel/UCsXVk37bltHxD1rDPwtNM8Q",
                  kLocal + "/channel/UCsXVk37bltHxD1rDPwtNM8Q"},
        RouteCase{"ChannelAlone", "https://www.youtube.com/channel", "none",
                  search("https:/"
                         "/www.youtube.com/channel"),
                  "none"},
        RouteCase{"CustomNameTab", "https://www.youtube.com/c/kurzgesagt/videos", kLocal + "/c/kurzgesagt/videos",
                  kLocal + "/c/kurzgesagt/videos", kLocal + "/c/kurzgesagt/videos"},
        RouteCase{"UserName", "youtube.com/user/Vsauce", kLocal + "/user/Vsauce", kLocal + "/user/Vsauce",
                  kLocal + "/user/Vsauce"},
        RouteCase{"PortUserAndPasswordAreIgnored", "https://me:pw@www.youtube.com:8080/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId, "none"},
        RouteCase{"PublisherShortLink", "https://link.nimbrel.example/" + kId, kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"PublisherShortLinkOfTenCharacters", "https://www.link.nimbrel.example/dQw4w9WgXc", "none",
                  search("https:/"
                         "/www.link.nimbrel.example/dQw4w9WgXc"),
                  "none"},
        RouteCase{"PublisherHostTakesThePlatformForms", "https://link.nimbrel.example/shorts/" + kId,
                  kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId, kLocal + "/watch?v=" + kId},
        RouteCase{"OtherScheme", "ftp://www.youtube.com/watch?v=" + kId, "none",
                  search("ftp:/"
                         "/www.youtube.com/watch?v%3D" +
                         kId),
                  "none"},
        RouteCase{"OtherHost", "https://vimeo.com/watch?v=" + kId, "none",
                  search("https:/"
                         "/vimeo.com/watch?v%3D" +
                         kId),
                  "none"},
        RouteCase{"InnerBlank", "https://youtu.be/" + kId + " extra", "none",
                  search("https:/"
                         "/youtu.be/" +
                         kId + "%20extra"),
                  "none"},
        // The scheme's link is taken as it is: blanks around it make it no link.
        RouteCase{"SurroundingBlanks", " \n\thttps://youtu.be/" + kId + "\xe3\x80\x80", kLocal + "/watch?v=" + kId,
                  kLocal + "/watch?v=" + kId, "none"}),
    [](const auto& info) { return info.param.name; });

// The plain test can share the name LinkRouting because the table's tests are registered under
// PlatformLinks/LinkRouting.
TEST(LinkRouting, PlainTextIsSearchedAndLocalAddressesPassThrough) {
  // Blank and empty input give no address at all, not a search for nothing.
  EXPECT_EQ(text(URLRouting::destination(" \n\t ", base())), "none");
  EXPECT_EQ(text(URLRouting::destination("", base())), "none");
  // The outer blanks go, the inner ones stay as %20, and the "&" is escaped so that it cannot end
  // the q item.
  EXPECT_EQ(text(URLRouting::destination("  cats & dogs  ", base())), search("cats%20%26%20dogs"));
  // Text beyond ASCII is escaped byte by byte from its UTF-8 form: two characters of three bytes
  // each give six escapes.
  EXPECT_EQ(text(URLRouting::destination("日本", base())), search("%E6%97%A5%E6%9C%AC"));
  // An address on the base's own origin comes back whole, with an unfamiliar x item and the
  // fragment, which a platform link would lose.
  EXPECT_EQ(text(URLRouting::destination(kLocal + "/feed/popular?x=1#top", base())), kLocal + "/feed/popular?x=1#top");
  // The scheme is compared without regard to case and returned in lower case. The id "abc" is left
  // alone, since the length rule for platform links does not apply to local addresses.
  EXPECT_EQ(text(URLRouting::destination("HTTP://127.0.0.1:38473/watch?v=abc", base())),
            "http://127.0.0.1:38473/watch?v=abc");
  // One port off is another origin, so the address is treated as words to search for.
  EXPECT_EQ(text(URLRouting::destination("http://127.0.0.1:38474/watch", base())), search("http:/"
                                                                                          "/127.0.0.1:38474/watch"));
  // Without a port, http means port 80, which is not the port of the base either.
  EXPECT_EQ(text(URLRouting::destination("http://127.0.0.1/watch", base())), search("http:/"
                                                                                    "/127.0.0.1/watch"));
}

struct AppCase {
  std::string name;
  // The complete address as the application would receive it, including the nimbrel scheme.
  std::string url;
  bool accepted;
};

void PrintTo(const AppCase& c, std::ostream* out) { *out << c.name; }

class AppScheme : public ::testing::TestWithParam<AppCase> {};

// Checks the envelope rather than the link inside: scheme, host, path, number of items, fragment,
// and the length of what is carried.
TEST_P(AppScheme, AcceptsOnlyOneCarriedPlatformLink) {
  const std::optional<Url> got = URLRouting::appDestination(GetParam().url, base());
  EXPECT_EQ(got.has_value(), GetParam().accepted) << text(got);
  // One expected address serves the whole table, because each accepted case carries the same video
  // id and at most an x item, which is dropped.
  if (got) {
    EXPECT_EQ(got->string(), kLocal + "/watch?v=" + kId);
  }
}

// Wraps a link the way a correct sender would, with one escaped url item. Cases append "&x=1", "&"
// or "#f" to the result, so these land outside the link and damage only the envelope.
std::string carried(const std::string& link) {
  return "nimbrel://open?" + *Url::parse("http://x")->withQueryItems({{"url", link}}).query();
}

// A link of `characters` characters in all that leads to the video.
std::string linkOfLength(std::size_t characters) {
  // This beginning has 17 + 11 + 3 = 31 characters.
  const std::string link = "https://youtu.be/" + kId + "?x=";
  // Pads with the value of x, so a length of 4096 takes 4065 letters. The argument must be at
  // least 31; below that the unsigned subtraction would wrap to a huge count.
  return link + std::string(characters - link.size(), 'a');
}

// The limit is inclusive: a link of 4096 characters passes and one of 4097 does not. A lone "&" at
// the end already counts as a second item. Port 443 inside the link is accepted as the default of
// https, while 8080 is refused. The empty path and "/" after open are equal, and the scheme may be
// in capitals.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AppScheme,
    ::testing::Values(AppCase{"Plain", carried("https://youtu.be/" + kId), true},
                      AppCase{"UpperCaseSchemeAndSlashPath", "NIMBREL://open/?url=https%3A%2F%2Fyoutu.be%2F" + kId,
                              true},
                      AppCase{"LongestLink", carried(linkOfLength(4096)), true},
                      AppCase{"LinkTooLong", carried(linkOfLength(4097)), false},
                      AppCase{"SecondItem", carried("https://youtu.be/" + kId) + "&x=1", false},
                      AppCase{"EmptySecondItem", carried("https://youtu.be/" + kId) + "&", false},
                      AppCase{"Fragment", carried("https://youtu.be/" + kId) + "#f", false},
                      AppCase{"InnerPort8080", carried("https://youtu.be:8080/" + kId), false},
                      AppCase{"InnerPort443", carried("https://youtu.be:443/" + kId), true},
                      AppCase{"InnerUser", carried("https://me@youtu.be/" + kId), false},
                      AppCase{"OtherHost", "nimbrel://close?url=https%3A%2F%2Fyoutu.be%2F" + kId, false},
                      AppCase{"OtherPath", "nimbrel://open/x?url=https%3A%2F%2Fyoutu.be%2F" + kId, false},
                      AppCase{"Port", "nimbrel://open:1?url=https%3A%2F%2Fyoutu.be%2F" + kId, false},
                      AppCase{"User", "nimbrel://me@open?url=https%3A%2F%2Fyoutu.be%2F" + kId, false},
                      AppCase{"OtherScheme", "https://open?url=https%3A%2F%2Fyoutu.be%2F" + kId, false},
                      AppCase{"NoValue", "nimbrel://open?url", false}, AppCase{"NoQuery", "nimbrel://open", false},
                      AppCase{"NotAPlatformLink", carried("https://example.com/" + kId), false}),
    [](const auto& info) { return info.param.name; });

// The whole text of a field before and after one edit. The function under test sees nothing else,
// so what was inserted has to be worked out from the two texts.
struct EditCase {
  std::string name;
  std::string before;
  std::string after;
  // True when the edit put in two or more characters as a reader counts them, whatever it removed.
  bool bulk;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class BulkInsertion : public ::testing::TestWithParam<EditCase> {};

TEST_P(BulkInsertion, TellsAPasteFromTyping) {
  EXPECT_EQ(URLRouting::isBulkInsertion(GetParam().before, GetParam().after), GetParam().bulk);
}

// From "ab" to "axyb" the shared ends are a and b, leaving two new characters, hence a paste. From
// "abcdef" to "aXf" four characters vanish but one arrives, hence typing. A flag is two code
// points and eight bytes yet counts as one character, and an accent that joins the letter before
// it is no bulk insertion. The final "b" stands in a literal of its own because b is a hexadecimal
// digit and would otherwise be read as part of the escape before it.
INSTANTIATE_TEST_SUITE_P(Edits, BulkInsertion,
                         ::testing::Values(EditCase{"TwoInsertedBetween", "ab", "axyb", true},
                                           EditCase{"OneInsertedBetween", "ab", "axb", false},
                                           EditCase{"Deletion", "abcdef", "af", false},
                                           EditCase{"EmptyToTwo", "", "ab", true},
                                           EditCase{"EmptyToOne", "", "a", false},
                                           EditCase{"SelectionReplacedByOne", "abcdef", "aXf", false},
                                           EditCase{"SelectionReplacedByTwo", "abcdef", "aXYf", true},
                                           EditCase{"RepeatedLetterTyped", "aa", "aaa", false},
                                           EditCase{"OneFlagIsOneCharacter", "ab",
                                                    "a\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5"
                                                    "b",
                                                    false},
                                           EditCase{"TwoFlagsAreTwo", "ab",
                                                    "a\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"
                                                    "b",
                                                    true},
                                           EditCase{"AccentAddedToALetter", "e", "e\xcc\x81", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
