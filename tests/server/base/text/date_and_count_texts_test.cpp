// The platform's date and count texts as the readers take them: a table of hand-made texts in
// the forms and languages the platform writes, each read to its value or left empty, and every
// such text of the recorded platform answers (the project's copy, or the folder named by
// PLATFORM_FIXTURES), whose expectations come from the recordings themselves.
#include "server/base/text/dates.hpp"

#include "lib/json/parse.hpp"
#include "server/base/text/short_count.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using boost::json::value;
using Pavona::Time;
using TestSupport::kFixedNow;

// Month must be 1 to 12, but a day past the month's end is not refused: chrono counts on into the
// next month, so utc(2023, 2, 31) would be 3 March.
Time utc(int y, unsigned m, unsigned d, hours h = hours(0), minutes mi = minutes(0), seconds s = seconds(0)) {
  return Time(sys_days(year(y) / month(m) / day(d))) + h + mi + s;
}

// kFixedNow (2024-03-31 12:34:56) moved back by whole calendar years or months.
Time years_back(int n) { return utc(2024 - n, 3, 31, hours(12), minutes(34), seconds(56)); }

// --- hand-made texts --------------------------------------------------------------------------

struct DateText {
  std::string text;
  std::optional<Time> want;  // nothing: left empty
  bool noted = false;        // an edit note follows the time
};

// Google Test prints a failing case's parameter with this operator, so the report shows the text
// and not the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const DateText& c) { return out << '"' << c.text << '"'; }

// Holds now and the zone still for one case: relative wants are counted back from kFixedNow, and
// calendar wants are UTC midnights, which the machine's own zone could otherwise shift.
class HandMadeDateTexts : public testing::TestWithParam<DateText> {
 protected:
  TestSupport::FixedClock clock_;
  TestSupport::LocalTimeZone zone_{"UTC0"};
};

TEST_P(HandMadeDateTexts, AreReadOrLeftEmpty) {
  // The note is split off first, so that read_date gets the time part. Both results are checked
  // separately: "sometime (edited)" has a note and yet no date.
  const Pavona::NotedTime split = Pavona::split_time_note(GetParam().text);
  EXPECT_EQ(split.noted, GetParam().noted);
  EXPECT_EQ(Pavona::read_date(split.time, "hand-made date"), GetParam().want);
}

// Day and month are both 9, so an all-number form such as 09.09.2010 means this day in either
// order.
const Time kSept9 = utc(2010, 9, 9);

// Counted from 2024-03-31 12:34:56, "há 5 meses" goes five calendar months back and keeps day 31,
// giving 2023-10-31 at the same time of day, while two weeks are a plain 14 days. Among the texts
// left empty, "Jul 10 2000" lacks its comma, "vorgestern" contains the readable "gestern", and
// "jui" begins both juin and juillet.
INSTANTIATE_TEST_SUITE_P(
    Texts, HandMadeDateTexts,
    testing::Values(
        // English month names and abbreviations, either order.
        DateText{"9 Sept 2010", kSept9}, DateText{"Sept 9, 2010", kSept9}, DateText{"Sep 9, 2010", kSept9},
        DateText{"September 9, 2010", kSept9}, DateText{"Sept. 9, 2010", kSept9}, DateText{"9 September 2010", kSept9},
        DateText{"Premiered Sep 9, 2010", kSept9}, DateText{"Streamed live on 9 Sept 2010", kSept9},
        // Other languages' dates.
        DateText{"9. Sept. 2010", kSept9}, DateText{"09.09.2010", kSept9}, DateText{"9 sept. 2010", kSept9},
        DateText{"9 de set. de 2010", kSept9}, DateText{"9 sept 2010", kSept9}, DateText{"9 wrz 2010", kSept9},
        DateText{"9 Eyl 2010", kSept9}, DateText{"9 сент. 2010 г.", kSept9}, DateText{"2010/09/09", kSept9},
        DateText{"2010年9月9日", kSept9}, DateText{"2010. 9. 9.", kSept9}, DateText{"2010-09-09", kSept9},
        DateText{"Live übertragen am 9.\u00a0Sept.\u00a02010", kSept9},
        // Relative times in other languages, with and without edit notes.
        DateText{"vor 4 Jahren (bearbeitet)", years_back(4), true}, DateText{"vor 1 Tag", kFixedNow - days(1)},
        DateText{"il y a 3 jours", kFixedNow - days(3)},
        DateText{"il y a 3 jours (modifié)", kFixedNow - days(3), true},
        DateText{"hace 2 semanas", kFixedNow - days(14)},
        DateText{"hace 2 semanas (editado)", kFixedNow - days(14), true},
        DateText{"há 5 meses", utc(2023, 10, 31, hours(12), minutes(34), seconds(56))},
        DateText{"3 giorni fa", kFixedNow - days(3)}, DateText{"2 weken geleden", kFixedNow - days(14)},
        DateText{"3 godziny temu", kFixedNow - hours(3)}, DateText{"5 минут назад", kFixedNow - minutes(5)},
        DateText{"2 yıl önce", years_back(2)}, DateText{"4 年前（編集済み）", years_back(4), true},
        DateText{"3일 전", kFixedNow - days(3)}, DateText{"Premiere vor 2\u00a0Stunden", kFixedNow - hours(2)},
        DateText{"heute", kFixedNow}, DateText{"gestern", kFixedNow - days(1)},
        // English relative times with their prefixes and notes.
        DateText{"Streamed 2 days ago", kFixedNow - days(2)}, DateText{"Premiered 3 hours ago", kFixedNow - hours(3)},
        DateText{"3 years ago (edited)", years_back(3), true},
        // Nothing to read: no form, a future time, a day that does not exist, a count beyond
        // its type, too long a text.
        DateText{"", std::nullopt}, DateText{"sometime", std::nullopt},
        DateText{"sometime (edited)", std::nullopt, true}, DateText{"5m ago", std::nullopt},
        DateText{"in 2 Tagen", std::nullopt}, DateText{"Premieres in 3 days", std::nullopt},
        DateText{"vor Jahren", std::nullopt}, DateText{"vorgestern", std::nullopt},
        DateText{"Jul 10 2000", std::nullopt}, DateText{"Feb 30, 2000", std::nullopt},
        DateText{"vor 99999999999 Tagen", std::nullopt}, DateText{"9 jui 2010", std::nullopt},
        DateText{std::string(300, 'x') + " 3 days ago", std::nullopt}));

struct CountText {
  std::string text;
  std::int64_t want;
};

std::ostream& operator<<(std::ostream& out, const CountText& c) { return out << '"' << c.text << '"'; }

class HandMadeCountTexts : public testing::TestWithParam<CountText> {};

// Zero stands both for a text that says none, such as "No views", and for one that cannot be read;
// the number does not tell them apart.
TEST_P(HandMadeCountTexts, AreReadOrZero) { EXPECT_EQ(Pavona::short_text_to_number(GetParam().text), GetParam().want); }

// A single separator before a unit is a decimal sign: "3,4 Mio." is 3,400,000 and "1.234 Mio." is
// 1,234,000. Repeated separators group digits, so "1.234.567" is 1,234,567. The unit 万 is 10,000,
// which makes "1.2万" 12,000. "99999999999999B" would be about 10^23, past int64's 9.2 * 10^18, and
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, HandMadeCountTexts,
    testing::Values(CountText{"1.2K subscribers", 1'200}, CountText{"3,4 Mio. Abonnenten", 3'400'000},
                    CountText{"3,4\u00a0Mio.", 3'400'000}, CountText{"12 k", 12'000},
                    CountText{"12\u00a0k vues", 12'000}, CountText{"1,5 mil suscriptores", 1'500},
                    CountText{"1,2 M de visualizaciones", 1'200'000}, CountText{"2,5 Mrd.", 2'500'000'000},
                    CountText{"1.234.567 Aufrufe", 1'234'567}, CountText{"1\u202f234\u202f567 vues", 1'234'567},
                    CountText{"1,234,567 views", 1'234'567}, CountText{"1.234 Mio.", 1'234'000},
                    CountText{"1.1bn views", 1'100'000'000}, CountText{"1m views", 1'000'000},
                    CountText{"1,2 тыс. просмотров", 1'200}, CountText{"3,4 млн", 3'400'000},
                    CountText{"1.2万回視聴", 12'000}, CountText{"3억", 300'000'000}, CountText{"12 लाख", 1'200'000},
                    CountText{"12 videos", 12}, CountText{"No views", 0}, CountText{"Keine Aufrufe", 0},
                    CountText{"", 0}, CountText{"99999999999999B", 0}, CountText{"1.5.5.5.5.5.5.5.5.5 K", 0}));

// The second argument of read_date names the kind. The two kinds used here occur in no other test
// of this file, as a kind already logged would leave no line to capture.
TEST(UnreadableTexts, AreLoggedOncePerKind) {
  TestSupport::LogCapture log;
  for (const char* text : {"whenever", "some day", "vor langer Zeit"})
    EXPECT_EQ(Pavona::read_date(text, "logged-once test date"), std::nullopt);
  EXPECT_EQ(Pavona::read_date("one day", "logged-once test time"), std::nullopt);
  std::vector<std::string> lines;
  // Other lines may reach the same capture, so the part shared by both kind names picks out the
  // ones to count.
  for (const std::string& line : log.texts())
    if (line.find("logged-once test") != std::string::npos) lines.push_back(line);
  // ASSERT ends the test on a wrong count, since the lines below index both entries.
  ASSERT_EQ(lines.size(), 2u);
  // The first unreadable text of a kind is the one quoted; the two after it add no line.
  EXPECT_NE(lines[0].find("\"whenever\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"one day\""), std::string::npos) << lines[1];
}

// --- the recordings ---------------------------------------------------------------------------

// The member at the end of `keys`; nothing where a step is missing or meets no object.
const value* member(const value& v, std::initializer_list<std::string_view> keys) {
  // The result points into v and must not outlive it. With no keys it is v itself.
  const value* at = &v;
  for (std::string_view key : keys) {
    // if_contains gives null for an absent key, and the check below returns at once, so the next
    // step can read `at` without testing it.
    at = at->is_object() ? at->get_object().if_contains(key) : nullptr;
    if (!at) return nullptr;
  }
  return at;
}

// Gives a copy, which may outlive the answer. A member of another type, such as a number or null,
// counts as missing.
std::optional<std::string> string_at(const value& v, std::initializer_list<std::string_view> keys) {
  const value* found = member(v, keys);
  return found && found->is_string() ? std::optional(std::string(found->get_string())) : std::nullopt;
}

// A text as the answers write it: a string, {"simpleText"}, {"content"} or the joined runs.
std::optional<std::string> text_of(const value& v) {
  if (v.is_string()) return std::string(v.get_string());
  if (auto simple = string_at(v, {"simpleText"})) return simple;
  if (auto content = string_at(v, {"content"})) return content;
  const value* runs = member(v, {"runs"});
  // Without a runs array there is no text, but an empty array passes on to the loop and gives an
  // empty string.
  if (!runs || !runs->is_array()) return std::nullopt;
  std::string joined;
  for (const value& run : runs->get_array()) joined += string_at(run, {"text"}).value_or("");
  return joined;
}

// The label sits inside the count's own object, so it describes the same count as the text found
// there.
std::optional<std::string> label_of(const value& v) {
  return string_at(v, {"accessibility", "accessibilityData", "label"});
}

// Not all of these hold relative times: a player answer's publishDate is an RFC 3339 string. It is
// collected too, as the test over date_texts asks just that reading does not throw.
constexpr const char* kDateKeys[] = {"publishedTimeText", "dateText",    "relativeDateText",
                                     "publishedTime",     "publishDate", "timestampText"};
constexpr const char* kCountKeys[] = {"viewCountText",  "shortViewCountText", "subscriberCountText",
                                      "videoCountText", "likeCount",          "replyCount"};

// What the recordings hold of each kind.
struct Recorded {
  std::vector<std::string> date_texts;
  // A renderer's shown text and its spelled-out label: "1.1bn views", "1.1 billion views".
  std::vector<std::pair<std::string, std::string>> count_forms;
  // A renderer's full count and its abbreviation: "1,021,343 views", "1m views".
  std::vector<std::pair<std::string, std::string>> full_and_short;
  // A video's shown calendar date and its publish date (RFC 3339) from the player answer.
  std::map<std::string, std::string> shown_dates, publish_dates;
};

// Goes depth first and adds to `out` without clearing it, so one Recorded can gather many answers.
// A string, number or null ends its branch.
void walk(const value& v, Recorded& out) {
  if (v.is_array()) {
    for (const value& element : v.get_array()) walk(element, out);
    return;
  }
  if (!v.is_object()) return;
  const boost::json::object& o = v.get_object();
  for (const char* key : kDateKeys)
    if (const value* found = o.if_contains(key))
      if (std::optional<std::string> text = text_of(*found)) out.date_texts.push_back(*text);
  for (const char* key : kCountKeys) {
    const value* found = o.if_contains(key);
    if (!found) continue;
    const std::optional<std::string> text = text_of(*found);
    if (const std::optional<std::string> label = label_of(*found); text && label)
      out.count_forms.emplace_back(*text, *label);
  }
  // Here the text and its label are sibling members, so label_of would not find the label. The
  // contains() test guards at(), which throws for an absent key.
  if (const value* notliked = o.if_contains("likeCountNotliked"); notliked && o.contains("likeCountA11y")) {
    const std::optional<std::string> shown = text_of(*notliked);
    const std::optional<std::string> label = text_of(o.at("likeCountA11y"));
    if (shown && label) out.count_forms.emplace_back(*shown, *label);
  }
  // Both forms must come from one object, or the pair could compare the counts of two different
  // videos.
  const value* full = o.if_contains("viewCountText");
  const value* short_form = o.if_contains("shortViewCountText");
  if (full && short_form && text_of(*full) && text_of(*short_form))
    out.full_and_short.emplace_back(*text_of(*full), *text_of(*short_form));
  // Descends into the members read above as well, since they may hold further matches. `member` is
  // the loop's pair here and hides the function of that name.
  for (const auto& member : o) walk(member.value(), out);
}

// The dates a video's own answers give: the player's publish date, the next page's shown date.
void video_dates(const std::string& id, const value& answer, Recorded& out) {
  // emplace keeps the first date stored under an id; a later answer for the same video changes
  // nothing.
  if (auto date = string_at(answer, {"microformat", "playerMicroformatRenderer", "publishDate"}))
    out.publish_dates.emplace(id, *date);
  const value* contents = member(answer, {"contents", "twoColumnWatchNextResults", "results", "results", "contents"});
  if (!contents || !contents->is_array()) return;
  for (const value& item : contents->get_array())
    if (const value* shown = member(item, {"videoPrimaryInfoRenderer", "dateText"}))
      if (std::optional<std::string> text = text_of(*shown)) out.shown_dates.emplace(id, *text);
}

const Recorded& recorded() {
  // The lambda runs once, on the first call. The tests share its result, so the recordings are
  // parsed a single time and the reference stays valid for all of them.
  static const Recorded all = [] {
    Recorded out;
    for (const TestSupport::PlatformExchange& exchange : TestSupport::PlatformFixtures().all_exchanges()) {
      value answer;
      try {
        answer = Json::parse(exchange.response.body);
      } catch (const std::exception&) {
        continue;  // a page or a feed, no JSON answer
      }
      walk(answer, out);
      // The id comes from the request, so that the player answer and the next answer for one video
      // meet under the same key.
      if (const std::string id = exchange.request.body_text("videoId"); !id.empty()) video_dates(id, answer, out);
    }
    return out;
  }();
  return all;
}

// The digits of a text as one number, as a full count shows it ("1,021,343 views").
std::int64_t digits(std::string_view text) {
  // Whatever is not a digit is skipped, so grouping signs and words vanish, and a text without
  // digits gives 0. A decimal point would vanish too ("1.2K" gives 12), so this suits full counts
  // that fit int64.
  std::int64_t n = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
  return n;
}

// "2015-01-27T21:14:36-08:00" as an instant; nothing for another form.
std::optional<Time> instant_of(std::string_view text) {
  // Nineteen characters of date and time, a sign and "hh:mm" make 25. "2015-01-27T21:14:36Z" has
  // 20 and gives nothing.
  if (text.size() < 25 || text[10] != 'T') return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t n) { return static_cast<int>(digits(text.substr(at, n))); };
  const Time local = utc(number(0, 4), static_cast<unsigned>(number(5, 2)), static_cast<unsigned>(number(8, 2)),
                         hours(number(11, 2)), minutes(number(14, 2)), seconds(number(17, 2)));
  const minutes offset = hours(number(20, 2)) + minutes(number(23, 2));
  // A zone behind UTC shows an earlier clock, so its offset is added: 21:14:36-08:00 on 27 January
  // becomes 05:14:36 UTC on the 28th.
  return text[19] == '-' ? local + offset : local - offset;
}

class RecordedTexts : public testing::Test {
 protected:
  TestSupport::FixedClock clock_;
  TestSupport::LocalTimeZone zone_{"UTC0"};
};

// What was read is not compared, and an empty reading passes; an exception is what fails the test.
TEST_F(RecordedTexts, EveryDateTextIsReadOrLeftEmptyWithoutAnError) {
  if (recorded().date_texts.empty()) GTEST_SKIP() << "no date text in the recordings";
  for (const std::string& text : recorded().date_texts) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(Pavona::read_date(Pavona::split_time_note(text).time, "recorded date"));
  }
}

TEST_F(RecordedTexts, AShownDateIsTheDayOfThePublishDateInSomeTimeZone) {
  bool any = false;
  for (const auto& [id, shown] : recorded().shown_dates) {
    const auto publish = recorded().publish_dates.find(id);
    if (publish == recorded().publish_dates.end()) continue;
    const std::optional<Time> instant = instant_of(publish->second);
    if (!instant) continue;
    SCOPED_TRACE(shown + " / " + publish->second);
    any = true;
    const std::optional<Time> day = Pavona::read_date(shown, "recorded date");
    // ASSERT, because the bounds below dereference `day`.
    ASSERT_TRUE(day.has_value());
    // Time zones reach from UTC-12 to UTC+14.
    EXPECT_GE(*instant, *day - hours(14));
    // Taking `day` as UTC midnight, that date starts 14 hours earlier in UTC+14 and ends 36 hours
    // later in UTC-12. For "Jan 27, 2015" the window runs from 26 January 10:00 to 28 January
    // 12:00 UTC, and the publish date 2015-01-27T21:14:36-08:00 falls inside at 05:14:36 on the
    // 28th.
    EXPECT_LT(*instant, *day + hours(24 + 12));
  }
  // Without this, a run that compared no pair would count as passed.
  if (!any) GTEST_SKIP() << "no video with both a shown date and a publish date in the recordings";
}

// Both halves go through the same function, so this checks that they agree; the hand-made table
// fixes the values themselves.
TEST(RecordedCounts, TheShownAndTheSpelledOutFormAreOneNumber) {
  if (recorded().count_forms.empty()) GTEST_SKIP() << "no count with a spelled-out label in the recordings";
  for (const auto& [shown, label] : recorded().count_forms) {
    SCOPED_TRACE(std::string(shown).append(" / ").append(label));
    EXPECT_EQ(Pavona::short_text_to_number(shown), Pavona::short_text_to_number(label));
  }
}

TEST(RecordedCounts, AnAbbreviatedCountIsTheFullCountCutShort) {
  if (recorded().full_and_short.empty())
    GTEST_SKIP() << "no count shown both in full and abbreviated in the recordings";
  for (const auto& [full_text, short_text] : recorded().full_and_short) {
    SCOPED_TRACE(std::string(full_text).append(" / ").append(short_text));
    // Read with this file's own digits(), so the function under test is measured against an
    // independent number.
    const std::int64_t full = digits(full_text);
    const std::int64_t cut = Pavona::short_text_to_number(short_text);
    // Two or three significant digits, cut rather than rounded.
    EXPECT_LE(cut, full);
    // Cutting after two digits loses less than a tenth of the shown number: 1,021,343 shown as
    // "1m" stays below 1,100,001. The added 1 serves small counts, where cut / 10 is 0: a cut of 5
    // then allows 5 alone.
    EXPECT_LT(full, cut + cut / 10 + 1);
  }
}

}  // namespace
