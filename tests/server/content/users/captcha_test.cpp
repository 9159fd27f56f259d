/*
 * Follows the clock captcha from a time on the dial to an answered question. A ClockTime becomes
 * both an answer text and an SVG, a converter program turns the SVG into a PNG, and the image
 * leaves as a data URL with a token that check_answer later redeems against the database. The
 * stages are tested in that order, with the child program runner on its own. The last tests cover
 * PicturePool, which draws a new picture per question and limits how much one address may ask.
 */
#include "server/content/users/captcha.hpp"

#include "lib/quillon/base64.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/users/captcha_pictures.hpp"
#include "server/content/users/child_program.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/inflate.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>

using namespace DatabaseTests;
namespace Captcha = Pavona::Users::Captcha;
using Captcha::ClockTime;

namespace {

// The value is arbitrary, but making an image and checking its answer must use the same key, or
// the right answer would fail.
constexpr std::string_view kKey = "captcha key";

// ---- the clock and its answer ----

struct ClockCase {
  // All three numbers are places on the dial from 0 to 11, not minutes or seconds: minute place 6
  // is read as 30, and hour 0 is shown as 12.
  ClockTime time;
  const char* answer;
  // Angles are kept as text because the test compares the exact characters written in the SVG; the
  // hour hand has one decimal and the others have none.
  const char* second_angle;
  const char* minute_angle;
  const char* hour_angle;
};

class DrawsTheClock : public testing::TestWithParam<ClockCase> {};

TEST_P(DrawsTheClock, HandsAtTheAnglesOfTheAnswer) {
  const ClockCase& c = GetParam();
  EXPECT_EQ(Captcha::answer_text(c.time), c.answer);
  const std::string svg = Captcha::clock_svg(c.time);
  // Finds the element by its id and returns what stands between the opening bracket of rotate and
  // the first comma. The id and the transform must be adjacent in the SVG for this to match.
  const auto rotation = [&svg](std::string_view id) {
    const std::size_t at = svg.find("id=\"" + std::string(id) + "\" transform=\"rotate(");
    // Returning a word instead of reading on from npos makes the comparison fail with a clear
    // message.
    if (at == std::string::npos) return std::string("missing");
    const std::size_t from = svg.find('(', at) + 1;
    return svg.substr(from, svg.find(',', from) - from);
  };
  EXPECT_EQ(rotation("second"), c.second_angle);
  EXPECT_EQ(rotation("minute"), c.minute_angle);
  EXPECT_EQ(rotation("hour"), c.hour_angle);
}

// For {7, 1, 8} the second hand is at 8 × 30 = 240 degrees and the minute hand at 30. The hour
// hand is at 7 × 30 plus half a degree for each of the 5 minutes, 212.5. Seconds do not move the
// minute hand, which stays at 30 although the answer ends in :40.
INSTANTIATE_TEST_SUITE_P(Times, DrawsTheClock,
                         testing::Values(ClockCase{{0, 6, 0}, "12:30:00", "0", "180", "15.0"},
                                         ClockCase{{3, 0, 5}, "3:00:25", "150", "0", "90.0"},
                                         ClockCase{{7, 1, 8}, "7:05:40", "240", "30", "212.5"},
                                         ClockCase{{11, 11, 11}, "11:55:55", "330", "330", "357.5"},
                                         ClockCase{{0, 0, 0}, "12:00:00", "0", "0", "0.0"}));

TEST(CaptchaClock, HasTheFaceTheTwelveLabelsAndTheHubInOrder) {
  const std::string svg = Captcha::clock_svg({1, 2, 3});
  EXPECT_TRUE(svg.starts_with("<svg ")) << svg;
  EXPECT_NE(svg.find(R"(viewBox="0 0 100 100" width="200px" height="200px")"), std::string::npos);
  std::size_t at = svg.find(R"(<circle cx="50" cy="50" r="45" fill="#eee" stroke="black" stroke-width="2")");
  ASSERT_NE(at, std::string::npos);
  const std::array<const char*, 12> labels = {"> 1<", "> 2<", "> 3<", "> 4<", "> 5<", "> 6<",
                                              "> 7<", "> 8<", "> 9<", ">10<", ">11<", ">12<"};
  for (const char* label : labels) {
    // Each search starts where the previous label was found, so a label that is out of order gives
    // npos. One-digit labels carry a leading blank, which keeps "> 1<" from matching inside 11.
    at = svg.find(label, at);
    ASSERT_NE(at, std::string::npos) << label;
  }
  // After the loop, at holds the position of the label 12, so the hub must come later than the
  // labels.
  EXPECT_LT(at, svg.find(R"(<circle cx="50" cy="50" r="3" fill="black")"));
  // SVG paints in document order, so the hour hand lies over the minute hand and that one over the
  // second hand.
  EXPECT_LT(svg.find("id=\"second\""), svg.find("id=\"minute\""));
  EXPECT_LT(svg.find("id=\"minute\""), svg.find("id=\"hour\""));
  EXPECT_TRUE(svg.ends_with("</svg>"));
}

TEST(CaptchaClock, RandomTimesStayOnTheDialAndReachEveryPlace) {
  std::set<int> hours, minutes, seconds;
  // With uniform draws the chance of missing a given place in 2000 tries is (11/12)^2000, about
  // 10^-76, so the size checks below do not fail by bad luck.
  for (int i = 0; i < 2000; ++i) {
    const ClockTime time = Captcha::random_time();
    for (int v : {time.hour, time.minute, time.second}) {
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 11);
    }
    hours.insert(time.hour);
    minutes.insert(time.minute);
    seconds.insert(time.second);
  }
  EXPECT_EQ(hours.size(), 12u);
  EXPECT_EQ(minutes.size(), 12u);
  EXPECT_EQ(seconds.size(), 12u);
}

TEST(CaptchaClock, TheAnswerDigestIsHmacSha256InHex) {
  // HMAC-SHA256 of "what do ya want for nothing?" under "Jefe", the RFC 4231 vector.
  EXPECT_EQ(Captcha::answer_digest("what do ya want for nothing?", "Jefe"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// ---- the converter ----

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  // Each byte goes through unsigned char first, because a signed char of 0x90 would widen to
  // 0xFFFFFF90 and spoil the upper bytes. The bytes 00 00 01 90 give 400. The caller makes sure
  // that four bytes are there.
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

struct Png {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Stays -1 when no IHDR chunk is found, which no real colour type equals.
  int colour_type = -1;
  std::string pixels;  // the inflated image data, a filter byte before each row
};

Png read_png(const std::string& png) {
  Png out;
  std::string compressed;
  // Starts after the 8-byte PNG signature, and goes on while a chunk's length and type still fit.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = big_endian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      out.width = big_endian(png, at + 8);
      out.height = big_endian(png, at + 12);
      // Within the header data, width and height take bytes 0 to 7 and the bit depth byte 8, so
      // the colour type is byte 9.
      out.colour_type = static_cast<unsigned char>(png[at + 8 + 9]);
    } else if (type == "IDAT") {
      // A PNG may split its image data over several IDAT chunks that form one zlib stream, so they
      // are joined before inflating.
      compressed += png.substr(at + 8, length);
    }
    // Length, type and checksum take 4 bytes each, which makes 12 besides the data. The checksum
    // is stepped over, not verified.
    at += 12 + length;
  }
  // The zlib stream's two header bytes, then raw deflate.
  out.pixels = TestSupport::inflated(compressed.substr(2), TestSupport::Packing::RawDeflate);
  return out;
}

TEST(CaptchaImage, RsvgConvertDrawsA400PixelSquareOnATransparentBackground) {
  // The SVG declares 200 by 200 pixels, so the expected 400 shows that the converter draws at
  // twice that size.
  const std::string png = Captcha::render_png(Captcha::clock_svg({4, 5, 6}));
  ASSERT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  const Png image = read_png(png);
  EXPECT_EQ(image.width, 400u);
  EXPECT_EQ(image.height, 400u);
  ASSERT_EQ(image.colour_type, 6);  // RGBA
  // Each row is one filter byte plus 400 pixels of 4 bytes, 1601 in all, so 640,400 for the image.
  // This also makes sure that the pixel read below is within the string.
  ASSERT_EQ(image.pixels.size(), 400u * (1 + 400 * 4));
  // The first pixel of the first row is the same under every filter: the corner, outside the
  // face, is fully transparent.
  EXPECT_EQ(image.pixels[1 + 3], '\0');
  // Something was drawn: some byte of the image is not zero.
  EXPECT_NE(image.pixels.find_first_not_of('\0', 1), std::string::npos);
}

TEST(CaptchaImage, AConverterFailureIsAnErrorNotAnEmptyImage) {
  // Malformed and empty input must both surface as RenderError, so a caller never gets an empty
  // string to show as a picture.
  EXPECT_THROW(Captcha::render_png("<svg this is not"), Captcha::RenderError);
  EXPECT_THROW(Captcha::render_png(""), Captcha::RenderError);
}

// ---- the child program runner ----

struct ProgramCase {
  const char* label;
  // The first entry is the program and the rest are its arguments, passed on one by one.
  std::vector<std::string> argv;
  std::string input;
  std::size_t max_output;
  // Cases that should succeed get ten seconds, so a slow machine does not fail them; only the
  // deadline case is kept short.
  int deadline_ms;
  std::optional<Pavona::Users::ChildProgramResult> want;  // nothing: ChildProgramError
};

class RunsPrograms : public testing::TestWithParam<ProgramCase> {};

TEST_P(RunsPrograms, WithAnArgumentListAndBounds) {
  const ProgramCase& c = GetParam();
  // A case without a wanted result must throw. Returning here matters, since the lines below read
  // c.want.
  if (!c.want) {
    EXPECT_THROW(
        Pavona::Users::run_child_program(c.argv, c.input, c.max_output, std::chrono::milliseconds(c.deadline_ms)),
        Pavona::Users::ChildProgramError);
    return;
  }
  const auto got =
      Pavona::Users::run_child_program(c.argv, c.input, c.max_output, std::chrono::milliseconds(c.deadline_ms));
  EXPECT_EQ(got.status, c.want->status);
  EXPECT_EQ(got.output, c.want->output);
}

// Builds the wanted result so that the table rows stay short. A status of -1 means that a signal
// ended the program.
Pavona::Users::ChildProgramResult result(int status, std::string output) { return {status, std::move(output)}; }

// Only standard output is collected: "err" is absent from the exit_status result. A nonzero exit
// is an ordinary result, whereas a missing program, an empty list, a passed deadline or too much
// output is an error; 1000 bytes against a bound of 999 are not cut short. A program may end
// without reading its megabyte of input, as true does, and still count as a success.
INSTANTIATE_TEST_SUITE_P(
    Programs, RunsPrograms,
    testing::Values(
        ProgramCase{"input_to_output", {"cat"}, "some text", 100, 10000, result(0, "some text")},
        ProgramCase{"large_input", {"wc", "-c"}, std::string(1 << 20, 'x'), 100, 10000, result(0, "1048576\n")},
        // The argument reaches the program as one word: no shell splits or expands it.
        ProgramCase{"no_shell", {"printf", "%s", "$HOME; echo x"}, "", 100, 10000, result(0, "$HOME; echo x")},
        ProgramCase{"exit_status", {"sh", "-c", "echo out; echo err >&2; exit 3"}, "", 100, 10000, result(3, "out\n")},
        ProgramCase{"program_that_ignores_its_input", {"true"}, std::string(1 << 20, 'x'), 100, 10000, result(0, "")},
        ProgramCase{"killed_by_a_signal", {"sh", "-c", "kill -9 $$"}, "", 100, 10000, result(-1, "")},
        ProgramCase{"missing_program", {"nimbrel-no-such-program"}, "", 100, 10000, std::nullopt},
        ProgramCase{"too_much_output", {"head", "-c", "1000", "/dev/zero"}, "", 999, 10000, std::nullopt},
        ProgramCase{"past_the_deadline", {"sleep", "30"}, "", 100, 200, std::nullopt},
        ProgramCase{"no_program", {}, "", 100, 1000, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- the image with its token ----

class CaptchaToken : public DatabaseTest {
 protected:
  // The clock is process-wide, so the override is removed here; otherwise a later test would run
  // at the frozen time.
  void TearDown() override { Pavona::set_clock({}); }

  // Turns a refusal into its message so that tests can compare plain strings. Only InfoException
  // is caught; another error, such as one from the database, leaves the helper and is not mistaken
  // for a wrong answer.
  static Task<std::string> outcome(Pg::Pool& pool, std::string answer, std::optional<std::string> token) {
    try {
      co_await Captcha::check_answer(pool, std::move(answer), std::move(token), std::string(kKey));
    } catch (const Pavona::InfoException& e) {
      co_return e.what();
    }
    co_return "accepted";
  }
};

TEST_F(CaptchaToken, TheImageIsAPngDataUrlAndItsAnswerChecksOnce) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const Captcha::Image image = co_await Captcha::generate_image(pool, std::string(kKey), ClockTime{7, 1, 8});
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(image.question.starts_with(prefix));
    const std::string png = Quillon::base64_decode(std::string_view(image.question).substr(prefix.size()));
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(image.question.find_first_of("\r\n"), std::string::npos);
    // Padded base64 has a length divisible by four. The prefix has 22 characters, so the whole
    // must leave the same remainder of 2; other padding would change it.
    EXPECT_EQ(image.question.size() % 4, prefix.size() % 4);
    // The ASSERT macros contain a plain return, which a coroutine may not use, so the failure is
    // recorded by hand and the body left with co_return.
    if (image.tokens.size() != 1) {
      ADD_FAILURE() << "tokens: " << image.tokens.size();
      co_return;
    }
    const std::string token = image.tokens[0];
    // The answer of this image is 7:05:40, and the form with a leading zero is accepted too. The
    // second try has the right answer as well and fails only because the token was spent.
    EXPECT_EQ(co_await outcome(pool, "07:05:40", token), "accepted");
    EXPECT_EQ(co_await outcome(pool, "7:05:40", token), "Erroneous token");
  });
}

// One token, one try: otherwise a single image could be answered by trying the 43,200 times
// of the clock one after the other.
TEST_F(CaptchaToken, AWrongAnswerUsesUpTheToken) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const Captcha::Image image = co_await Captcha::generate_image(pool, std::string(kKey), ClockTime{7, 1, 8});
    const std::string token = image.tokens.at(0);
    // One second off is already wrong. The two tries after it give the right time in both
    // spellings, which shows that the token itself is gone.
    EXPECT_EQ(co_await outcome(pool, "7:05:41", token), "Erroneous token");
    EXPECT_EQ(co_await outcome(pool, "7:05:40", token), "Erroneous token");
    EXPECT_EQ(co_await outcome(pool, "07:05:40", token), "Erroneous token");
  });
}

TEST_F(CaptchaToken, ATokenExpiresAfterSixHours) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::int64_t start =
        std::chrono::duration_cast<std::chrono::seconds>(Pavona::current_time().time_since_epoch()).count();
    // The clock is stopped before the image is made, so the token's life is counted from exactly
    // start. The lambda copies start because the clock function is kept after this line.
    Pavona::set_clock([start] { return Pavona::from_unix_seconds(start); });
    const Captcha::Image image = co_await Captcha::generate_image(pool, std::string(kKey), ClockTime{0, 6, 0});
    // Moves to 21,601 seconds after the start, one second past six hours, without waiting.
    Pavona::set_clock([start] { return Pavona::from_unix_seconds(start + std::int64_t{6} * 3600 + 1); });
    EXPECT_EQ(co_await outcome(pool, "12:30:00", image.tokens.at(0)), "Token is expired, please try again");
    // A form without a token gets a message of its own, before any question of expiry.
    EXPECT_EQ(co_await outcome(pool, "12:30:00", std::nullopt), "Hidden field \"token\" is a required field");
  });
}

TEST_F(CaptchaToken, EachImageHasItsOwnTimeAndToken) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // The time {1, 1, 1} reads as 1:05:05, which is the answer tried against both tokens below.
    const Captcha::Image first = co_await Captcha::generate_image(pool, std::string(kKey), ClockTime{1, 1, 1});
    const Captcha::Image second = co_await Captcha::generate_image(pool, std::string(kKey), ClockTime{2, 2, 2});
    EXPECT_NE(first.tokens.at(0), second.tokens.at(0));
    EXPECT_NE(first.question, second.question);
    // The answer to one image does not open the other's token, and leaves its own token unused.
    EXPECT_EQ(co_await outcome(pool, "1:05:05", second.tokens.at(0)), "Erroneous token");
    EXPECT_EQ(co_await outcome(pool, "1:05:05", first.tokens.at(0)), "accepted");
  });
}

// Every question gets a picture drawn for it alone: even at the same time no two carry the
// same bytes, and each is answered with its own time under its own token.
TEST_F(CaptchaToken, EveryQuestionShowsAPictureOfItsOwn) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    Captcha::PicturePool pictures;
    std::set<std::string> seen;
    for (int i = 0; i < 12; ++i) {
      const Captcha::Image image = co_await Captcha::generate_image(pool, std::string(kKey), pictures, "192.0.2.1");
      // The second member is false when the same data URL was already in the set, so this fails at
      // the first repeated picture.
      EXPECT_TRUE(seen.insert(image.question).second) << "question " << i;
    }
    EXPECT_EQ(pictures.drawn(), 12u);
    // The same time drawn twice still gives two pictures.
    const std::string first = Captcha::render_png(Captcha::clock_svg({4, 5, 6}, Captcha::random_variation()));
    // Each call draws a new variation, and that is the only difference between the two pictures,
    // as the time is the same.
    const std::string second = Captcha::render_png(Captcha::clock_svg({4, 5, 6}, Captcha::random_variation()));
    EXPECT_NE(first, second);
  });
}

// An address asks at most `questions` within the window of its first question and makes at most
// `registrations` accounts; past them it is told how long until its window ends, and other
// addresses are served meanwhile.
TEST_F(CaptchaToken, AnAddressIsRefusedPastItsBoundsUntilItsWindowEnds) {
  using namespace std::chrono_literals;
  TestSupport::run([&]() -> Task<void> {
    Captcha::PicturePool pictures(Captcha::PictureBounds{.questions = 3, .registrations = 2, .window = 10min});
    // Times are passed in as offsets from one instant, so the ten-minute window is tested without
    // sleeping.
    const Pavona::Core::Deadline now = Pavona::Core::Clock::now();
    for (int i = 0; i < 3; ++i) co_await pictures.picture("192.0.2.1", now + i * 1min);
    std::optional<Pavona::Core::Duration> wait;
    try {
      // The three questions at minutes 0, 1 and 2 have used up the bound. The window runs from the
      // first of them to minute 10, so at minute 4 the wait is 6 minutes.
      co_await pictures.picture("192.0.2.1", now + 4min);
    } catch (const Captcha::TooManyFromAddress& refused) {
      wait = refused.retry_after();
    }
    EXPECT_EQ(wait, std::optional<Pavona::Core::Duration>(6min));
    // The refused question was turned away before drawing, so the counter stays at 3.
    EXPECT_EQ(pictures.drawn(), 3u);
    co_await pictures.picture("192.0.2.2", now + 4min);
    // Minute 10 already lies outside the old window, so the question is served. With the other
    // address's picture that makes 5 drawn.
    co_await pictures.picture("192.0.2.1", now + 10min);
    EXPECT_EQ(pictures.drawn(), 5u);

    // Registrations have their own count: this address has just asked questions, yet two accounts
    // still go through. The third is refused at minute 9, and one at minute 10 passes.
    pictures.registration("192.0.2.1", now);
    pictures.registration("192.0.2.1", now);
    EXPECT_THROW(pictures.registration("192.0.2.1", now + 9min), Captcha::TooManyFromAddress);
    pictures.registration("192.0.2.3", now);
    pictures.registration("192.0.2.1", now + 10min);
  });
}

}  // namespace
