/*
 * Makes the clock question of the registration captcha and checks its answer. A time is drawn,
 * turned into SVG and rendered to PNG by a child process, or a ready picture comes from the pool;
 * either way image_of pairs the PNG with a token holding a keyed digest of the time's text.
 * check_answer recomputes that digest from the typed text, so answer_text fixes the one spelling
 * that matches, and both sides must use the same key.
 */
#include "server/content/users/captcha.hpp"

#include "server/base/core/blocking.hpp"
#include "server/content/users/captcha_pictures.hpp"
#include "server/content/users/child_program.hpp"
#include "server/content/users/secure_random.hpp"
#include "server/content/users/tokens.hpp"

#include <openssl/evp.h>

#include <charconv>
#include <cstdio>

namespace Pavona::Users::Captcha {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kMaxPngSize = 4 * 1024 * 1024;
constexpr std::chrono::seconds kRenderDeadline{20};

// A draw from 0 to 11; bytes of 252 and above are drawn again so every outcome is as likely.
int draw_twelfth() {
  // 252 is 21 times 12, so each outcome has exactly 21 bytes behind it; taking the last four byte
  // values too would favour 0 to 3.
  for (;;) {
    const auto byte = static_cast<unsigned char>(secure_random_bytes(1)[0]);
    if (byte < 252) return byte % 12;
  }
}

// Whole numbers get a ".0", so 30 gives "30.0" while 212.5 stays as it is; text with an exponent
// is left alone. to_chars writes no NUL, so the string is built from the end pointer.
std::string shortest_decimal(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  std::string out(text, end);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun, so 4 bytes need 8. EVP_EncodeBlock also writes a
  // closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

ClockTime random_time() {
  ClockTime time;
  time.second = draw_twelfth();
  time.minute = draw_twelfth();
  time.hour = draw_twelfth();
  return time;
}

Variation random_variation() {
  constexpr int kSpecks = 12;
  // A uniform draw in [low, high) at a resolution of 1/65536 of the range.
  const auto uniform = [](double low, double high) {
    const std::string bytes = secure_random_bytes(2);
    // Two bytes form a number from 0 to 65535, so `unit` stays below 1 and `high` is never
    // reached. Bytes 0x80 0x00 give 0.5, which for the range -30 to 30 is a turn of 0.
    const double unit = (static_cast<unsigned char>(bytes[0]) * 256.0 + static_cast<unsigned char>(bytes[1])) / 65536.0;
    return low + unit * (high - low);
  };
  Variation variation;
  variation.turn = uniform(-30, 30);
  for (int i = 0; i < kSpecks; ++i) variation.specks.push_back({uniform(10, 90), uniform(10, 90), uniform(0.4, 1.2)});
  return variation;
}

std::string answer_text(const ClockTime& time) {
  char text[16];
  // The draws 0, 1 and 8 give "12:05:40". The digest covers this exact text, so a change of format
  // here makes tokens already handed out refuse right answers.
  std::snprintf(text, sizeof text, "%d:%02d:%02d", time.hour == 0 ? 12 : time.hour, time.minute * 5, time.second * 5);
  return text;
}

std::string clock_svg(const ClockTime& time, const Variation& variation) {
  struct Label {
    const char* text;
    const char* x;
    const char* y;
  };
  static constexpr Label kLabels[] = {
      {" 1", "69", "20.091"}, {" 2", "82.909", "34"}, {" 3", "88", "53"},     {" 4", "82.909", "72"},
      {" 5", "69", "85.909"}, {" 6", "50", "91"},     {" 7", "31", "85.909"}, {" 8", "17.091", "72"},
      {" 9", "12", "53"},     {"10", "17.091", "34"}, {"11", "31", "20.091"}, {"12", "50", "15"},
  };
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="200px" height="200px">)";
  // The default variation adds neither group nor specks and leaves the plain upright clock.
  const bool varied = variation.turn != 0 || !variation.specks.empty();
  // The "svg" delimiter is needed because the text contains `)"`, which would end a plain raw
  // string early.
  if (varied) svg += R"svg(<g transform="rotate()svg" + shortest_decimal(variation.turn) + R"svg(, 50, 50)">)svg";
  svg += R"(<circle cx="50" cy="50" r="45" fill="#eee" stroke="black" stroke-width="2"></circle>)";
  for (const Label& label : kLabels) {
    svg += R"(<text x=")";
    svg += label.x;
    svg += R"(" y=")";
    svg += label.y;
    svg += R"(" text-anchor="middle" fill="black" font-family="Arial" font-size="10px">)";
    svg += label.text;
    svg += "</text>";
  }
  svg += R"(<circle cx="50" cy="50" r="3" fill="black"></circle>)";
  // Each hand is drawn pointing straight up from the centre and then rotated; a smaller y2 makes
  // it longer.
  const auto hand = [&svg](const char* id, const std::string& angle, const char* y2, const char* width) {
    svg += R"svg(<line id=")svg";
    svg += id;
    svg += R"svg(" transform="rotate()svg";
    svg += angle;
    svg += R"svg(, 50, 50)" x1="50" y1="50" x2="50" y2=")svg";
    svg += y2;
    svg += R"svg(" fill="black" stroke="black" stroke-width=")svg";
    svg += width;
    svg += R"svg("></line>)svg";
  };
  hand("second", std::to_string(time.second * 30), "12", "1");
  hand("minute", std::to_string(time.minute * 30), "16", "2");
  // The hour hand also moves on with the minutes, at a twelfth of the minute hand's angle: at 7:05
  // it stands at 210 + 30 / 12 = 212.5 degrees. The seconds do not move it.
  hand("hour", shortest_decimal(time.hour * 30 + (time.minute * 30) / 12.0), "24", "2");
  if (varied) {
    // The group ends before the specks, so they keep their drawn positions whatever the turn.
    svg += "</g>";
    for (const Variation::Speck& speck : variation.specks) {
      svg += R"(<circle cx=")" + shortest_decimal(speck.x) + R"(" cy=")" + shortest_decimal(speck.y) + R"(" r=")" +
             shortest_decimal(speck.radius) + R"(" fill="#777"></circle>)";
    }
  }
  svg += "</svg>";
  return svg;
}

std::string answer_digest(std::string_view answer, std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (char c : hmac_sha256(key, answer)) {
    // As a signed char, a byte from 0x80 up would give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

std::string render_png(std::string_view svg) {
  ChildProgramResult result;
  try {
    result = run_child_program({"rsvg-convert", "-w", "400", "-h", "400", "-b", "none", "-f", "png"}, svg, kMaxPngSize,
                               kRenderDeadline);
  } catch (const ChildProgramError& e) {
    throw RenderError(std::string("Captcha: ") + e.what());
  }
  // The status is checked before the output, so a PNG from a converter that reported failure is
  // not used.
  if (result.status != 0) throw RenderError("Captcha: rsvg-convert ended with status " + std::to_string(result.status));
  if (!std::string_view(result.output).starts_with(kPngSignature))
    throw RenderError("Captcha: rsvg-convert wrote no PNG");
  // A member of a local is not moved on return by itself; without std::move the whole image would
  // be copied.
  return std::move(result.output);
}

namespace {

// The image of `png`, a clock at `shown`, with its token.
Core::Task<Image> image_of(Pg::Pool& db, std::string key, ClockTime shown, const std::string& png) {
  Image image;
  image.question = "data:image/png;base64," + base64(png);
  std::vector<std::string> scopes(1, ":login");
  std::string token =
      co_await generate_single_use_response(db, answer_digest(answer_text(shown), key), std::move(scopes), key);
  image.tokens.push_back(std::move(token));
  co_return image;
}

}  // namespace

Core::Task<Image> generate_image(Pg::Pool& db, std::string key, std::optional<ClockTime> time) {
  const ClockTime shown = time ? *time : random_time();
  std::string svg = clock_svg(shown);
  auto render = [svg = std::move(svg)] { return render_png(svg); };
  // Rendering waits for a child process, so it runs on the blocking pool and does not hold up the
  // coroutine's thread.
  const std::string png = co_await Core::run_blocking(std::move(render));
  co_return co_await image_of(db, std::move(key), shown, png);
}

Core::Task<Image> generate_image(Pg::Pool& db, std::string key, PicturePool& pictures, std::string address) {
  // The time must come from the same Picture as the PNG, or the token would carry the answer to
  // another clock.
  const Picture picture = co_await pictures.picture(std::move(address), Core::Clock::now());
  co_return co_await image_of(db, std::move(key), picture.time, *picture.png);
}

Core::Task<void> check_answer(Pg::Pool& db, std::string answer, std::optional<std::string> token, std::string key) {
  const std::size_t first = answer.find_first_not_of('0');
  // "07:05:40" becomes "7:05:40", the form answer_text writes; zeros further in still count, so
  // "7:5:40" does not match. The npos case covers an answer that is empty or all zeros, where
  // substr would throw. The digest is made before the key is moved away below.
  const std::string digest = answer_digest(first == std::string::npos ? "" : answer.substr(first), key);
  co_await validate_request(db, std::move(token), digest, "POST", "/login", std::move(key));
}

}  // namespace Pavona::Users::Captcha
